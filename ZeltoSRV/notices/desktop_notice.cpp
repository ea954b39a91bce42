/*
 * Two functions without side effects decide how a new fax is announced and fill in the values of a
 * notification; neither one talks to the bus or the screen.
 */
#include "ZeltoSRV/notices/desktop_notice.h"

namespace zelto::srv {

NoticeStyle ChooseNoticeStyle(std::string_view notifyStyleSetting, std::string_view platformName) {
    // Only the first seven characters count, so "wayland-egl" matches too; a shorter or empty name
    // is compared as it is.
    if (notifyStyleSetting == "1" || platformName.substr(0, 7) == "wayland") return NoticeStyle::DesktopNotification;
    return NoticeStyle::Popup;
}

NotificationRequest NewFaxNotification(const std::string& text, uint32_t replacesId, bool offerOpen) {
    NotificationRequest request;
    request.appName = kNoticeAppName;
    request.replacesId = replacesId;
    request.appIcon = kNoticeIcon;
    request.summary = kNoticeSummary;
    // Bytes of a multi-byte UTF-8 character never equal these three, so such text passes
    // unchanged.
    for (char c : text) {
        switch (c) {
            case '&':
                request.body += "&amp;";
                break;
            case '<':
                request.body += "&lt;";
                break;
            case '>':
                request.body += "&gt;";
                break;
            default:
                request.body += c;
        }
    }
    if (offerOpen) request.actions = {kOpenAction, kOpenLabel};
    request.expireTimeoutMs = kNoticeTimeoutMs;
    return request;
}

}  // namespace zelto::srv
