/*
 * Drives the popup's model by hand, without a window or a clock: a fake host records the timers,
 * placements and redraws the model asks for, and the tests call OnTimer themselves. Timer 1 slides
 * the popup in by 2 pixels a tick, timer 2 ends the 8000 ms wait, and timer 3 slides it out. The
 * model starts and stops them through the host, so the ids left in the host's map show which phase
 * is running. Positions and tick delays follow from the skin size, which is normally set before
 * ShowMessage.
 */
#include <gtest/gtest.h>

#include <map>

#include "ZeltoSRV/notices/notifier_model.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

// Records what the model asks of its window and keeps the running timers.
class FakeHost : public INotifierHost {
public:
    // Starting a running timer replaces its period, so the map holds one entry for an id.
    void StartTimer(int id, int ms) override { timers[id] = ms; }
    void StopTimer(int id) override { timers.erase(id); }
    void ShowWindow() override { visible = true; }
    void HideWindow() override { visible = false; }
    void PlaceWindow(int px, int py, int w, int h) override {
        x = px;
        y = py;
        width = w;
        height = h;
        ++placements;
    }
    void Redraw() override { ++redraws; }
    void NotifyOwner() override { ++notified; }

    std::map<int, int> timers;  // id -> period
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    int placements = 0, redraws = 0, notified = 0;
};

constexpr int kW = 280, kH = 132;

class NotifierTest : public ::testing::Test {
protected:
    NotifierTest() : model(host) { model.SetSkinSize(kW, kH); }

    // Fires the running appear or disappear timer until it stops; the count of ticks.
    int RunTimer(int id) {
        int ticks = 0;
        // The model ends a slide by stopping its own timer, which removes the id from the map. The
        // limit keeps a slide that never ends from hanging the test.
        while (host.timers.count(id) && ticks < 10000) {
            model.OnTimer(id);
            ++ticks;
        }
        return ticks;
    }

    // Declared before the model, which is constructed with it; members are built in this order.
    FakeHost host;
    CNotifierModel model;
};

TEST(NotifierEdge, TakenFromWorkAreaAndScreen) {
    struct Case {
        // Left, top, right and bottom, not a width and height: {60, 0, 1920, 1080} is 1860 wide.
        NotifierRect work;
        CNotifierModel::Edge edge;
    } cases[] = {
        {{0, 0, 1920, 1040}, CNotifierModel::kBottom},  // taskbar at the bottom
        {{0, 0, 1860, 1080}, CNotifierModel::kRight},   // narrower, starts at x = 0
        {{60, 0, 1920, 1080}, CNotifierModel::kLeft},   // narrower, starts elsewhere
        {{0, 40, 1920, 1080}, CNotifierModel::kTop},    // lower, not at y = 0
        {{0, 0, 1920, 1080}, CNotifierModel::kBottom},  // no taskbar
    };
    for (const auto& c : cases) EXPECT_EQ(CNotifierModel::DecideEdge(c.work, 1920, 1080), c.edge);
}

TEST_F(NotifierTest, BottomTaskbarRisesWaitsAndSinks) {
    model.ShowMessage("New Fax on:61711111111 - Printing", {0, 0, 1920, 1040}, 1920, 1080);
    EXPECT_TRUE(host.visible);
    EXPECT_EQ(model.GetState(), CNotifierModel::kHidden);  // until the first step
    // The popup sits flush with the right end of the work area, 1920 - 280, and starts just below
    // it at 1040.
    EXPECT_EQ(model.StartX(), 1640);
    EXPECT_EQ(model.StartY(), 1040);
    EXPECT_EQ(host.timers.at(1), 7);  // 500 / (132 / 2)

    model.OnTimer(1);
    EXPECT_EQ(model.GetState(), CNotifierModel::kAppearing);
    // One step of 2 pixels up from 1040.
    EXPECT_EQ(host.y, 1038);
    EXPECT_EQ(host.width, kW);
    RunTimer(1);
    EXPECT_EQ(model.GetState(), CNotifierModel::kWaiting);
    EXPECT_EQ(host.x, 1640);
    // Fully risen by the skin's height: 1040 - 132.
    EXPECT_EQ(host.y, 908);
    EXPECT_EQ(host.timers.at(2), 8000);

    int placed = host.placements;
    model.OnTimer(2);
    EXPECT_EQ(host.placements, placed);  // the wait's end does not move the window
    EXPECT_FALSE(host.timers.count(2));
    EXPECT_EQ(host.timers.at(3), 7);
    int ticks = RunTimer(3);
    EXPECT_EQ(ticks, 67);  // 66 steps of 2 pixels, then the hide
    EXPECT_FALSE(host.visible);
    EXPECT_EQ(model.GetState(), CNotifierModel::kHidden);
    EXPECT_EQ(host.y, 1040);
    EXPECT_EQ(host.width, kW);  // hidden at the start position with the skin's size again
}

