// The notice through a real D-Bus: a private bus daemon started by the test, and a
// small stand-in for the desktop's notification service on it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <filesystem>
#include <memory>

#include "ZeltoSRV/notices/desktop_notifier.h"
#include "platform/process.h"
#include "platform/system.h"
#include "temp_dir.h"

using namespace zelto::srv;

// Plays the notification server: it stores the arguments of each Notify call for the tests to
// inspect and hands out ids. The class info gives the exported slots the interface name that
// callers use; without it Qt would derive one from the class name and the calls would find no
// match.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fields stand in the order of Notify's parameters, because Notify fills the struct by
    // position.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Call> calls;
    // Starts well away from 0 and 1, so a test that sees 41 knows the id came from this service.
    // Zero would read as "no notice yet".
    uint nextId = 41;
    // Without "actions" by default; a test that wants the button adds it before the notice is
    // shown.
    QStringList capabilities = {QStringLiteral("body")};

public slots:
    QStringList GetCapabilities() { return capabilities; }

    // The parameter types are the D-Bus signature susssasa{sv}i. Qt picks the slot by that
    // signature, so changing a type here makes the call fail instead of converting the argument.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
        // A replaced notice keeps its id and uses up no new one: the first call returns 41, a
        // second one with replacesId 41 returns 41 again, and nextId stays at 42.
        return replacesId ? replacesId : nextId++;
    }
};

