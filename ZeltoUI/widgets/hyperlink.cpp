/*
 * A left click on the label hands its URL to an opener on a worker thread, and the answer comes
 * back on the label's own thread. Click raises m_opening and calls OpenInBackground; the posted
 * result reaches OnOpened, which lowers the flag, marks the link visited or warns, then emits
 * openFinished. A mutex-guarded record shared with the worker tells it whether the label still
 * exists. Separately, mouse moves and a polling timer keep m_hovering, which TextColour reads when
 * the label is painted.
 */
#include "ZeltoUI/widgets/hyperlink.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <mutex>
#include <thread>

#include "ZeltoUI/widgets/hyperlink_text.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "platform/desktop.h"

namespace zelto::ui {

namespace {

// Shared by the UI thread and one opener's worker.
struct Relay {
    std::mutex mutex;
    QObject* context = nullptr;  // null once it is gone
};

}  // namespace

void OpenInBackground(QObject* context, CHyperLink::Opener opener, const QString& url, std::function<void(int)> done) {
    // Held by both the destroyed handler and the worker, so it outlives whichever of them ends
    // first.
    auto relay = std::make_shared<Relay>();
    relay->context = context;
    // Runs in the context's destructor, before its posted calls are dropped.
    QObject::connect(context, &QObject::destroyed, [relay] {
        std::lock_guard<std::mutex> lock(relay->mutex);
        relay->context = nullptr;
    });
    // Detached because nothing joins it; it owns copies of all it uses and never touches the
    // caller's stack.
    std::thread([relay, opener = std::move(opener), url, done = std::move(done)] {
        int result = opener(url);
        // Taken only after the opener returns, so a slow opener cannot block the context's
        // destructor. Holding it across the check and the posting keeps the context from
        // disappearing between the two.
        std::lock_guard<std::mutex> lock(relay->mutex);
        if (relay->context)
            QMetaObject::invokeMethod(
                relay->context, [done, result] { done(result); }, Qt::QueuedConnection);
    }).detach();
}

void WarnUnableToOpen(QWidget* parent, int result) {
    QApplication::beep();
    ShowMessage(parent, {HyperlinkErrorMessage(result), MessageIcon::Warning});
}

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
    // Text given at construction stays; only an empty label shows the URL itself. This comes
    // before FitToText, which measures the text.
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
    // The label's size minus its contents rectangle is the margin, which is kept around the
    // measured text.
    int w = fm.horizontalAdvance(text()) + (old.width() - inner.width());
    int h = fm.height() + (old.height() - inner.height());
    int top = (alignment() & Qt::AlignVCenter) ? old.top() + (old.height() - h) / 2 : old.top();
    // For a label at x 10, 200 wide, whose text needs 80: left alignment keeps x at 10, centred
    // gives 70, and right gives 130, so the right edge stays at 210.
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
    // A missing local file is answered here, without starting the desktop's opener.
    if (target.isLocalFile() && !QFileInfo::exists(target.toLocalFile())) return kOpenFileNotFound;
    // The opener's exit status, not its start, tells whether anything opened.
    platform::OpenResult opened = platform::OpenWithDesktop(target.toString().toStdString());
    switch (opened.outcome) {
        case platform::OpenOutcome::Opened:
            return kOpenSucceeded;
        case platform::OpenOutcome::NotFound:
            return kOpenFileNotFound;
        case platform::OpenOutcome::NoHandler:
            return kOpenNoAssociation;
        case platform::OpenOutcome::Failed:
            break;
    }
    return opened.code;
}

void CHyperLink::Click() {
    m_hovering = false;
    if (m_url.isEmpty()) {
        emit clickedWithoutUrl(m_controlId);
        return;
    }
    // Click and OnOpened both run on the label's thread, so this flag needs no lock.
    if (m_opening) return;
    m_opening = true;
    // The opener may wait for the browser it starts; the dialog goes on meanwhile.
    OpenInBackground(this, m_opener, m_url, [this](int result) { OnOpened(result); });
}

void CHyperLink::OnOpened(int result) {
    // Lowered before the warning box, which blocks until it is answered.
    m_opening = false;
    // 33 and above count as opened; 32 is still an error with a text of its own.
    if (result > 32) {
        m_visited = true;
        update();
    } else {
        WarnUnableToOpen(window(), result);
    }
    emit openFinished(result);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    // The colour changes at the next repaint, as with the native label.
    if (!m_hovering) {
        m_hovering = true;
        // Started only on entering: a restart on each move would keep pushing the 100 ms check
        // back.
        m_hoverTimer.start();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::OnHoverTimer() {
    // Asks for the real pointer position, so leaving is noticed without a leave event; the timer
    // then stops until the next mouse move.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_hovering = false;
        m_hoverTimer.stop();
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the label opens nothing.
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
