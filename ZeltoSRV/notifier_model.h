#pragma once

#include <string>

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

    explicit CNotifierModel(INotifierHost& host) : host_(host) {}

    void SetSkinSize(int width, int height) {
        skinWidth_ = width;
        skinHeight_ = height;
    }
    int SkinWidth() const { return skinWidth_; }
    int SkinHeight() const { return skinHeight_; }

    // The taskbar's edge, read from the work area and the screen size.
    static Edge DecideEdge(const NotifierRect& work, int screenWidth, int screenHeight);

    void ShowMessage(const std::string& text, const NotifierRect& work, int screenWidth, int screenHeight);
    void OnTimer(int id);
    void OnLeftButtonUp(int x, int y);
    void OnHover();
    void OnLeave();

    State GetState() const { return state_; }
    Edge GetEdge() const { return edge_; }
    const std::string& Text() const { return text_; }
    bool Hovered() const { return hovered_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    int StartX() const { return startX_; }
    int StartY() const { return startY_; }
    int ShowDelay() const { return showDelay_; }
    int HideDelay() const { return hideDelay_; }
    int TimeToStay() const { return timeToStay_; }

private:
    bool AppearDone() const;
    bool DisappearDone() const;
    void StepIn();
    void StepOut();

    INotifierHost& host_;
    int skinWidth_ = 0;
    int skinHeight_ = 0;
    std::string text_;
    bool hovered_ = false;
    State state_ = kHidden;
    int timeToShow_ = 500;
    int timeToStay_ = 8000;
    int timeToHide_ = 500;
    int showDelay_ = 0;
    int hideDelay_ = 0;
    int startX_ = 0;
    int startY_ = 0;
    int x_ = 0;
    int y_ = 0;
    Edge edge_ = kBottom;
};
