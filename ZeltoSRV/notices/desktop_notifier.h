#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <map>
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
    // As Show, for a fax kept at `keptPath`: the notice offers "Open" when the service
    // lists the "actions" capability, and choosing it hands the file to `openFile`.
    void ShowKept(const std::string& text, const std::string& keptPath,
                  std::function<void(const std::string& reason)> onFailure);

    uint32_t LastId() const { return m_lastId; }

    // Opens a kept fax with the desktop's program for it. Set by default: the
    // desktop's opener, away from the event loop.
    std::function<void(const std::string& path)> openFile;

private slots:
    void OnActionInvoked(uint id, const QString& key);
    void OnClosed(uint id, uint reason);

private:
    void Notify(const std::string& text, const std::string& keptPath,
                std::function<void(const std::string& reason)> onFailure);

    QDBusConnection m_bus;
    uint32_t m_lastId = 0;
    std::map<uint32_t, std::string> m_openable;  // notice id -> kept fax it offers to open
};

}  // namespace zelto::srv
