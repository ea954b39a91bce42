#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <string>

#include "ZeltoSRV/notices/desktop_notice.h"

namespace zelto::srv {

// The Notify call for `request`, to org.freedesktop.Notifications.
QDBusMessage NotifyMessage(const NotificationRequest& request);

// Shows the new-fax notice through the desktop's notification service on `bus`. A new
// notice replaces the one this notifier showed before.
class CDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit CDesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    // Never waits for the service. When it cannot take the notice (no bus, no service,
    // an error answer, no answer in time) `onFailure` runs later on the event loop,
    // with the reason.
    void Show(const std::string& text, std::function<void(const std::string& reason)> onFailure);

    uint32_t LastId() const { return m_lastId; }

private:
    QDBusConnection m_bus;
    uint32_t m_lastId = 0;
};

}  // namespace zelto::srv
