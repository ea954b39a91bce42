/*
 * Slides a popup in from one edge of the work area, holds it there and slides it out again, using
 * only arithmetic and calls to the host. A new message picks the edge, sets the start position and
 * arms the first timer; from then on ticks drive the states, the slide in arming the wait and the
 * wait arming the slide out. A slide timer is armed once and not renewed, so the host's timers
 * must repeat until stopped. The start position is both where the slide in begins and where the
 * slide out ends.
 */
#include "ZeltoSRV/notifier_model.h"

#include <algorithm>

// A work area smaller than the screen betrays the taskbar, and width is tested first. On a 1920 by
// 1080 screen, a work area from 60 to 1920 gives kLeft, and one 1040 high starting at 0 gives
// kBottom. An area equal to the screen also falls through to kBottom.
CNotifierModel::Edge CNotifierModel::DecideEdge(const NotifierRect& work, int screenWidth, int screenHeight) {
    if (work.Width() < screenWidth) return work.left == 0 ? kRight : kLeft;
    if (work.Height() < screenHeight && work.top != 0) return kTop;
    return kBottom;
}

void CNotifierModel::ShowMessage(const std::string& text, const NotifierRect& work, int screenWidth, int screenHeight) {
    text_ = text;
    timeToShow_ = 500;
    timeToStay_ = 8000;
    timeToHide_ = 500;
    Edge edge = DecideEdge(work, screenWidth, screenHeight);
    const int w = skinWidth_, h = skinHeight_;

    // What a new message does depends on the state: only a hidden popup takes the new edge and
    // start position, while one already in view keeps its own and just gets the new text.
    switch (state_) {
        case kHidden: {
            edge_ = edge;
            host_.ShowWindow();
            // A skin without size must not divide by zero; the popup then has no area anyway.
            const int horizontal = std::max(1, w / 2), vertical = std::max(1, h / 2);
            switch (edge_) {
                case kRight:
                    startX_ = work.right;
                    startY_ = work.bottom - h;
                    // A slide covers the skin in steps of kStep, so the total time is shared among
                    // half as many ticks as there are pixels. A 280 by 132 skin gets 500 / 140 = 3
                    // ms per tick sideways and 500 / 66 = 7 ms vertically.
                    showDelay_ = timeToShow_ / horizontal;
                    hideDelay_ = timeToHide_ / horizontal;
                    break;
                case kLeft:
                    startX_ = work.left - w;
                    startY_ = work.bottom - h;
                    showDelay_ = timeToShow_ / horizontal;
                    hideDelay_ = timeToHide_ / horizontal;
                    break;
                case kTop:
                    startX_ = work.right - w;
                    startY_ = work.top - h;
                    showDelay_ = timeToShow_ / vertical;
                    hideDelay_ = timeToHide_ / vertical;
                    break;
                case kBottom:
                    startX_ = work.right - w;
                    startY_ = work.bottom;
                    showDelay_ = timeToShow_ / vertical;
                    hideDelay_ = timeToHide_ / vertical;
                    break;
            }
            x_ = startX_;
            y_ = startY_;
            host_.StartTimer(kTimerAppear, showDelay_);
            break;
        }
        case kAppearing:
            host_.Redraw();
            break;
        case kWaiting:
            host_.Redraw();
            host_.StartTimer(kTimerWait, timeToStay_);
            break;
        case kDisappearing:
            // The slide out has to stop first, or its next tick would move the popup away again.
            // The popup then jumps to its fully shown place and gets a whole new stay.
            host_.StopTimer(kTimerDisappear);
            host_.StartTimer(kTimerWait, timeToStay_);
            switch (edge) {
                case kRight:
                    x_ = work.right - w;
                    break;
                case kLeft:
                    x_ = work.left;
                    break;
                case kTop:
                    y_ = work.top;
                    break;
                case kBottom:
                    y_ = work.bottom - h;
                    break;
            }
            // Back on show: the next slide out starts from here.
            state_ = kWaiting;
            host_.PlaceWindow(x_, y_, w, h);
            host_.Redraw();
            break;
    }
}

// Fully in view means moved by at least the skin's size from the start. With startY_ 1040 and
// height 132 the bottom case ends at y_ 908, after 66 steps; an odd size overshoots by one pixel.
bool CNotifierModel::AppearDone() const {
    switch (edge_) {
        case kBottom:
            return !(y_ > startY_ - skinHeight_);
        case kTop:
            return !(y_ - startY_ < skinHeight_);
        case kRight:
            return !(x_ > startX_ - skinWidth_);
        case kLeft:
            return !(x_ - startX_ < skinWidth_);
    }
    return true;
}

// Measured against the start position alone, so a slide out ends correctly even if it began
// halfway through the slide in.
bool CNotifierModel::DisappearDone() const {
    switch (edge_) {
        case kBottom:
            return !(y_ < startY_);
        case kTop:
            return !(y_ > startY_);
        case kRight:
            return !(x_ < startX_);
        case kLeft:
            return !(x_ > startX_);
    }
    return true;
}

void CNotifierModel::StepIn() {
    switch (edge_) {
        case kBottom:
            y_ -= kStep;
            break;
        case kTop:
            y_ += kStep;
            break;
        case kRight:
            x_ -= kStep;
            break;
        case kLeft:
            x_ += kStep;
            break;
    }
}

void CNotifierModel::StepOut() {
    switch (edge_) {
        case kBottom:
            y_ += kStep;
            break;
        case kTop:
            y_ -= kStep;
            break;
        case kRight:
            x_ += kStep;
            break;
        case kLeft:
            x_ -= kStep;
            break;
    }
}

void CNotifierModel::OnTimer(int id) {
    switch (id) {
        case kTimerAppear:
            // Until this first tick the state is still kHidden, so a second message arriving
            // before it simply starts the slide over.
            state_ = kAppearing;
            if (!AppearDone()) {
                StepIn();
            } else {
                host_.StopTimer(kTimerAppear);
                host_.StartTimer(kTimerWait, timeToStay_);
                state_ = kWaiting;
            }
            host_.PlaceWindow(x_, y_, skinWidth_, skinHeight_);
            break;
        case kTimerWait:
            host_.StopTimer(kTimerWait);
            host_.StartTimer(kTimerDisappear, hideDelay_);
            break;
        case kTimerDisappear:
            state_ = kDisappearing;
            if (!DisappearDone()) {
                StepOut();
            } else {
                host_.StopTimer(kTimerDisappear);
                host_.PlaceWindow(x_, y_, 0, 0);
                host_.HideWindow();
                state_ = kHidden;
            }
            host_.PlaceWindow(x_, y_, skinWidth_, skinHeight_);
            break;
        default:
            break;
    }
}

void CNotifierModel::OnLeftButtonUp(int x, int y) {
    // Right and bottom are exclusive: x 189 is still on the mark, x 190 already tells the owner.
    bool inClose = x >= kCloseArea.left && x < kCloseArea.right && y >= kCloseArea.top && y < kCloseArea.bottom;
    if (!inClose) host_.NotifyOwner();
    // Both kinds of click end in a slide out from the current position. The other two timers must
    // stop, or the slide in would work against it.
    host_.StopTimer(kTimerAppear);
    host_.StopTimer(kTimerWait);
    host_.StartTimer(kTimerDisappear, hideDelay_);
}

void CNotifierModel::OnHover() {
    // Repeated hover events are dropped here, so a redraw happens only when the hover state really
    // changes.
    if (hovered_) return;
    hovered_ = true;
    host_.Redraw();
}

void CNotifierModel::OnLeave() {
    if (!hovered_) return;
    hovered_ = false;
    host_.Redraw();
}
