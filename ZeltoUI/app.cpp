#include "ZeltoUI/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "ZeltoUI/history/history_window.h"
#include "ZeltoUI/print_to_fax/command_line.h"
#include "ZeltoUI/print_to_fax/print_server.h"
#include "ZeltoUI/print_to_fax/print_to_fax_startup.h"
#include "ZeltoUI/print_to_fax/zelto_dialog.h"
#include "ZeltoUI/settings/dialog/settings_dialog.h"
#include "ZeltoUI/settings/tray_dialog.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "common/ini.h"
#include "common/local_signal_names.h"
#include "common/lock_refusal.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/local_signal.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

// Print to Fax asked for with no display to show the dialog on.
constexpr int kExitNoDisplay = 3;

// Without a display Qt cannot start at all. The captured copy is still removed, as the
// closed dialog would; Print to Fax being off is the normal end, anything else a failure.
int RunPrintToFaxWithoutDisplay(const std::string& commandLine) {
    PrintToFaxSettings settings = ReadPrintToFaxSettings(zelto::UserSettings(), BuiltInPrintServer());
    std::string pdf = PrintToFaxDocument(commandLine).pdfPath;  // the title file goes too
    if (!pdf.empty()) platform::RemoveFile(pdf);
    if (!settings.printToFax) return 0;
    platform::Trace("ZeltoUI: no display to show the Print-to-Fax dialog on; the document was not sent");
    return kExitNoDisplay;
}

// Settings and Tray runs share one guard, so that only one of them is alive per user.
constexpr const char* kSettingsGuard = "ZeltoSettings";

// The settings dialog of this process while it is open.
zelto::ui::CZeltoSettingsDlg* g_openSettings = nullptr;

void RunSettingsDialog() {
    if (g_openSettings) {
        g_openSettings->raise();
        g_openSettings->activateWindow();
        return;
    }
    zelto::ui::CZeltoSettingsDlg dialog(zelto::ui::SettingsEnvironment::Production());
    dialog.ListenForRaise();
#ifdef ZELTO_TEST_HOOKS
    // Tests of the single-instance rule learn when the dialog listens, and when it was
    // asked to come to the front.
    if (const char* ready = std::getenv("ZELTO_SETTINGS_READY"); ready && *ready) {
        std::string path = ready;
        std::ofstream(path, std::ios::app) << "open\n";
        QObject::connect(&dialog, &zelto::ui::CZeltoSettingsDlg::raiseRequested, &dialog,
                         [path] { std::ofstream(path, std::ios::app) << "raise\n"; });
    }
#endif
    g_openSettings = &dialog;
    dialog.exec();
    g_openSettings = nullptr;
}

// The guard could not be taken at all (its folder is refused): nothing would open, so
// the user is told here and in the log instead of meeting a program that never appears.
void ReportRefusedGuard(const std::string& why, const std::string& what = "Zelto Settings") {
    zelto::LogLockRefusal("ZeltoUI", why, platform::SystemClock());
    ShowMessage(nullptr, {why + "\n\n" + what + " cannot start until this is put right.", MessageIcon::Error});
}

int RunSettingsMode() {
    std::string refusal;
    auto guard = platform::InstanceLock::TryAcquire(kSettingsGuard, &refusal);
    if (!guard && !refusal.empty()) {
        ReportRefusedGuard(refusal);
        return 0;
    }
    if (!guard) {
        // Another settings or tray run: its open dialog (if any) comes to the front.
        platform::SendLocalSignal(zelto::kSettingsSignalName, zelto::kSettingsSignalRaise);
        return 0;
    }
    RunSettingsDialog();
    return 0;
}

// The history window has a guard of its own, so that it and the settings can both be open.
constexpr const char* kHistoryGuard = "ZeltoHistory";

// The history window of this process while it is open.
CHistoryWindow* g_openHistory = nullptr;

// Opens the history window, or brings the open one (of this run or another) to the
// front. The window goes when it is closed, and its guard with it. Returns the window
// when it opened here.
CHistoryWindow* OpenHistoryWindow() {
    if (g_openHistory) {
        g_openHistory->BringToFront();
        return nullptr;
    }
    std::string refusal;
    auto guard = platform::InstanceLock::TryAcquire(kHistoryGuard, &refusal);
    if (!guard && !refusal.empty()) {
        ReportRefusedGuard(refusal, "The fax history");
        return nullptr;
    }
    if (!guard) {
        platform::SendLocalSignal(kHistorySignalName, kHistorySignalRaise);
        return nullptr;
    }
    auto* window = new CHistoryWindow(HistoryEnvironment::Production());
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!window->Load()) {  // the box has told why
        delete window;
        return nullptr;
    }
    window->ListenForRaise();
#ifdef ZELTO_TEST_HOOKS
    // Tests of the single-window rule learn when the window listens, and when it was
    // asked to come to the front.
    if (const char* ready = std::getenv("ZELTO_HISTORY_READY"); ready && *ready) {
        std::string path = ready;
        std::ofstream(path, std::ios::app) << "open\n";
        QObject::connect(window, &CHistoryWindow::raiseRequested, window,
                         [path] { std::ofstream(path, std::ios::app) << "raise\n"; });
    }
