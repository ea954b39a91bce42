/*
 * Sends new-fax notices over D-Bus without blocking the event loop and turns a click on "Open"
 * back into a file. Both show calls end in Notify, whose answer brings the notice's id. That id is
 * kept in m_lastId, so the next notice replaces this one, and keys m_openable, where the signal
 * slots look up the file to open.
 */
#include "ZeltoSRV/notices/desktop_notifier.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <thread>

#include "platform/desktop.h"

namespace zelto::srv {

namespace {

// The service answers at once; one that does not is as good as none.
constexpr int kAnswerTimeoutMs = 5000;
// How long the opener may take to say it took the file.
constexpr int kOpenerMs = 10000;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

// The order and types must match the service's Notify signature, hence the casts: uint and int
// travel as D-Bus u and i. The empty map stands for "no hints" and cannot be left out.
QDBusMessage NotifyMessage(const NotificationRequest& request) {
    QStringList actions;
    for (const std::string& a : request.actions) actions << QString::fromStdString(a);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << QString::fromStdString(request.appName) << static_cast<uint>(request.replacesId)
            << QString::fromStdString(request.appIcon) << QString::fromStdString(request.summary)
            << QString::fromStdString(request.body) << actions << QVariantMap()
            << static_cast<int>(request.expireTimeoutMs);
    return message;
}

CDesktopNotifier::CDesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    openFile = [](const std::string& path) {
        // The thread owns a copy of the path and touches nothing of the notifier, so it may
        // outlive it.
        std::thread([path] { platform::HandToDesktop(path, kOpenerMs); }).detach();
    };
    // Only the service that owns the name is heard: another program on the bus cannot
    // make us open anything, and only files we offered are ever opened.
    if (m_bus.isConnected()) {
        m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                      SLOT(OnClosed(uint, uint)));
    }
}

void CDesktopNotifier::Show(const std::string& text, std::function<void(const std::string& reason)> onFailure) {
    Notify(text, {}, std::move(onFailure));
}

void CDesktopNotifier::ShowKept(const std::string& text, const std::string& keptPath,
                                std::function<void(const std::string& reason)> onFailure) {
    // Without a path there is nothing to offer, and without a bus Notify already reports the
    // failure, so the capability question is skipped.
    if (!m_bus.isConnected() || keptPath.empty()) {
        Notify(text, {}, std::move(onFailure));
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    // Question and notice each have their own time limit, so a silent service can delay onFailure
    // by about 5000 + 5000 ms. With this object as the connection's context, the handler does not
    // run once the notifier is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, text, keptPath, onFailure](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<QStringList> reply = *w;
                // The watcher is still emitting its signal here, so it is deleted later; the reply
                // holds its own reference to the result.
                w->deleteLater();
                // A service that cannot say what it can do gets today's notice.
                const bool actions = !reply.isError() && reply.value().contains(QStringLiteral("actions"));
                Notify(text, actions ? keptPath : std::string(), onFailure);
            });
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& key) {
    auto it = m_openable.find(id);
    // The entry stays after opening, so a further click on the same notice opens the file again
    // until the notice is closed or replaced.
    if (it == m_openable.end() || key != QLatin1String(kOpenAction) || !openFile) return;
    openFile(it->second);
}

// Erasing an id that is not in the map does nothing, so closing a notice without a file needs no
// check.
void CDesktopNotifier::OnClosed(uint id, uint) { m_openable.erase(id); }

void CDesktopNotifier::Notify(const std::string& text, const std::string& keptPath,
                              std::function<void(const std::string& reason)> onFailure) {
    if (!m_bus.isConnected()) {
        std::string reason = "no session bus: " + m_bus.lastError().message().toStdString();
        // Even this immediate failure goes through the event loop, so the caller has returned
        // before onFailure runs.
        QTimer::singleShot(0, this, [onFailure, reason] { onFailure(reason); });
        return;
    }
    QDBusPendingCall call =
        m_bus.asyncCall(NotifyMessage(NewFaxNotification(text, m_lastId, !keptPath.empty())), kAnswerTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, keptPath, onFailure](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            // On an error m_lastId and m_openable keep their values, since the earlier notice may
            // still be on screen.
            onFailure(reply.error().name().toStdString() + ": " + reply.error().message().toStdString());
            return;
        }
        m_lastId = reply.value();
        // The notice replaces the one before under the same id: it offers this file, or none.
        if (keptPath.empty())
            m_openable.erase(m_lastId);
        else
            m_openable[m_lastId] = keptPath;
    });
}

}  // namespace zelto::srv
