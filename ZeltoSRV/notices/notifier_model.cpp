/*
 * Moves the new-fax popup through hidden, appearing, waiting and disappearing, using three host
 * timers. ShowMessage picks the screen edge and a start point just outside the work area; timer
 * ticks then shift the window by kStep, and the same start point tells when either slide has
 * ended. The skin size must be set before ShowMessage, because positions and delays are computed
 * from it.
 */
#include "ZeltoSRV/notices/notifier_model.h"

#include <algorithm>

namespace zelto::srv {

// A work area narrower than the screen means a bar at the side. On a 1920 x 1080 screen, a work
// area from x 60 to 1920 gives kLeft, and one from y 40 to 1080 gives kTop. kBottom is also the
// answer when nothing is reserved.
CNotifierModel::Edge CNotifierModel::DecideEdge(const NotifierRect& work, int screenWidth, int screenHeight) {
    if (work.Width() < screenWidth) return work.left == 0 ? kRight : kLeft;
    if (work.Height() < screenHeight && work.top != 0) return kTop;
    return kBottom;
}

void CNotifierModel::ShowMessage(const std::string& text, const NotifierRect& work, int screenWidth, int screenHeight) {
    m_text = text;
    m_timeToShow = 500;
    m_timeToStay = 8000;
    m_timeToHide = 500;
    Edge edge = DecideEdge(work, screenWidth, screenHeight);
    const int w = m_skinWidth, h = m_skinHeight;

    switch (m_state) {
        case kHidden: {
            m_edge = edge;
            m_host.ShowWindow();
            // A skin without size must not divide by zero; the popup then has no area anyway.
            const int horizontal = std::max(1, w / 2), vertical = std::max(1, h / 2);
            // Half the size is the number of steps, as kStep is 2 pixels. A skin 132 high needs 66
            // steps, so 500 / 66 gives 7 ms per step. From 1002 pixels on the division gives 0,
            // and the host must cope with that.
            switch (m_edge) {
                case kRight:
                    m_startX = work.right;
                    m_startY = work.bottom - h;
                    m_showDelay = m_timeToShow / horizontal;
                    m_hideDelay = m_timeToHide / horizontal;
                    break;
                case kLeft:
                    m_startX = work.left - w;
                    m_startY = work.bottom - h;
                    m_showDelay = m_timeToShow / horizontal;
                    m_hideDelay = m_timeToHide / horizontal;
                    break;
                case kTop:
                    m_startX = work.right - w;
                    m_startY = work.top - h;
                    m_showDelay = m_timeToShow / vertical;
                    m_hideDelay = m_timeToHide / vertical;
                    break;
                case kBottom:
                    m_startX = work.right - w;
                    m_startY = work.bottom;
                    m_showDelay = m_timeToShow / vertical;
                    m_hideDelay = m_timeToHide / vertical;
                    break;
            }
            m_x = m_startX;
            m_y = m_startY;
            // The state stays kHidden until the first tick, so another message before then simply
            // sets up the start again.
            m_host.StartTimer(kTimerAppear, m_showDelay);
            break;
        }
        case kAppearing:
            // The slide goes on undisturbed with its old edge and timer; only the text changes.
            m_host.Redraw();
            break;
        case kWaiting:
            m_host.Redraw();
            // Starting the same id again replaces the running timer, so the stay is counted from
            // the newest text.
            m_host.StartTimer(kTimerWait, m_timeToStay);
            break;
        case kDisappearing:
            m_host.StopTimer(kTimerDisappear);
            m_host.StartTimer(kTimerWait, m_timeToStay);
            // The popup jumps straight to its fully shown place instead of sliding in again. At
            // the bottom edge, with work.bottom 1040 and height 132, that is y 908.
            switch (edge) {
                case kRight:
                    m_x = work.right - w;
                    break;
                case kLeft:
                    m_x = work.left;
                    break;
                case kTop:
                    m_y = work.top;
                    break;
                case kBottom:
                    m_y = work.bottom - h;
                    break;
            }
            // Back on show: the next slide out starts from here.
            m_state = kWaiting;
            m_host.PlaceWindow(m_x, m_y, w, h);
            m_host.Redraw();
            break;
    }
}

// Done once the window has moved by its full size from the start. From 1040 with height 132 this
// holds at 908; an odd size overshoots by one pixel. A size of 0 is done at once.
bool CNotifierModel::AppearDone() const {
    switch (m_edge) {
        case kBottom:
            return !(m_y > m_startY - m_skinHeight);
        case kTop:
            return !(m_y - m_startY < m_skinHeight);
        case kRight:
            return !(m_x > m_startX - m_skinWidth);
        case kLeft:
            return !(m_x - m_startX < m_skinWidth);
    }
    return true;
}

// The reverse test: done when the window is back at its start point, wherever the slide out began.
bool CNotifierModel::DisappearDone() const {
    switch (m_edge) {
        case kBottom:
            return !(m_y < m_startY);
        case kTop:
            return !(m_y > m_startY);
        case kRight:
            return !(m_x < m_startX);
        case kLeft:
            return !(m_x > m_startX);
    }
    return true;
}

void CNotifierModel::StepIn() {
    switch (m_edge) {
        case kBottom:
            m_y -= kStep;
            break;
        case kTop:
            m_y += kStep;
            break;
        case kRight:
            m_x -= kStep;
            break;
        case kLeft:
            m_x += kStep;
            break;
    }
}

void CNotifierModel::StepOut() {
    switch (m_edge) {
        case kBottom:
            m_y += kStep;
            break;
        case kTop:
            m_y -= kStep;
            break;
        case kRight:
            m_x += kStep;
            break;
        case kLeft:
            m_x -= kStep;
            break;
    }
}

void CNotifierModel::OnTimer(int id) {
    switch (id) {
        case kTimerAppear:
            // Set on each tick, because ShowMessage only starts the timer and leaves the state
            // alone.
            m_state = kAppearing;
            if (!AppearDone()) {
                StepIn();
            } else {
                m_host.StopTimer(kTimerAppear);
                m_host.StartTimer(kTimerWait, m_timeToStay);
                m_state = kWaiting;
            }
            m_host.PlaceWindow(m_x, m_y, m_skinWidth, m_skinHeight);
            break;
        case kTimerWait:
            // Host timers repeat, so this one is stopped by hand to act only once. The state
            // changes with the first tick of the slide out.
            m_host.StopTimer(kTimerWait);
            m_host.StartTimer(kTimerDisappear, m_hideDelay);
            break;
        case kTimerDisappear:
            m_state = kDisappearing;
            if (!DisappearDone()) {
                StepOut();
            } else {
                m_host.StopTimer(kTimerDisappear);
                m_host.PlaceWindow(m_x, m_y, 0, 0);
                m_host.HideWindow();
                m_state = kHidden;
            }
            m_host.PlaceWindow(m_x, m_y, m_skinWidth, m_skinHeight);
            break;
        default:
            break;
    }
}

void CNotifierModel::OnLeftButtonUp(int x, int y) {
    // Coordinates are relative to the window, and right and bottom are exclusive: x 169 to 189 and
    // y 4 to 19 hit the close mark.
    bool inClose = x >= kCloseArea.left && x < kCloseArea.right && y >= kCloseArea.top && y < kCloseArea.bottom;
    if (!inClose) m_host.NotifyOwner();
    // Both timers must stop first: a running appear timer would pull the window in while the other
    // pushes it out. The slide out starts from the current position, even halfway in.
    m_host.StopTimer(kTimerAppear);
    m_host.StopTimer(kTimerWait);
    m_host.StartTimer(kTimerDisappear, m_hideDelay);
}

void CNotifierModel::OnHover() {
    // Redraws only on a change. Hovering does not touch the timers, so the popup still leaves on
    // time under the mouse.
    if (m_hovered) return;
    m_hovered = true;
    m_host.Redraw();
}

void CNotifierModel::OnLeave() {
    if (!m_hovered) return;
    m_hovered = false;
    m_host.Redraw();
}

}  // namespace zelto::srv
