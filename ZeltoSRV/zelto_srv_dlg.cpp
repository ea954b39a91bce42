#include "ZeltoSRV/zelto_srv_dlg.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <exception>

#include "common/logfile.h"
#include "platform/system.h"

CZeltoSRVDlg::CZeltoSRVDlg(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options)
    : QWidget(nullptr, Qt::Tool), g(globals), core_(core), options_(std::move(options)), m_wndTaskbarNotifier(this) {
    setWindowTitle("ZeltoSRV");
    auto* about = new QAction("&About ZeltoSRV...", this);
    connect(about, &QAction::triggered, this, &CZeltoSRVDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    timer1_.setTimerType(Qt::CoarseTimer);
    connect(&timer1_, &QTimer::timeout, this, &CZeltoSRVDlg::OnTimer);
}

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
    m_wndTaskbarNotifier.SetSnapshotPath(options_.popupSnapshot);
    // The skin's logo doubles as the window's icon.
    setWindowIcon(QIcon(DrawZeltoSkin().copy(8, 4, 44, 46)));

    core_.showMessage = [this](const std::string& text) {
        m_wndTaskbarNotifier.ShowMessage(QString::fromStdString(text));
    };

    core_.InitPaths(platform::ProgramFolder());
    core_.LoadSettings();
    core_.SetUpLog();

    platform::Trace("Manual call to CheckForPrint prior to timer being set");
    RunCycle();

    platform::Trace("SETTING TIMER");
    timer1_.start(options_.periodOverrideMs > 0 ? options_.periodOverrideMs : g.g_nPeriod);
}

void CZeltoSRVDlg::OnTimer() {
    if (g.g_bCycleBusy) return;
    g.g_bCycleBusy = true;
    RunCycle();
    g.g_bCycleBusy = false;
}

void CZeltoSRVDlg::RunCycle() {
    try {
        core_.CheckForPrint();
    } catch (const std::exception& e) {
        // The next tick tries again; the error must not end the program.
        g_logFile.WriteLog(std::string("CheckForPrint() exception ") + e.what());
        platform::Trace(std::string("CheckForPrint() exception ") + e.what());
    } catch (...) {
        g_logFile.WriteLog("CheckForPrint() exception Unknown exception");
        platform::Trace("CheckForPrint() exception Unknown exception");
    }
    if (options_.cycleLimit > 0 && ++cycles_ >= options_.cycleLimit) {
        timer1_.stop();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void CZeltoSRVDlg::ShowAbout() {
    QMessageBox::about(this, "About ZeltoSRV", QString("ZeltoSRV Version: %1").arg(QApplication::applicationVersion()));
}
