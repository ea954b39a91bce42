// ZeltoSRV: the Fax-to-Print poller. One instance per user, no visible window.
//
// Environment read only by builds with ZELTO_TEST_HOOKS (tests and the demo):
//   ZELTO_API_BASE   fax service API base in place of the built-in one (ends in "v1/")
//   ZELTO_CYCLE_MS   polling period in milliseconds in place of SETDURATION
//   ZELTO_CYCLES     end the program after this many cycles (the first one included)
//   ZELTO_POPUP_SNAPSHOT  save the new-fax popup to this PNG file whenever it is shown
//   ZELTO_LEDGER_BUSY_MS  how long the ledger waits for another program's lock
//   ZELTO_HTTP_*          transport limits (common/http_transport.h)
// Always read:
//   ZELTO_DATA_ROOT       one folder in place of the user's folders (platform layer)

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <cstdlib>
#include <exception>
#include <string>

#include "ZeltoSRV/srv_http.h"
#include "ZeltoSRV/zelto_srv_dlg.h"
#include "common/history/fax_history.h"
#include "common/lock_refusal.h"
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

zelto::srv::SrvRunOptions RunOptions() {
    zelto::srv::SrvRunOptions options;
#ifdef ZELTO_TEST_HOOKS
    options.periodOverrideMs = EnvInt("ZELTO_CYCLE_MS");
    options.cycleLimit = EnvInt("ZELTO_CYCLES");
    options.popupSnapshot = QString::fromStdString(Env("ZELTO_POPUP_SNAPSHOT"));
#endif
    return options;
}

// The cycle's pieces, the same with or without a display.
struct SrvParts {
    zelto::srv::ZeltoSrvGlobals globals;
    zelto::srv::CSrvFaxHttp http;
    zelto::srv::CFaxLedger ledger{zelto::srv::CFaxLedger::DefaultDataFolder()};
    zelto::srv::CFaxToPrint core{globals, http, ledger, platform::SystemClock()};

    SrvParts() {
        std::string apiBase = ZELTO_API_BASE;
#ifdef ZELTO_TEST_HOOKS
        if (!Env("ZELTO_API_BASE").empty()) apiBase = Env("ZELTO_API_BASE");
        if (int busyMs = EnvInt("ZELTO_LEDGER_BUSY_MS"); busyMs > 0) ledger.SetBusyTimeoutMs(busyMs);
#endif
        core.SetApiBase(apiBase);
        core.findPrintJob = [](const std::string& title) {
            return zelto::srv::JobRecordFor(platform::SystemPrintQueue().MyJobs(), title);
        };
        core.cancelIncompleteJobs = [](const std::string& title) {
            return zelto::srv::CancelIncompleteJobs(platform::SystemPrintQueue(), title);
        };
        // Opened for each fax: ZeltoUI and zelto-send write the same file between cycles.
        core.recordReceived = [](const zelto::ReceivedFax& fax) -> std::string {
            const std::string file = zelto::FaxHistory::DefaultFileName();
            if (file.empty()) return "no data folder for this user";
            try {
                zelto::FaxHistory history(file);
                history.AddReceived(fax);
                return {};
            } catch (const std::exception& e) {
                return e.what();
            }
        };
    }
};

// No desktop to show the popup on (a session without a display, say): Qt's widgets
// cannot start, yet faxes must still print. Same cycles, no popup, no window.
int RunWithoutDisplay(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::Trace("ZeltoSRV: no display; received faxes are printed without the popup");
    SrvParts parts;
    parts.ledger.messageBox = [](const std::string& text) { platform::Trace(text); };
    parts.core.showMessage = [](const std::string&) {};
    zelto::srv::CSrvPoller poller(parts.globals, parts.core, RunOptions());
    poller.Start();
    return app.exec() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A second start by the same user ends here, before any window, file or request.
    std::string refusal;
    auto lock = platform::InstanceLock::TryAcquire(platform::CurrentUserName() + "OnMSGZelto", &refusal);
    if (!lock && !refusal.empty()) {
        // Not another copy: the lock cannot be taken at all, and faxes would go unprinted unseen.
        zelto::LogLockRefusal("ZeltoSRV", refusal, platform::SystemClock());
        if (platform::DisplayAvailable()) {
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, "Zelto",
                                  QString::fromStdString(refusal + "\n\nZeltoSRV cannot print received faxes until "
                                                                   "this is put right."));
        }
        return 0;
    }
    if (!lock) return 0;
    // Runs of the same user can see different session folders (one started where the
    // session set none) yet share the ledger: the rule of one run belongs to the ledger.
    bool ledgerHeld = false;
    auto ledgerLock = zelto::srv::CFaxLedger(zelto::srv::CFaxLedger::DefaultDataFolder()).LockForRun(&ledgerHeld);
    if (!ledgerLock) {
        platform::Trace(ledgerHeld ? "ZeltoSRV: another run uses this user's fax ledger; ending"
                                   : "ZeltoSRV: the fax ledger's folder cannot be used; ending");
        return 0;
    }

    zelto::ZeltoCurl::GlobalInit();
    if (!platform::DisplayAvailable()) return RunWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZeltoSRV");
    QApplication::setApplicationVersion(ZELTO_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);

    SrvParts parts;
    zelto::srv::CZeltoSRVDlg dlg(parts.globals, parts.core, RunOptions());
    parts.ledger.messageBox = [&dlg](const std::string& text) {
        // Not modal: a poller must not stop for a dialog nobody may be there to close.
        auto* box = new QMessageBox(QMessageBox::Warning, "Zelto", QString::fromStdString(text), QMessageBox::Ok, &dlg);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    dlg.OnInitDialog();
    return app.exec() == 0 ? 0 : 1;
}
