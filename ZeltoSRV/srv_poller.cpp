#include "ZeltoSRV/srv_poller.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <exception>

#include "common/local_signal_names.h"
#include "common/logfile.h"
#include "platform/local_signal.h"
#include "platform/system.h"

namespace zelto::srv {

CSrvPoller::CSrvPoller(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options, QObject* parent)
    : QObject(parent), g(globals), m_core(core), m_options(std::move(options)) {
    m_timer1.setTimerType(Qt::CoarseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &CSrvPoller::OnTimer);
    m_nextCycle.setSingleShot(true);
    m_nextCycle.setInterval(0);
    connect(&m_nextCycle, &QTimer::timeout, this, &CSrvPoller::OnTimer);
}

CSrvPoller::~CSrvPoller() = default;

void CSrvPoller::Start() {
    m_core.InitPaths(platform::ProgramFolder());
    m_core.LoadSettings();
    m_core.SetUpLog();

    platform::Trace("Manual call to CheckForPrint prior to timer being set");
    RunCycle();

    platform::Trace("SETTING TIMER");
    m_timer1.start(m_options.periodOverrideMs > 0 ? m_options.periodOverrideMs : g.g_nPeriod);

    // Signals sent during the first cycle wait in the socket and start a cycle now.
    m_pServiceSignal = std::make_unique<platform::LocalSignalListener>(zelto::kServiceSignalName);
    if (m_pServiceSignal->IsListening()) {
        m_pServiceSignalNotifier =
            new QSocketNotifier(static_cast<qintptr>(m_pServiceSignal->NativeHandle()), QSocketNotifier::Read, this);
        connect(m_pServiceSignalNotifier, &QSocketNotifier::activated, this, &CSrvPoller::OnServiceSignal);
    } else {
        platform::Trace("Not listening for the settings signal; new settings wait for the timer");
    }
}

void CSrvPoller::OnTimer() {
    if (g.g_bCycleBusy) return;
    g.g_bCycleBusy = true;
    RunCycle();
    g.g_bCycleBusy = false;
}

void CSrvPoller::OnServiceSignal() {
    bool reload = false;
    for (const auto& message : m_pServiceSignal->ReceiveAll())
        reload = reload || message == zelto::kServiceSignalReload;
    // Several saves in a row give one cycle; a running cycle is never doubled.
    if (!reload || g.g_bCycleBusy) return;
    g.g_bCycleBusy = true;
    RunCycle();
    g.g_bCycleBusy = false;
}

void CSrvPoller::RunCycle() {
    // Whatever starts a cycle also does the work of one that was asked for at once.
    m_nextCycle.stop();
    try {
        m_core.CheckForPrint();
    } catch (const std::exception& e) {
        // The next tick tries again; the error must not end the program.
        g_logFile.WriteLog(std::string("CheckForPrint() exception ") + e.what());
        platform::Trace(std::string("CheckForPrint() exception ") + e.what());
    } catch (...) {
        g_logFile.WriteLog("CheckForPrint() exception Unknown exception");
        platform::Trace("CheckForPrint() exception Unknown exception");
    }
    if (m_options.cycleLimit > 0 && ++m_cycles >= m_options.cycleLimit) {
        m_timer1.stop();
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    // A backlog drains at the printer's pace: after a printed fax the next cycle runs
    // as soon as the events queued meanwhile (popup, signals) have been handled.
    if (m_core.PrintedWithMoreWaiting()) m_nextCycle.start();
}

}  // namespace zelto::srv