#endif
    g_openHistory = window;
    QObject::connect(window, &QObject::destroyed,
                     [held = std::shared_ptr<platform::InstanceLock>(std::move(guard))] { g_openHistory = nullptr; });
    window->show();
    return window;
}

int RunHistoryMode() {
    CHistoryWindow* window = OpenHistoryWindow();
    if (!window) return 0;
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    return 0;
}

// The tray starts at every log-on: the settings dialog comes first only for a user who
// has no settings of their own yet, not every morning.
bool SettingsFirstAtTrayStart() {
    std::string own = platform::UserSettingsFile();
    return own.empty() || !platform::IsReadableFile(own);
}

// At log-on the desktop's panel may come up after the autostart entries: the tray waits
// for it a while before it gives up. Platforms without any notification area (offscreen)
// are not waited for.
void WaitForNotificationArea() {
    constexpr qint64 kWaitMs = 30000;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) return;
    QElapsedTimer waited;
    waited.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable() && waited.elapsed() < kWaitMs) {
        QEventLoop pause;
        QTimer::singleShot(500, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

int RunTrayMode() {
    std::string refusal;
    auto guard = platform::InstanceLock::TryAcquire(kSettingsGuard, &refusal);
    if (!guard && !refusal.empty()) ReportRefusedGuard(refusal);
    if (!guard) return 0;
    if (SettingsFirstAtTrayStart()) RunSettingsDialog();
    auto trayWanted = [] { return zelto::UserSettings().ReadFlag("TRAY", true); };
    if (!trayWanted()) return 0;
    // "Zelto Settings" from the menu (-configure) finds the guard taken by the tray and
    // asks whoever listens on the settings signal: the tray then does what its
    // "&Settings" does (an open dialog, whose own listener is refused while the tray
    // listens, comes to the front).
    platform::LocalSignalListener requests(zelto::kSettingsSignalName);
    zelto::ui::CZeltoTrayDlg tray(&RunSettingsDialog, nullptr, trayWanted);
    tray.openHistory = [] { OpenHistoryWindow(); };
    WaitForNotificationArea();
    if (!tray.AddIcon()) return 0;
    if (requests.IsListening()) {
        auto* notifier =
            new QSocketNotifier(static_cast<qintptr>(requests.NativeHandle()), QSocketNotifier::Read, &tray);
        QObject::connect(notifier, &QSocketNotifier::activated, &tray, [&requests, &tray] {
            bool raise = false;
            for (const auto& message : requests.ReceiveAll()) raise = raise || message == zelto::kSettingsSignalRaise;
            if (raise) tray.SettingsAction()->trigger();  // as "&Settings" from the tray's menu
        });
    }
    tray.exec();
    return 0;
}

int RunPrintToFaxMode(const std::string& commandLine) {
    CZeltoUIDlg dialog(PrintToFaxEnvironment::Production());
    dialog.EndOnRequestsFromOutside();
    dialog.SetCommandLine(commandLine);
    if (!dialog.Start()) return 0;  // Print to Fax switched off: the PDF is gone already
#ifdef ZELTO_TEST_HOOKS
    // Without a display (the demo, screenshots of a real capture) the open dialog is
    // saved as a picture and closed, which deletes the PDF as any close does.
    if (const char* snapshot = std::getenv("ZELTO_DIALOG_SNAPSHOT"); snapshot && *snapshot) {
        QString path = QString::fromLocal8Bit(snapshot);
        QTimer::singleShot(300, &dialog, [&dialog, path] {
            dialog.grab().save(path);
            dialog.reject();
        });
    }
    // Tests that stop a running dialog learn when it is up and listening.
    if (const char* ready = std::getenv("ZELTO_DIALOG_READY"); ready && *ready) {
        std::string path = ready;
        QTimer::singleShot(0, &dialog, [path] { std::ofstream(path, std::ios::app) << "open\n"; });
    }
#endif
    dialog.exec();
    return 0;
}

}  // namespace

int RunZeltoUI(int argc, char** argv) {
    std::string commandLine = JoinArguments(argc, argv);
    Mode mode = SelectMode(commandLine);
    if (!platform::DisplayAvailable()) {
        if (mode == Mode::PrintToFax) return RunPrintToFaxWithoutDisplay(commandLine);
        platform::Trace("ZeltoUI: no display to show a window on");
        return kExitNoDisplay;
    }
    // Qt sees only the program name: a document named like a Qt option must stay ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("ZeltoUI"));

    switch (mode) {
        case Mode::Settings:
            return RunSettingsMode();
        case Mode::Tray:
            return RunTrayMode();
        case Mode::PrintToFax:
            return RunPrintToFaxMode(commandLine);
        case Mode::History:
            return RunHistoryMode();
    }
    return 0;
}

}  // namespace zelto::ui