// The start position lies just outside the work area on the taskbar's side, and the shown one is a
// skin's width or height further in. With the taskbar on the left that is 60 - 280 = -220 sliding
// to 60; at the top, 40 - 132 = -92 sliding to 40.
TEST_F(NotifierTest, EveryEdgeSlidesBetweenStartAndShownPosition) {
    struct Case {
        NotifierRect work;
        // The delay is 500 ms divided by the number of 2-pixel steps, rounded down. Sideways
        // slides use the width, 500 / 140 = 3, and vertical ones the height, 500 / 66 = 7.
        int startX, startY, shownX, shownY, delay;
    } cases[] = {
        {{0, 0, 1860, 1080}, 1860, 948, 1580, 948, 3},   // right: 500 / (280 / 2)
        {{60, 0, 1920, 1080}, -220, 948, 60, 948, 3},    // left
        {{0, 40, 1920, 1080}, 1640, -92, 1640, 40, 7},   // top
        {{0, 0, 1920, 1040}, 1640, 1040, 1640, 908, 7},  // bottom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startX);
        FakeHost h;
        CNotifierModel m(h);
        m.SetSkinSize(kW, kH);
        m.ShowMessage("x", c.work, 1920, 1080);
        EXPECT_EQ(m.StartX(), c.startX);
        EXPECT_EQ(m.StartY(), c.startY);
        EXPECT_EQ(m.ShowDelay(), c.delay);
        EXPECT_EQ(m.HideDelay(), c.delay);
        // The longest slide takes 140 steps, so the limit of 1000 is reached only if the timer is
        // never stopped.
        for (int i = 0; i < 1000 && h.timers.count(1); ++i) m.OnTimer(1);
        EXPECT_EQ(m.GetState(), CNotifierModel::kWaiting);
        EXPECT_EQ(h.x, c.shownX);
        EXPECT_EQ(h.y, c.shownY);
        m.OnTimer(2);
        for (int i = 0; i < 1000 && h.timers.count(3); ++i) m.OnTimer(3);
        EXPECT_EQ(m.GetState(), CNotifierModel::kHidden);
        EXPECT_EQ(h.x, c.startX);
        EXPECT_EQ(h.y, c.startY);
    }
}