namespace {

// Qt's D-Bus classes and event loop need an application object, so one is created before the first
// test and destroyed after the last, while the process is still fully alive.
class QtCore : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // members, declared before the application.
    int m_argc = 1;
    // 21 characters and the closing null; a longer name needs a larger array.
    char m_name[22] = "desktop_notifier_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtCore);

// Polls for up to about 10 seconds (1000 rounds of 10 ms) and reports whether the condition holds
// at the end. The condition runs once more after it first succeeds, so it must give the same
// answer when repeated.
template <class F>
bool WaitFor(F done) {
    // The wait has to process events: the fake service and the notifier share this thread, and a
    // plain sleep would keep the calls and replies from being delivered.
    for (int i = 0; i < 1000 && !done(); ++i) QTest::qWait(10);
    return done();
}

// Gives each test its own bus daemon, with one connection for the service and another for the
// notifier, so the bus sees two separate programs. The service is not on the bus until a test
// calls Offer, which lets a test run without one or bring it up late.
class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::IsExecutableFile(kDaemon)) GTEST_SKIP() << kDaemon << " is not installed (package dbus-daemon)";
        socket = dir / "bus";
        address = QString::fromStdString("unix:path=" + socket);
        // A bus of our own with no service folders: a notification server installed on
        // this machine must not be started on it.
        std::string config = dir / "bus.conf";
        WriteAll(config,
                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>session</type>\n"
                 "  <listen>unix:path=" +
                     socket +
                     "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        // With --nofork the spawned process is the daemon itself, so this pid is the one TearDown
        // has to stop.
        auto started = platform::Spawn({kDaemon, "--config-file=" + config, "--nofork", "--nopidfile"});
        ASSERT_GT(started.pid, 0) << started.error;
        daemon = started.pid;
        // Until it takes a connection: its socket may exist a moment before it listens.
        ASSERT_TRUE(WaitFor([&] {
            // Qt keeps a named connection, even a failed one, until it is disconnected. Dropping
            // "probe" after each try makes the next round really connect again.
            bool up = QDBusConnection::connectToBus(address, QStringLiteral("probe")).isConnected();
            QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
            return up;
        })) << "the bus never came up";
        server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("service")));
        ASSERT_TRUE(server->isConnected()) << server->lastError().message().toStdString();
    }
    void TearDown() override {
        // Also runs after a skipped or failed SetUp, where there may be no connection and no
        // daemon.
        if (server) {
            // The connection closes once its last QDBusConnection object is gone, so our own is
            // released before the name is dropped. Dropping the names lets the next test use them
            // for its own bus.
            server.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("service"));
            QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        }
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            platform::WaitForExit(daemon);
        }
    }
    void Offer() {
        // The object goes up before the name is claimed, so whoever sees the name on the bus can
        // already call it.
        ASSERT_TRUE(server->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // Connects on the first call; later calls in the same test get the same connection back by its
    // name.
    QDBusConnection Client() { return QDBusConnection::connectToBus(address, QStringLiteral("client")); }

    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
    TempDir dir;
    std::string socket;
    QString address;
    // Stays -1 until the daemon runs. TearDown must test it, because kill with -1 signals every
    // process the user is allowed to signal.
    int daemon = -1;
    std::unique_ptr<QDBusConnection> server;
    FakeNotificationService service;
};

TEST_F(DesktopNotifierTest, TheNoticeReachesTheServiceAndTheNextOneReplacesIt) {
    Offer();
    CDesktopNotifier notifier(Client());
    std::vector<std::string> failures;
    auto failed = [&](const std::string& reason) { failures.push_back(reason); };

    notifier.Show("New Fax on:61733334444 - Printing", failed);
    // Waiting for either outcome ends the wait at once on a failure, and the next line then prints
    // the reason.
    ASSERT_TRUE(WaitFor([&] { return notifier.LastId() != 0 || !failures.empty(); }));
    ASSERT_TRUE(failures.empty()) << failures[0];
    ASSERT_EQ(service.calls.size(), 1u);
    const auto& first = service.calls[0];
    EXPECT_EQ(first.appName, QStringLiteral("Zelto"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.appIcon, QStringLiteral("zelto"));
    EXPECT_EQ(first.summary, QStringLiteral("New Fax Received"));
    EXPECT_EQ(first.body, QStringLiteral("New Fax on:61733334444 - Printing"));
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_TRUE(first.hints.isEmpty());
    EXPECT_EQ(first.timeout, 8000);
    EXPECT_EQ(notifier.LastId(), 41u);

    notifier.Show("New Fax on:61755556666 - Printing", failed);
    // LastId is already 41 from the first notice and cannot show that the second arrived, so this
    // waits for the service's own record.
    ASSERT_TRUE(WaitFor([&] { return service.calls.size() == 2; }));
    EXPECT_EQ(service.calls[1].replacesId, 41u);
    EXPECT_EQ(service.calls[1].body, QStringLiteral("New Fax on:61755556666 - Printing"));
    EXPECT_TRUE(failures.empty());
}

TEST_F(DesktopNotifierTest, WithoutAServiceOrABusTheCallerHearsWhy) {
    // Nobody offers notifications on this bus.
    CDesktopNotifier notifier(Client());
    std::vector<std::string> failures;
    notifier.Show("New Fax on:1 - Printing", [&](const std::string& reason) { failures.push_back(reason); });
    ASSERT_TRUE(WaitFor([&] { return !failures.empty(); }));
    // With no owner of the name and no service folder to start one from, the bus daemon itself
    // answers the call with this error.
    EXPECT_NE(failures[0].find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << failures[0];
    EXPECT_EQ(notifier.LastId(), 0u);

    // Nothing listens at this path, so the notifier gets a connection that was never established,
    // unlike the working bus without a service above.
    CDesktopNotifier nowhere(
        QDBusConnection::connectToBus(QString::fromStdString("unix:path=" + (dir / "no-bus")), QStringLiteral("gone")));
    failures.clear();
    nowhere.Show("New Fax on:1 - Printing", [&](const std::string& reason) { failures.push_back(reason); });
    EXPECT_TRUE(failures.empty()) << "told on the event loop, not inside Show";
    ASSERT_TRUE(WaitFor([&] { return !failures.empty(); }));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the text after it may vary.
    EXPECT_EQ(failures[0].rfind("no session bus", 0), 0u) << failures[0];
    QDBusConnection::disconnectFromBus(QStringLiteral("gone"));
}

// Builds the signal a server sends when a button is chosen: the notice id, then the action key.
// The sender is not part of it, since the bus fills that in from the connection used, so the same
// message can be sent as the real service or as a stranger.
QDBusMessage ActionSignal(uint id, const QString& key) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << key;
    return signal;
}

// A server that lists "actions" gets the notice with "Open"; choosing it opens the kept
// fax. The same signal from another program on the bus opens nothing.
TEST_F(DesktopNotifierTest, KeptFaxNoticeOffersOpenWhereTheServiceHasActions) {
    service.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    // The service may come up after ZeltoSRV (started on demand by the bus).
    CDesktopNotifier notifier(Client());
    Offer();
    std::vector<std::string> opened, failures;
    // Takes the place of opening a file, so the test sees which path would be opened.
    notifier.openFile = [&](const std::string& path) { opened.push_back(path); };
    notifier.ShowKept("New Fax on:6171 - Printing", "/home/u/Documents/Faxes/a.pdf",
                      [&](const std::string& reason) { failures.push_back(reason); });
    ASSERT_TRUE(WaitFor([&] { return notifier.LastId() != 0 || !failures.empty(); }));
    ASSERT_TRUE(failures.empty()) << failures[0];
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].actions, (QStringList{QStringLiteral("open"), QStringLiteral("Open")}));
    EXPECT_EQ(service.calls[0].body, QStringLiteral("New Fax on:6171 - Printing"));

    // Someone else on the bus; its call returns once the bus has passed its signal on.
    QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("other"));
    // Id and key are both right here, which leaves the sender as the only reason to ignore it.
    ASSERT_TRUE(other.send(ActionSignal(notifier.LastId(), QStringLiteral("open"))));
    other.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    // The id is one too high, 42 where the notice has 41, while sender and key are right.
    ASSERT_TRUE(server->send(ActionSignal(notifier.LastId() + 1, QStringLiteral("open"))));  // not our notice
    ASSERT_TRUE(server->send(ActionSignal(notifier.LastId(), QStringLiteral("default"))));   // not our action
    // Chosen twice: once the second is heard, everything sent before it has been too.
    ASSERT_TRUE(server->send(ActionSignal(notifier.LastId(), QStringLiteral("open"))));
    ASSERT_TRUE(server->send(ActionSignal(notifier.LastId(), QStringLiteral("open"))));
    // An extra open also ends this wait, and the comparison below then fails instead of the time
    // running out.
    ASSERT_TRUE(WaitFor([&] { return opened.size() >= 2; }));
    EXPECT_EQ(opened, std::vector<std::string>(2, "/home/u/Documents/Faxes/a.pdf"));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// The service lists only "body", so a path is passed to ShowKept but the notice goes out without a
// button and with the same text.
TEST_F(DesktopNotifierTest, KeptFaxNoticeIsTodaysWhereTheServiceHasNoActions) {
    Offer();
    CDesktopNotifier notifier(Client());
    std::vector<std::string> failures;
    notifier.ShowKept("New Fax on:6171 - Printing", "/home/u/Documents/Faxes/a.pdf",
                      [&](const std::string& reason) { failures.push_back(reason); });
    ASSERT_TRUE(WaitFor([&] { return notifier.LastId() != 0 || !failures.empty(); }));
    ASSERT_TRUE(failures.empty()) << failures[0];
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_TRUE(service.calls[0].actions.isEmpty());
    EXPECT_EQ(service.calls[0].body, QStringLiteral("New Fax on:6171 - Printing"));
}

}  // namespace

#include "desktop_notifier_test.moc"
