#include "ZeltoUI/widgets/hyperlink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "ZeltoUI/widgets/hyperlink_text.h"
#include "ZeltoUI/widgets/message_boxes.h"

namespace zeltoui {

CHyperLink::CHyperLink(const QString& text, QWidget* parent, int controlId)
    : QLabel(text, parent), controlId_(controlId) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    hoverTimer_.setInterval(100);
    connect(&hoverTimer_, &QTimer::timeout, this, &CHyperLink::OnHoverTimer);
}

void CHyperLink::SetURL(const QString& url) {
    url_ = url;
    if (text().isEmpty()) setText(url);
    FitToText();
    setToolTip(url);
}

void CHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    link_ = link;
    visitedColour_ = visited;
    hover_ = hover;
    update();
}

void CHyperLink::FitToText() {
    if (!adjustToFit_) return;
    QFontMetrics fm(font());
    QRect old = geometry();
    QRect inner = contentsRect();
    int w = fm.horizontalAdvance(text()) + (old.width() - inner.width());
    int h = fm.height() + (old.height() - inner.height());
    int top = (alignment() & Qt::AlignVCenter) ? old.top() + (old.height() - h) / 2 : old.top();
    int left = old.left();
    if (alignment() & Qt::AlignHCenter)
        left = old.left() + (old.width() - w) / 2;
    else if (alignment() & Qt::AlignRight)
        left = old.left() + old.width() - w;
    setGeometry(left, top, w, h);
}

QColor CHyperLink::TextColour() const {
    if (hovering_) return hover_;
    return visited_ ? visitedColour_ : link_;
}

int CHyperLink::OpenWithDesktop(const QString& url) {
    QUrl target = QUrl::fromUserInput(url);
    if (!target.isValid()) return kOpenFileNotFound;
    if (target.isLocalFile() && !QFileInfo::exists(target.toLocalFile())) return kOpenFileNotFound;
    return QDesktopServices::openUrl(target) ? kOpenSucceeded : kOpenNoAssociation;
}

void CHyperLink::Click() {
    hovering_ = false;
    if (url_.isEmpty()) {
        emit clickedWithoutUrl(controlId_);
        return;
    }
    int result = opener_(url_);
    if (result > 32) {
        visited_ = true;
        update();
        return;
    }
    QApplication::beep();
    ShowMessage(window(), {HyperlinkErrorMessage(result), MessageIcon::Warning});
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    // The colour changes at the next repaint, as with the native label.
    if (!hovering_) {
        hovering_ = true;
        hoverTimer_.start();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::OnHoverTimer() {
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        hovering_ = false;
        hoverTimer_.stop();
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Click();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(TextColour());
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

}  // namespace zeltoui
