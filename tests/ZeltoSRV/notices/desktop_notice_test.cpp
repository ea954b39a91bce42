/*
 * Checks two plain functions without a bus or a window: the choice of notice style from a setting
 * and a platform name, and the request built from a notice text. Both return values, so the tests
 * compare results and need no fixture.
 */
#include <gtest/gtest.h>

#include "ZeltoSRV/notices/desktop_notice.h"

using namespace zelto::srv;

namespace {

// A setting of exactly "1" asks for desktop notifications on whatever platform; otherwise the
// platform name decides. It has to begin with "wayland", so "wayland-egl" counts and "xwayland"
// does not.
TEST(NoticeStyle, TheDesktopsNotificationsWhereAskedForOrWhereNoWindowCanBePlaced) {
    struct Case {
        const char* setting;
        const char* platform;
        NoticeStyle style;
    };
    const Case cases[] = {
        {"0", "xcb", NoticeStyle::Popup},
        {"", "xcb", NoticeStyle::Popup},
        {"yes", "xcb", NoticeStyle::Popup},  // flags are "1" or nothing
        {"0", "offscreen", NoticeStyle::Popup},
        {"1", "xcb", NoticeStyle::DesktopNotification},
        {"1", "offscreen", NoticeStyle::DesktopNotification},
        {"0", "wayland", NoticeStyle::DesktopNotification},
        {"0", "wayland-egl", NoticeStyle::DesktopNotification},
        {"", "wayland-brcm", NoticeStyle::DesktopNotification},
        {"0", "xwayland", NoticeStyle::Popup},  // an X server: windows are placed as usual
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseNoticeStyle(c.setting, c.platform), c.style) << c.setting << " on " << c.platform;
}

TEST(NoticeRequest, CarriesThePopupsCaptionTextAndTime) {
    NotificationRequest r = NewFaxNotification("New Fax on:61733334444 - Printing", 0);
    EXPECT_EQ(r.appName, "Zelto");
    EXPECT_EQ(r.replacesId, 0u);
    EXPECT_EQ(r.appIcon, "zelto");
    EXPECT_EQ(r.summary, "New Fax Received");
    EXPECT_EQ(r.body, "New Fax on:61733334444 - Printing");
    EXPECT_EQ(r.expireTimeoutMs, 8000);

    // The body may be read as markup: what the service sent us stays plain text.
    r = NewFaxNotification("New Fax on:<b>1</b>&amp; - Printing", 17);
    // The ampersand is escaped as well, so text that already looks escaped survives: "&amp;"
    // becomes "&amp;amp;" and is shown as it was sent.
    EXPECT_EQ(r.replacesId, 17u);
    EXPECT_EQ(r.body, "New Fax on:&lt;b&gt;1&lt;/b&gt;&amp;amp; - Printing");
}

}  // namespace

TEST(NoticeRequest, OpenIsOfferedOnlyWhenAsked) {
    EXPECT_TRUE(NewFaxNotification("New Fax on:1 - Printing", 0).actions.empty());
    // Actions are a flat list of pairs, the key reported back first and the label shown to the
    // user second.
    EXPECT_EQ(NewFaxNotification("New Fax on:1 - Printing", 3, true).actions,
              (std::vector<std::string>{"open", "Open"}));
}
