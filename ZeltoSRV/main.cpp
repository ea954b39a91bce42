// ZeltoSRV: the Fax-to-Print poller. One instance per user, no visible window.
//
// Environment read only by builds with ZELTO_TEST_HOOKS (tests and the demo):
//   ZELTO_API_BASE   fax service API base in place of the built-in one (ends in "v1/")
//   ZELTO_CYCLE_MS   polling period in milliseconds in place of SETDURATION
//   ZELTO_CYCLES     end the program after this many cycles (the first one included)
//   ZELTO_POPUP_SNAPSHOT  save the new-fax popup to this PNG file whenever it is shown
// Always read:
//   ZELTO_DATA_ROOT       root of "Zelto/Files/" and "Zelto/Database/" (platform layer)

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "ZeltoSRV/srv_http.h"
#include "ZeltoSRV/zelto_srv_dlg.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/print_queue.h"
#include "platform/system.h"

#ifndef ZELTO_API_BASE
#error "ZELTO_API_BASE must be defined by the build"
#endif

#ifdef ZELTO_TEST_HOOKS
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int EnvInt(const char* name) {
    std::string v = Env(name);
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) return 0;
    return std::atoi(v.c_str());
}

}  // namespace
#endif

namespace {

std::string ApiBase() {
    std::string base = ZELTO_API_BASE;
#ifdef ZELTO_TEST_HOOKS
    if (!Env("ZELTO_API_BASE").empty()) base = Env("ZELTO_API_BASE");
#endif
    return base;
}

// No desktop to show the popup on (a session without a display, say): Qt's widgets
// cannot start, yet faxes must still print. Same cycles, no popup, no window.
int RunWithoutDisplay(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::Trace("ZeltoSRV: no display; received faxes are printed without the popup");
    int periodOverride = 0, cycleLimit = 0;
#ifdef ZELTO_TEST_HOOKS
    periodOverride = EnvInt("ZELTO_CYCLE_MS");
    cycleLimit = EnvInt("ZELTO_CYCLES");
#endif
    static zelto::srv::ZeltoSrvGlobals globals;
    zelto::srv::CSrvFaxHttp http;
    zelto::srv::CFaxLedger ledger(zelto::srv::CFaxLedger::DefaultDataFolder());
    ledger.messageBox = [](const std::string& text) { platform::Trace(text); };
    zelto::srv::CFaxToPrint core(globals, http, ledger, platform::SystemClock());
    core.SetApiBase(ApiBase());
    core.showMessage = [](const std::string&) {};
    core.InitPaths(platform::ProgramFolder());
    core.LoadSettings();
    core.SetUpLog();

    int cycles = 0;
    QTimer timer;
    auto cycle = [&] {
        if (globals.g_bCycleBusy) return;
        globals.g_bCycleBusy = true;
        zelto::srv::CZeltoSRVDlg::GuardedCheckForPrint(core);
        globals.g_bCycleBusy = false;
        if (cycleLimit > 0 && ++cycles >= cycleLimit) {
            timer.stop();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    };
    QObject::connect(&timer, &QTimer::timeout, cycle);
    cycle();
    if (cycleLimit > 0 && cycles >= cycleLimit) return 0;
    timer.start(periodOverride > 0 ? periodOverride : globals.g_nPeriod);
    return app.exec() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A second start by the same user ends here, before any window, file or request.
    auto lock = platform::InstanceLock::TryAcquire(platform::CurrentUserName() + "OnMSGZelto");
    if (!lock) return 0;

    zelto::ZeltoCurl::GlobalInit();
    if (!platform::DisplayAvailable()) return RunWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZeltoSRV");
    QApplication::setApplicationVersion(ZELTO_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);

    std::string apiBase = ApiBase();
    zelto::srv::SrvRunOptions options;
#ifdef ZELTO_TEST_HOOKS
    options.periodOverrideMs = EnvInt("ZELTO_CYCLE_MS");
    options.cycleLimit = EnvInt("ZELTO_CYCLES");
    options.popupSnapshot = QString::fromStdString(Env("ZELTO_POPUP_SNAPSHOT"));
#endif

    static zelto::srv::ZeltoSrvGlobals globals;
    zelto::srv::CSrvFaxHttp http;
    zelto::srv::CFaxLedger ledger(zelto::srv::CFaxLedger::DefaultDataFolder());
    zelto::srv::CFaxToPrint core(globals, http, ledger, platform::SystemClock());
    core.SetApiBase(apiBase);
    core.findPrintJob = [](const std::string& title) {
        return zelto::srv::JobRecordFor(platform::SystemPrintQueue().MyJobs(), title);
    };

    zelto::srv::CZeltoSRVDlg dlg(globals, core, options);
    ledger.messageBox = [&dlg](const std::string& text) {
        // Not modal: a poller must not stop for a dialog nobody may be there to close.
        auto* box = new QMessageBox(QMessageBox::Warning, "Zelto", QString::fromStdString(text), QMessageBox::Ok, &dlg);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    dlg.OnInitDialog();
    return app.exec() == 0 ? 0 : 1;
}
