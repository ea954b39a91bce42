#include "ZeltoSRV/notices/desktop_notifier.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace zelto::srv {

namespace {

// The service answers at once; one that does not is as good as none.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

QDBusMessage NotifyMessage(const NotificationRequest& request) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << QString::fromStdString(request.appName) << static_cast<uint>(request.replacesId)
            << QString::fromStdString(request.appIcon) << QString::fromStdString(request.summary)
            << QString::fromStdString(request.body) << QStringList() << QVariantMap()
            << static_cast<int>(request.expireTimeoutMs);
    return message;
}

CDesktopNotifier::CDesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

void CDesktopNotifier::Show(const std::string& text, std::function<void(const std::string& reason)> onFailure) {
    if (!m_bus.isConnected()) {
        std::string reason = "no session bus: " + m_bus.lastError().message().toStdString();
        QTimer::singleShot(0, this, [onFailure, reason] { onFailure(reason); });
        return;
    }
    QDBusPendingCall call = m_bus.asyncCall(NotifyMessage(NewFaxNotification(text, m_lastId)), kAnswerTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, onFailure](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            onFailure(reply.error().name().toStdString() + ": " + reply.error().message().toStdString());
            return;
        }
        m_lastId = reply.value();
    });
}

}  // namespace zelto::srv
