#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::srv {

// Where the new-fax notice is shown.
enum class NoticeStyle {
    Popup,                // the program's own sliding popup
    DesktopNotification,  // the desktop's notification service
};

// NOTIFYSTYLE "1" asks for the desktop's notifications everywhere. Otherwise the own
// popup is used, except where the platform does not let a program place its window
// (Wayland): the popup could not sit at the screen's edge there.
NoticeStyle ChooseNoticeStyle(std::string_view notifyStyleSetting, std::string_view platformName);

// One call of Notify on org.freedesktop.Notifications (no hints). `actions` holds
// pairs of a key and its label.
struct NotificationRequest {
    std::string appName;
    uint32_t replacesId = 0;  // the notice it takes the place of; 0 for a new one
    std::string appIcon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    int32_t expireTimeoutMs = -1;
};

inline constexpr const char* kNoticeAppName = "Zelto";
inline constexpr const char* kNoticeIcon = "zelto";
// The caption the popup's skin carries.
inline constexpr const char* kNoticeSummary = "New Fax Received";
// As long as the popup stays.
inline constexpr int32_t kNoticeTimeoutMs = 8000;

// The notice for a new fax with the popup's text. A notice still on screen
// (`replacesId`) is replaced, as the popup takes a new text. The service may read the
// body as simple markup, so "&", "<" and ">" are sent as entities.
// With `offerOpen` it carries the "Open" action (key kOpenAction).
NotificationRequest NewFaxNotification(const std::string& text, uint32_t replacesId, bool offerOpen = false);

inline constexpr const char* kOpenAction = "open";
inline constexpr const char* kOpenLabel = "Open";

}  // namespace zelto::srv
