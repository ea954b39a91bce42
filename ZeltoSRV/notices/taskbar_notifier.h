#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ZeltoSRV/notices/notifier_model.h"

class QPainter;

namespace zelto::srv {

// The new-fax popup: a skinned window that slides out of the taskbar's edge, shows a
// short text for 8 seconds and slides back. Geometry and states live in
// CNotifierModel; this window paints, runs the model's timers and passes the mouse on.
class CTaskbarNotifier : public QWidget, private INotifierHost {
    Q_OBJECT
public:
    explicit CTaskbarNotifier(QWidget* owner);

    bool LoadSkin(const QPixmap& skin);
    void SetTextFonts(const QFont& normal, const QFont& hover);
    void SetTextColors(const QColor& normal, const QColor& hover);
    void SetTextArea(const QRect& area);

    void ShowMessage(const QString& text);

    // When set, every ShowMessage also saves the popup as it looks fully shown (PNG).
    void SetSnapshotPath(const QString& path) { m_snapshotPath = path; }
    QImage Render() const;

    const CNotifierModel& Model() const { return m_model; }

signals:
    // A click outside the close mark (the owner is told; ZeltoSRV does not act on it).
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void StartTimer(int id, int ms) override;
    void StopTimer(int id) override;
    void ShowWindow() override;
    void HideWindow() override;
    void PlaceWindow(int x, int y, int width, int height) override;
    void Redraw() override;
    void NotifyOwner() override;

    void PaintTo(QPainter& p) const;

    CNotifierModel m_model;
    QPixmap m_skin;
    QRect m_textArea;
    QFont m_normalFont, m_hoverFont;
    QColor m_normalColor{0, 0, 0}, m_hoverColor{0, 0, 200};
    QBasicTimer m_timers[4];  // index = timer id 1..3
    QString m_snapshotPath;
};

// The skin of this product: 280 by 132, a logo and the caption "New Fax Received" at
// the top on a light background, a close mark in the click area, room for the text.
QPixmap DrawZeltoSkin();

}  // namespace zelto::srv
