/*
 * Gives the popup model a real Qt window. ShowMessage reads the screen's geometry and passes it to
 * m_model, which calls back into the host methods at the end of the class to move, show and time
 * the window; timer and mouse events go to the model in turn. Painting goes through PaintTo both
 * for the window and for the snapshot image, so they show the same content. LoadSkin resets the
 * text area, so SetTextArea has to come after it.
 */
#include "ZeltoSRV/notices/taskbar_notifier.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QTimerEvent>

namespace zelto::srv {

namespace {

// Centred, wrapped at word boundaries, the last line that fits cut with an ellipsis.
void DrawWrappedText(QPainter& p, const QRect& area, const QString& text, const QFont& font) {
    if (area.width() <= 0 || area.height() <= 0 || text.isEmpty()) return;
    QFontMetrics fm(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The layout serves only to find the line breaks. Drawing waits until the number of lines is
    // known, as the block is centred vertically.
    QList<QPair<int, int>> spans;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(area.width());
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    const int lineHeight = fm.lineSpacing();
    // An area 60 high with a line spacing of 17 takes 3 lines. At least one line is kept, even if
    // the area is lower than the font.
    const int maxLines = std::max(1, area.height() / lineHeight);
    QStringList lines;
    for (int i = 0; i < spans.size() && i < maxLines; ++i) {
        bool last = i == maxLines - 1 && spans.size() > maxLines;
        // The last line that fits takes all the remaining text, not just its own span. The
        // ellipsis is added before eliding, so the cut shows even where the rest would fit the
        // width.
        QString piece = last ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
        piece = piece.trimmed();
        if (last || fm.horizontalAdvance(piece) > area.width()) {
            if (last) piece = piece.simplified();
            piece = fm.elidedText(last ? piece + QChar(0x2026) : piece, Qt::ElideRight, area.width());
        }
        lines.append(piece);
    }
    const int total = static_cast<int>(lines.size()) * lineHeight;
    // Three lines of 17 in a height of 60 start (60 - 51) / 2 = 4 pixels down. A block taller than
    // the area starts at its top.
    int y = area.top() + std::max(0, (area.height() - total) / 2);
    p.setFont(font);
    for (const QString& line : lines) {
        p.drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

}  // namespace

CTaskbarNotifier::CTaskbarNotifier(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::NoDropShadowWindowHint),
      m_model(*this) {
    // Together with the WindowDoesNotAcceptFocus flag this keeps the keyboard with the program the
    // user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    resize(0, 0);
}

bool CTaskbarNotifier::LoadSkin(const QPixmap& skin) {
    m_skin = QPixmap();
    // A null skin sets the model's size to 0, so no old size outlives the dropped pixmap; the text
    // area is left as it was.
    if (skin.isNull()) {
        m_model.SetSkinSize(0, 0);
        return false;
    }
    m_skin = skin;
    m_model.SetSkinSize(skin.width(), skin.height());
    m_textArea = QRect(0, 0, skin.width(), skin.height());
    return true;
}

void CTaskbarNotifier::SetTextFonts(const QFont& normal, const QFont& hover) {
    m_normalFont = normal;
    m_hoverFont = hover;
}

void CTaskbarNotifier::SetTextColors(const QColor& normal, const QColor& hover) {
    m_normalColor = normal;
    m_hoverColor = hover;
}

void CTaskbarNotifier::SetTextArea(const QRect& area) { m_textArea = area; }

void CTaskbarNotifier::ShowMessage(const QString& text) {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    NotifierRect work;
    int screenWidth = 0, screenHeight = 0;
    if (screen) {
        QRect a = screen->availableGeometry();
        // QRect::right() and bottom() give the last pixel inside, 1919 for a width of 1920 from 0,
        // while NotifierRect wants exclusive edges. Hence left plus width. Without a screen all
        // values stay 0, which makes the model choose the bottom edge.
        work = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        screenWidth = screen->geometry().width();
        screenHeight = screen->geometry().height();
    }
    m_model.ShowMessage(text.toStdString(), work, screenWidth, screenHeight);
    // Has to follow the model's call, which stores the text that Render draws. The image does not
    // depend on how far the window has slid in.
    if (!m_snapshotPath.isEmpty()) Render().save(m_snapshotPath, "PNG");
}

QImage CTaskbarNotifier::Render() const {
    // At least 1 x 1, since an image without size is null and cannot be painted on.
    QImage image(std::max(1, m_model.SkinWidth()), std::max(1, m_model.SkinHeight()), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintTo(p);
    return image;
}

void CTaskbarNotifier::PaintTo(QPainter& p) const {
    if (!m_skin.isNull()) p.drawPixmap(0, 0, m_skin);
    p.setPen(m_model.Hovered() ? m_hoverColor : m_normalColor);
    p.setBackgroundMode(Qt::TransparentMode);
    DrawWrappedText(p, m_textArea, QString::fromStdString(m_model.Text()),
                    m_model.Hovered() ? m_hoverFont : m_normalFont);
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintTo(p);
}

void CTaskbarNotifier::timerEvent(QTimerEvent* e) {
    // The model's timer ids 1 to 3 are used directly as indexes into m_timers, so a new timer id
    // needs this loop and the array extended. Other timers go on to QWidget.
    for (int id = 1; id <= 3; ++id) {
        if (m_timers[id].timerId() == e->timerId()) {
            m_model.OnTimer(id);
            return;
        }
    }
    QWidget::timerEvent(e);
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) { m_model.OnHover(); }

void CTaskbarNotifier::leaveEvent(QEvent*) { m_model.OnLeave(); }

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The event's position is relative to this widget, as the model's close area expects.
    QPoint at = e->position().toPoint();
    m_model.OnLeftButtonUp(at.x(), at.y());
}

// Starting a running QBasicTimer replaces it, which the model relies on to prolong the stay. The
// lower limit of 1 ms keeps a delay of 0 from firing on every pass of the event loop.
void CTaskbarNotifier::StartTimer(int id, int ms) { m_timers[id].start(std::max(1, ms), this); }

void CTaskbarNotifier::StopTimer(int id) { m_timers[id].stop(); }

void CTaskbarNotifier::ShowWindow() { show(); }

void CTaskbarNotifier::HideWindow() { hide(); }

void CTaskbarNotifier::PlaceWindow(int x, int y, int width, int height) { setGeometry(x, y, width, height); }

// Only schedules a paint, so several calls in a row can end in one paintEvent.
void CTaskbarNotifier::Redraw() { update(); }

void CTaskbarNotifier::NotifyOwner() { emit clicked(); }

// Draws the popup's background in code, 280 x 132 pixels, from back to front. The result is a
// QPixmap, so a QGuiApplication must exist before the call.
QPixmap DrawZeltoSkin() {
    const int w = 280, h = 132;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(247, 250, 253));
    bg.setColorAt(1, QColor(228, 237, 247));
    p.fillRect(0, 0, w, h, bg);
    p.setPen(QColor(70, 110, 160));
    // An outline one pixel wide extends one pixel past the given size; without the - 1 its right
    // and bottom lines would fall outside the image.
    p.drawRect(0, 0, w - 1, h - 1);

    // Logo: a sheet coming out of a rounded blue block, with the product's "Z".
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 92, 170));
    p.drawRoundedRect(QRectF(10, 10, 38, 38), 8, 8);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(17, 6, 24, 16));
    p.setPen(QPen(QColor(22, 92, 170), 1));
    p.drawLine(QPointF(20, 11), QPointF(38, 11));
    p.drawLine(QPointF(20, 15), QPointF(34, 15));
    QPainterPath z;
    z.moveTo(19, 27);
    z.lineTo(39, 27);
    z.lineTo(23, 42);
    z.lineTo(39, 42);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);

    // Caption below the close mark's row, so the two never meet.
    QFont caption("DejaVu Sans", 11);
    caption.setBold(true);
    p.setFont(caption);
    p.setPen(QColor(22, 60, 110));
    // The same words stand in kNoticeSummary for the desktop notice; change both together.
    p.drawText(QRect(56, 24, 210, 24), Qt::AlignLeft | Qt::AlignVCenter, "New Fax Received");

    // Close mark in the area where a click hides the popup without telling the owner.
    p.setPen(QPen(QColor(120, 140, 165), 1));
    p.setBrush(QColor(255, 255, 255, 160));
    // Must stay in step with CNotifierModel::kCloseArea, which decides what a click does. The half
    // pixels centre the thin outline on whole pixels, from 169 to 189 across and 4 to 19 down.
    p.drawRoundedRect(QRectF(169.5, 4.5, 20, 15), 3, 3);
    p.setPen(QPen(QColor(80, 95, 115), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(175.5, 8.5), QPointF(183.5, 15.5));
    p.drawLine(QPointF(183.5, 8.5), QPointF(175.5, 15.5));

    p.setPen(QPen(QColor(170, 190, 215), 1));
    p.drawLine(10, 54, w - 10, 54);

    QFont footer("DejaVu Sans", 7);
    p.setFont(footer);
    p.setPen(QColor(110, 125, 145));
    // The footer starts at 132 - 22 = 110, so the band between the rule at 54 and there is free of
    // drawing.
    p.drawText(QRect(10, h - 22, w - 20, 16), Qt::AlignRight | Qt::AlignVCenter, "Zelto Fax to Print");
    // The painter has to let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace zelto::srv
