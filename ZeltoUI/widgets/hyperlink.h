#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <functional>

namespace zelto::ui {

// A label that opens a URL when clicked, with a hand cursor and the URL as tooltip.
// Without a URL a click is handed to the parent through clickedWithoutUrl.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    // Opens a URL; returns a result in the shell's numbering (above 32: opened).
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

    // The production opener goes through the desktop's URL handler; tests give theirs.
    void SetOpener(Opener opener) { m_opener = std::move(opener); }
    static int OpenWithDesktop(const QString& url);

    // What a click does (also reachable from tests and the keyboard).
    void Click();

signals:
    void clickedWithoutUrl(int controlId);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnHoverTimer();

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

}  // namespace zelto::ui
