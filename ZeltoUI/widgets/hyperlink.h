#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <functional>

namespace zeltoui {

// A label that opens a URL when clicked, with a hand cursor and the URL as tooltip.
// Without a URL a click is handed to the parent through clickedWithoutUrl.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    // Opens a URL; returns a result in the shell's numbering (above 32: opened).
    using Opener = std::function<int(const QString& url)>;

    explicit CHyperLink(const QString& text, QWidget* parent = nullptr, int controlId = 0);

    void SetURL(const QString& url);
    QString URL() const { return url_; }
    void SetColours(const QColor& link, const QColor& visited, const QColor& hover);
    void SetAdjustToFit(bool adjust) { adjustToFit_ = adjust; }

    // Resizes the label to its text, keeping the edge its alignment names.
    void FitToText();

    bool Visited() const { return visited_; }
    bool Hovering() const { return hovering_; }
    // The colour the text is drawn in now.
    QColor TextColour() const;
    int ControlId() const { return controlId_; }

    // The production opener goes through the desktop's URL handler; tests give theirs.
    void SetOpener(Opener opener) { opener_ = std::move(opener); }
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

    QString url_;
    QColor link_{17, 85, 204};
    QColor visitedColour_{17, 85, 204};
    QColor hover_{17, 85, 204};
    bool hovering_ = false;
    bool visited_ = false;
    bool adjustToFit_ = true;
    int controlId_ = 0;
    QTimer hoverTimer_;
    Opener opener_ = &CHyperLink::OpenWithDesktop;
};

}  // namespace zeltoui