TEST_F(NotifierTest, ShowingAgainRefreshesThePopupOnScreen) {
    const NotifierRect work{0, 0, 1920, 1040};
    model.ShowMessage("first", work, 1920, 1080);
    model.OnTimer(1);
    // While appearing: new text, the slide goes on, no second popup.
    int redraws = host.redraws;
    model.ShowMessage("second", work, 1920, 1080);
    EXPECT_EQ(model.Text(), "second");
    EXPECT_EQ(host.redraws, redraws + 1);
    EXPECT_EQ(model.GetState(), CNotifierModel::kAppearing);
    EXPECT_EQ(model.StartY(), 1040);
    RunTimer(1);

    // While waiting: a full 8 seconds again from now.
    host.timers.erase(2);
    // The timer was taken out of the map just before, so finding it again proves that this call
    // restarted it.
    model.ShowMessage("third", work, 1920, 1080);
    EXPECT_EQ(host.timers.at(2), 8000);
    EXPECT_EQ(model.GetState(), CNotifierModel::kWaiting);

    // While sliding away: straight back to the shown position.
    model.OnTimer(2);
    // Ten steps of 2 pixels down from the shown position: 908 + 20 = 928.
    for (int i = 0; i < 10; ++i) model.OnTimer(3);
    EXPECT_EQ(host.y, 928);
    model.ShowMessage("fourth", work, 1920, 1080);
    EXPECT_FALSE(host.timers.count(3));
    EXPECT_EQ(host.timers.at(2), 8000);
    EXPECT_EQ(host.y, 908);
    EXPECT_EQ(model.Text(), "fourth");
    // The next slide out starts from the shown position.
    model.OnTimer(2);
    model.OnTimer(3);
    // 908 + 2: the slide begins afresh and does not carry on from the 928 reached earlier.
    EXPECT_EQ(host.y, 910);
}

TEST_F(NotifierTest, ClickHidesAndTellsTheOwnerOutsideTheCloseMark) {
    const NotifierRect work{0, 0, 1920, 1040};
    // The corners (169, 4) and (189, 19) still belong to the close mark, while x = 168, x = 190
    // and y = 20 are just outside it. A click hides the popup in either case; the mark decides
    // only whether the owner is told.
    struct Case {
        int x, y;
        bool notifies;
    } cases[] = {{169, 4, false}, {189, 19, false}, {190, 10, true}, {180, 20, true}, {168, 10, true}, {100, 80, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        FakeHost h;
        CNotifierModel m(h);
        m.SetSkinSize(kW, kH);
        m.ShowMessage("x", work, 1920, 1080);
        for (int i = 0; i < 1000 && h.timers.count(1); ++i) m.OnTimer(1);
        m.OnLeftButtonUp(c.x, c.y);
        EXPECT_EQ(h.notified, c.notifies ? 1 : 0);
        // The wait is cut short and the slide out starts at once, for both kinds of click.
        EXPECT_FALSE(h.timers.count(2));
        EXPECT_EQ(h.timers.at(3), 7);
    }
}

TEST_F(NotifierTest, ClickWhileAppearingSlidesBackFromWhereItIs) {
    model.ShowMessage("x", {0, 0, 1920, 1040}, 1920, 1080);
    for (int i = 0; i < 10; ++i) model.OnTimer(1);
    // Ten steps up from 1040, well short of the shown position at 908. The slide back has to start
    // here, so its first step gives 1022 and the popup does not jump.
    EXPECT_EQ(host.y, 1020);
    model.OnLeftButtonUp(100, 100);
    EXPECT_FALSE(host.timers.count(1));
    model.OnTimer(3);
    EXPECT_EQ(model.GetState(), CNotifierModel::kDisappearing);
    EXPECT_EQ(host.y, 1022);
    RunTimer(3);
    EXPECT_EQ(model.GetState(), CNotifierModel::kHidden);
    EXPECT_EQ(host.y, 1040);
}

// Four calls but two changes of state, so two redraws; mouse moves over the popup repeat the hover
// call.
TEST_F(NotifierTest, HoverRedrawsOnlyOnChange) {
    model.OnHover();
    model.OnHover();
    EXPECT_TRUE(model.Hovered());
    model.OnLeave();
    model.OnLeave();
    EXPECT_FALSE(model.Hovered());
    EXPECT_EQ(host.redraws, 2);
}

// No skin size is set, so the slide would have 0 / 2 = 0 steps to divide the 500 ms by. The first
// tick already reaches the waiting state.
TEST(Notifier, SkinWithoutSizeDoesNotDivideByZero) {
    FakeHost h;
    CNotifierModel m(h);
    m.ShowMessage("x", {0, 0, 1920, 1040}, 1920, 1080);
    m.OnTimer(1);
    EXPECT_EQ(m.GetState(), CNotifierModel::kWaiting);
    EXPECT_EQ(h.width, 0);
}

}  // namespace
