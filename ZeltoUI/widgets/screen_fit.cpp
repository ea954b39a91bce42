#include "ZeltoUI/widgets/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zelto::ui {

namespace {

// Room the desktop's window frame takes when the frame is not known yet (a window not
// shown so far has no frame): a title bar and thin borders.
QSize FrameAllowance(const QWidget* dialog) {
    QSize frame = dialog->frameGeometry().size() - dialog->geometry().size();
    if (frame.width() > 0 || frame.height() > 0) return frame;
    int title = dialog->fontMetrics().height() * 2;
    return QSize(8, title + 8);
}

}  // namespace

void FitToWorkArea(QWidget* dialog, QSize wanted) {
    QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (!wanted.isValid()) wanted = dialog->sizeHint();
    wanted = wanted.expandedTo(dialog->minimumSizeHint());
    if (!screen) {
        dialog->resize(wanted);
        return;
    }
    QRect area = screen->availableGeometry();
    QSize room = area.size() - FrameAllowance(dialog);
    QSize minimum = dialog->minimumSizeHint().boundedTo(room);
    dialog->setMinimumSize(minimum);
    QSize size = wanted.boundedTo(room).expandedTo(minimum);
    dialog->resize(size);
    // Centred in the work area, so that no part starts outside it.
    QSize outer = size + FrameAllowance(dialog);
    dialog->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                 area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

}  // namespace zelto::ui
