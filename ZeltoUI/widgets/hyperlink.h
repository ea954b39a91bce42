#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>

namespace zelto::ui {

// A label that opens a URL when clicked, with a hand cursor and the URL as tooltip.
// Without a URL a click is handed to the parent through clickedWithoutUrl.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    // Opens a URL; returns a result in the shell's numbering (above 32: opened). Runs
    // on a worker thread, as it may wait for as long as the program it starts.
    using Opener = std::function<int(const QString& url)>;

    explicit CHyperLink(const QString& text, QWidget* parent = nullptr, int controlId = 0);

    void SetURL(const QString& url);
    QString URL() const { return m_url; }
    void SetColours(const QColor& link, const QColor& visited, const QColor& hover);
    void SetAdjustToFit(bool adjust) { m_adjustToFit = adjust; }

    // Resizes the label to its text, keeping the edge its alignment names.
    void FitToText();

    bool Visited() const { return m_visited; }
    bool Hovering() const { return m_hovering; }
    // The colour the text is drawn in now.
    QColor TextColour() const;
    int ControlId() const { return m_controlId; }

    // The production opener hands the URL to the desktop's opener and waits for its
    // answer; tests give theirs.
    void SetOpener(Opener opener) { m_opener = std::move(opener); }
    static int OpenWithDesktop(const QString& url);

    // What a click does (also reachable from tests and the keyboard). The opener's answer
    // comes later, on the event loop; a click while one is awaited does nothing.
    void Click();
    bool Opening() const { return m_opening; }

signals:
    void clickedWithoutUrl(int controlId);
    // The opener answered (after the warning, when it failed).
    void openFinished(int result);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnHoverTimer();
    void OnOpened(int result);

    bool m_opening = false;

    QString m_url;
    QColor m_link{17, 85, 204};
    QColor m_visitedColour{17, 85, 204};
    QColor m_hover{17, 85, 204};
    bool m_hovering = false;
    bool m_visited = false;
    bool m_adjustToFit = true;
    int m_controlId = 0;
    QTimer m_hoverTimer;
    Opener m_opener = &CHyperLink::OpenWithDesktop;
};

// Runs `opener` on `url` on a worker thread of its own and hands its result to `done` on
// `context`'s thread, unless `context` is gone by then. The worker may outlive the
// dialog: an opener can wait for as long as the browser it starts runs.
void OpenInBackground(QObject* context, CHyperLink::Opener opener, const QString& url, std::function<void(int)> done);

// The warning beep and box of a link or menu item that could not be opened.
void WarnUnableToOpen(QWidget* parent, int result);

}  // namespace zelto::ui
