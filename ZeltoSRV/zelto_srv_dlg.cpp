/*
 * Sets up the popup, connects the core's notice callbacks to it and starts the poller. During a
 * cycle the core calls back with a text, and the notice style and Qt platform decide between popup
 * and desktop notification. The popup also serves as fallback when the desktop reports a failure.
 */
#include "ZeltoSRV/zelto_srv_dlg.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

#include "platform/system.h"

namespace zelto::srv {

CZeltoSRVDlg::CZeltoSRVDlg(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options)
    : QWidget(nullptr, Qt::Tool),
      g(globals),
      m_core(core),
      m_wndTaskbarNotifier(this),
      m_desktopNotifier(QDBusConnection::sessionBus()),
      m_poller(globals, core, std::move(options)) {
    setWindowTitle("ZeltoSRV");
    auto* about = new QAction("&About ZeltoSRV...", this);
    connect(about, &QAction::triggered, this, &CZeltoSRVDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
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
    // The text keeps 10 pixels free at each side, starts at 60 and ends 25 above the bottom. For a
    // 280 by 132 skin that is 260 by 47, so the skin has to be loaded first.
    m_wndTaskbarNotifier.SetTextArea(QRect(10, 60, (w - 10) - 10, (h - 25) - 60));
    m_wndTaskbarNotifier.SetSnapshotPath(m_poller.Options().popupSnapshot);
    // The skin's logo doubles as the window's icon.
    setWindowIcon(QIcon(DrawZeltoSkin().copy(8, 4, 44, 46)));

    // Both callbacks hold this window's pointer, so the core must not call them after the window
    // is gone.
    m_core.showMessage = [this](const std::string& text) { ShowNotice(text); };
    m_core.showKeptNotice = [this](const std::string& text, const std::string& keptPath) {
        ShowNotice(text, keptPath);
    };

    // Comes last because Start runs the first cycle before it returns, and that cycle may already
    // have a notice to show.
    m_poller.Start();
}

void CZeltoSRVDlg::ShowNotice(const std::string& text, const std::string& keptPath) {
    QString popupText = QString::fromStdString(text);
    if (ChooseNoticeStyle(g.g_strNotifyStyle, QGuiApplication::platformName().toStdString()) == NoticeStyle::Popup) {
        m_wndTaskbarNotifier.ShowMessage(popupText);
        return;
    }
    // The text is captured by copy, so the callback stays valid after this method has returned.
    auto failed = [this, popupText](const std::string& reason) {
        platform::Trace("The desktop took no notification (" + reason + "); showing the popup");
        m_wndTaskbarNotifier.ShowMessage(popupText);
    };
    if (keptPath.empty())
        m_desktopNotifier.Show(text, failed);
    else
        m_desktopNotifier.ShowKept(text, keptPath, failed);
}

void CZeltoSRVDlg::ShowAbout() {
    QMessageBox::about(this, "About ZeltoSRV", QString("ZeltoSRV Version: %1").arg(QApplication::applicationVersion()));
}

}  // namespace zelto::srv
