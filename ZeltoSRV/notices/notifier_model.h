#pragma once

#include <string>

namespace zelto::srv {

// Rectangle in screen or window coordinates; right and bottom are exclusive.
struct NotifierRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// What the popup's window does on the model's behalf. Timers with the same id replace
// each other, as window timers do.
class INotifierHost {
public:
    virtual ~INotifierHost() = default;
    virtual void StartTimer(int id, int ms) = 0;
    virtual void StopTimer(int id) = 0;
    virtual void ShowWindow() = 0;  // visible, without taking the focus
    virtual void HideWindow() = 0;
    virtual void PlaceWindow(int x, int y, int width, int height) = 0;
    virtual void Redraw() = 0;
    virtual void NotifyOwner() = 0;  // the click message to the owner window
};

// Geometry and state of the new-fax popup: where it slides from, by how much per step,
// how long it stays, and what a click does. The window itself only paints and runs
// the timers this model asks for.
class CNotifierModel {
public:
    enum State { kHidden = 0, kAppearing = 1, kWaiting = 2, kDisappearing = 3 };
    enum Edge { kTop = 1, kLeft = 2, kRight = 3, kBottom = 4 };
    static constexpr int kTimerAppear = 1;
    static constexpr int kTimerWait = 2;
    static constexpr int kTimerDisappear = 3;
    static constexpr int kStep = 2;
    static constexpr int kClickMessage = 0x0400 + 123;
    // A click here (the close mark of the skin) hides the popup without telling the owner.
    static constexpr NotifierRect kCloseArea{169, 4, 190, 20};

    explicit CNotifierModel(INotifierHost& host) : m_host(host) {}

    void SetSkinSize(int width, int height) {
        m_skinWidth = width;
        m_skinHeight = height;
    }
    int SkinWidth() const { return m_skinWidth; }
    int SkinHeight() const { return m_skinHeight; }

    // The taskbar's edge, read from the work area and the screen size.
    static Edge DecideEdge(const NotifierRect& work, int screenWidth, int screenHeight);

    void ShowMessage(const std::string& text, const NotifierRect& work, int screenWidth, int screenHeight);
    void OnTimer(int id);
    void OnLeftButtonUp(int x, int y);
    void OnHover();
    void OnLeave();

    State GetState() const { return m_state; }
    Edge GetEdge() const { return m_edge; }
    const std::string& Text() const { return m_text; }
    bool Hovered() const { return m_hovered; }
    int X() const { return m_x; }
    int Y() const { return m_y; }
    int StartX() const { return m_startX; }
    int StartY() const { return m_startY; }
    int ShowDelay() const { return m_showDelay; }
    int HideDelay() const { return m_hideDelay; }
    int TimeToStay() const { return m_timeToStay; }

private:
    bool AppearDone() const;
    bool DisappearDone() const;
    void StepIn();
    void StepOut();

    INotifierHost& m_host;
    int m_skinWidth = 0;
    int m_skinHeight = 0;
    std::string m_text;
    bool m_hovered = false;
    State m_state = kHidden;
    int m_timeToShow = 500;
    int m_timeToStay = 8000;
    int m_timeToHide = 500;
    int m_showDelay = 0;
    int m_hideDelay = 0;
    int m_startX = 0;
    int m_startY = 0;
    int m_x = 0;
    int m_y = 0;
    Edge m_edge = kBottom;
};

}  // namespace zelto::srv
