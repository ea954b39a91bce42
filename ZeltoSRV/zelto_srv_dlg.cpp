#include "ZeltoSRV/zelto_srv_dlg.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>

#include <exception>

#include "common/local_signal_names.h"
#include "common/logfile.h"
#include "platform/local_signal.h"
#include "platform/system.h"

namespace zelto::srv {

CZeltoSRVDlg::CZeltoSRVDlg(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options)
    : QWidget(nullptr, Qt::Tool),
      g(globals),
      m_core(core),
      m_options(std::move(options)),
      m_wndTaskbarNotifier(this),
      m_desktopNotifier(QDBusConnection::sessionBus()) {
    setWindowTitle("ZeltoSRV");
    auto* about = new QAction("&About ZeltoSRV...", this);
    connect(about, &QAction::triggered, this, &CZeltoSRVDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_timer1.setTimerType(Qt::CoarseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &CZeltoSRVDlg::OnTimer);
}

CZeltoSRVDlg::~CZeltoSRVDlg() = default;

void CZeltoSRVDlg::OnInitDialog() {
    m_wndTaskbarNotifier.LoadSkin(DrawZeltoSkin());
    QFont normal("Arial", 9, QFont::Normal, false);
    QFont hover = normal;
    hover.setUnderline(true);
    m_wndTaskbarNotifier.SetTextFonts(normal, hover);
    m_wndTaskbarNotifier.SetTextColors(QColor(0, 0, 0), QColor(0, 0, 200));
    m_wndTaskbarNotifier.update();
    const int w = m_wndTaskbarNotifier.Model().SkinWidth(), h = m_wndTaskbarNotifier.Model().SkinHeight();
    m_wndTaskbarNotifier.SetTextArea(QRect(10, 60, (w - 10) - 10, (h - 25) - 60));
    m_wndTaskbarNotifier.SetSnapshotPath(m_options.popupSnapshot);
    // The skin's logo doubles as the window's icon.
    setWindowIcon(QIcon(DrawZeltoSkin().copy(8, 4, 44, 46)));

    m_core.showMessage = [this](const std::string& text) { ShowNotice(text); };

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
        connect(m_pServiceSignalNotifier, &QSocketNotifier::activated, this, &CZeltoSRVDlg::OnServiceSignal);
    } else {
        platform::Trace("Not listening for the settings signal; new settings wait for the timer");
    }
}

void CZeltoSRVDlg::ShowNotice(const std::string& text) {
    QString popupText = QString::fromStdString(text);
    if (ChooseNoticeStyle(g.g_strNotifyStyle, QGuiApplication::platformName().toStdString()) == NoticeStyle::Popup) {
        m_wndTaskbarNotifier.ShowMessage(popupText);
        return;
    }
    m_desktopNotifier.Show(text, [this, popupText](const std::string& reason) {
        platform::Trace("The desktop took no notification (" + reason + "); showing the popup");
        m_wndTaskbarNotifier.ShowMessage(popupText);
    });
}

void CZeltoSRVDlg::OnTimer() {
    if (g.g_bCycleBusy) return;
    g.g_bCycleBusy = true;
    RunCycle();
    g.g_bCycleBusy = false;
}

void CZeltoSRVDlg::OnServiceSignal() {
    bool reload = false;
    for (const auto& message : m_pServiceSignal->ReceiveAll())
        reload = reload || message == zelto::kServiceSignalReload;
    // Several saves in a row give one cycle; a running cycle is never doubled.
    if (!reload || g.g_bCycleBusy) return;
    g.g_bCycleBusy = true;
    RunCycle();
    g.g_bCycleBusy = false;
}

void CZeltoSRVDlg::RunCycle() {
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
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void CZeltoSRVDlg::ShowAbout() {
    QMessageBox::about(this, "About ZeltoSRV", QString("ZeltoSRV Version: %1").arg(QApplication::applicationVersion()));
}

}  // namespace zelto::srv
