#include "ZeltoUI/widgets/hyperlink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "ZeltoUI/widgets/hyperlink_text.h"
#include "ZeltoUI/widgets/message_boxes.h"

namespace zelto::ui {

CHyperLink::CHyperLink(const QString& text, QWidget* parent, int controlId)
    : QLabel(text, parent), m_controlId(controlId) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    m_hoverTimer.setInterval(100);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CHyperLink::OnHoverTimer);
}

void CHyperLink::SetURL(const QString& url) {
    m_url = url;
    if (text().isEmpty()) setText(url);
    FitToText();
    setToolTip(url);
}

void CHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_link = link;
    m_visitedColour = visited;
    m_hover = hover;
    update();
}

void CHyperLink::FitToText() {
    if (!m_adjustToFit) return;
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
    if (m_hovering) return m_hover;
    return m_visited ? m_visitedColour : m_link;
}

int CHyperLink::OpenWithDesktop(const QString& url) {
    QUrl target = QUrl::fromUserInput(url);
    if (!target.isValid()) return kOpenFileNotFound;
    if (target.isLocalFile() && !QFileInfo::exists(target.toLocalFile())) return kOpenFileNotFound;
    return QDesktopServices::openUrl(target) ? kOpenSucceeded : kOpenNoAssociation;
}

void CHyperLink::Click() {
    m_hovering = false;
    if (m_url.isEmpty()) {
        emit clickedWithoutUrl(m_controlId);
        return;
    }
    int result = m_opener(m_url);
    if (result > 32) {
        m_visited = true;
        update();
        return;
    }
    QApplication::beep();
    ShowMessage(window(), {HyperlinkErrorMessage(result), MessageIcon::Warning});
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    // The colour changes at the next repaint, as with the native label.
    if (!m_hovering) {
        m_hovering = true;
        m_hoverTimer.start();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::OnHoverTimer() {
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_hovering = false;
        m_hoverTimer.stop();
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

}  // namespace zelto::ui
