/*
 * Puts an icon with a menu in the notification area and runs the program from there. CTrayDialog
 * owns the icon and menu, tracks whether the icon is shown and passes its activations to handlers;
 * it can also swap a minimised window for the icon. CZeltoTrayDlg adds the menu entries and its
 * own event loop: exec shows the icon and waits until Exit is chosen, or until the tray is no
 * longer wanted after the settings were opened.
 */
#include "ZeltoUI/settings/tray_dialog.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QUrl>

#include "ZeltoUI/settings/tray_addresses.h"
#include "ZeltoUI/widgets/hyperlink.h"
#include "ZeltoUI/widgets/zelto_icon.h"
#include "platform/system.h"

namespace zelto::ui {

CTrayDialog::CTrayDialog(QWidget* parent) : QDialog(parent), m_trayIcon(this) {
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, &CTrayDialog::OnActivated);
}

CTrayDialog::~CTrayDialog() { TrayHide(); }

void CTrayDialog::TraySetIcon(const QIcon& icon) { m_trayIcon.setIcon(icon); }

void CTrayDialog::TraySetToolTip(const QString& text) { m_trayIcon.setToolTip(text); }

// Takes ownership of the menu and deletes the previous one. The early return matters: setting the
// same menu twice would otherwise delete the menu being installed.
void CTrayDialog::TraySetMenu(QMenu* menu) {
    if (m_pTrayMenu == menu) return;
    delete m_pTrayMenu;
    m_pTrayMenu = menu;
    if (!menu) {
        m_trayIcon.setContextMenu(nullptr);
        return;
    }
    // The window flags are passed along because setParent without them would turn the popup into
    // an ordinary child widget.
    menu->setParent(this, menu->windowFlags());
    connect(menu, &QMenu::aboutToHide, this, &CTrayDialog::OnMenuClosed);
    m_trayIcon.setContextMenu(menu);
}

bool CTrayDialog::NotificationAreaAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// True means the icon is on display, including when it already was; false means the desktop has no
// place for it and nothing changed.
bool CTrayDialog::TrayShow() {
    if (m_bTrayIconVisible) return true;
    if (!NotificationAreaAvailable()) return false;
    m_trayIcon.show();
    m_bTrayIconVisible = true;
    return true;
}

void CTrayDialog::TrayHide() {
    if (!m_bTrayIconVisible) return;
    m_trayIcon.hide();
    m_bTrayIconVisible = false;
}

void CTrayDialog::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    // The activation signal carries only a reason, so the position is read from the cursor.
    const QPoint pos = QCursor::pos();
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            OnTrayIconLeftDown(pos);
            break;
        case QSystemTrayIcon::DoubleClick:
            OnTrayIconLeftDoubleClick(pos);
            break;
        case QSystemTrayIcon::Context:
            OnTrayIconRightDown(pos);
            break;
        default:
            break;
    }
}

void CTrayDialog::OnTrayIconLeftDown(const QPoint&) {}

void CTrayDialog::OnTrayIconLeftDoubleClick(const QPoint&) {
    // Restores the window only if minimising is what sends it to the tray; a dialog without that
    // switch ignores the double click.
    if (!m_bMinimizeToTray || !m_bTrayIconVisible) return;
    TrayHide();
    showNormal();
    activateWindow();
}

// The platform has opened the menu by now; the default item is set when it closes.
void CTrayDialog::OnTrayIconRightDown(const QPoint&) {}

void CTrayDialog::OnTrayIconRightDoubleClick(const QPoint&) {}

void CTrayDialog::OnTrayIconMouseMove(const QPoint&) {}

void CTrayDialog::OnMenuClosed() {
    if (!m_pTrayMenu) return;
    const auto actions = m_pTrayMenu->actions();
    // The index counts separators too: in the menu built by CZeltoTrayDlg, 0 is Settings, 1 the
    // history and 3 the website. An index out of range leaves the default as it is.
    if (m_nDefaultMenuItem >= 0 && m_nDefaultMenuItem < actions.size())
        m_pTrayMenu->setDefaultAction(actions[m_nDefaultMenuItem]);
}

void CTrayDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Queued: a minimise through showMinimized() shows the window after this event.
    if (m_bMinimizeToTray && !m_bTrayIconVisible && TrayShow())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

CZeltoTrayDlg::CZeltoTrayDlg(std::function<void()> openSettings, QWidget* parent, std::function<bool()> trayWanted)
    : CTrayDialog(parent), m_openSettings(std::move(openSettings)), m_trayWanted(std::move(trayWanted)) {
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowIcon(zelto::ui::ZeltoIcon());
    // No taskbar button: the window is never shown, only its icon.
    setWindowFlag(Qt::Tool, true);
    TraySetMinimizeToTray(false);

    // As with a link: the opener's answer is awaited beside the event loop, and a
    // failure is told (there is no browser, say), not dropped.
    openUrl = [this](const QString& url) {
        // A result of 32 or less counts as a failure and brings up the warning.
        zelto::ui::OpenInBackground(this, &zelto::ui::CHyperLink::OpenWithDesktop, url, [](int result) {
            if (result <= 32) zelto::ui::WarnUnableToOpen(nullptr, result);
        });
    };

    auto* menu = new QMenu(QStringLiteral("TRAYPOPUP"));
    m_pSettings = menu->addAction(QStringLiteral("&Settings"));
    m_pHistory = menu->addAction(QStringLiteral("Fax &History"));
    menu->addSeparator();
    m_pWebsite = menu->addAction(QStringLiteral("Zelto Website"));
    m_pHelp = menu->addAction(QStringLiteral("&Help"));
    menu->addSeparator();
    m_pExit = menu->addAction(QStringLiteral("&Exit"));
    connect(m_pSettings, &QAction::triggered, this, &CZeltoTrayDlg::OnSettings);
    connect(m_pHistory, &QAction::triggered, this, [this] {
        // Looked up at the click, so a handler assigned after construction is used, and without
        // one the entry does nothing.
        if (openHistory) openHistory();
    });
    connect(m_pWebsite, &QAction::triggered, this, [this] { openUrl(QString::fromStdString(BuiltInPortalUrl())); });
    connect(m_pHelp, &QAction::triggered, this, [this] { openUrl(QString::fromStdString(BuiltInHelpUrl())); });
    connect(m_pExit, &QAction::triggered, this, &CZeltoTrayDlg::OnExit);
    TraySetMenu(menu);
    TraySetDefaultMenuItem(0);
}

CZeltoTrayDlg::~CZeltoTrayDlg() = default;

bool CZeltoTrayDlg::AddIcon() {
    TraySetIcon(zelto::ui::ZeltoIcon());
    TraySetToolTip(QStringLiteral("Zelto"));
    if (TrayShow()) return true;
    // Without a notification area nothing could reach or end this run.
    platform::Trace("ZeltoUI: the desktop offers no notification area, so the tray ends");
    return false;
}

// Runs its own loop because QDialog::exec would show the window. Accepted means Exit was chosen;
// Rejected means the icon could not be shown or the tray is no longer wanted.
int CZeltoTrayDlg::exec() {
    if (!TrayIsVisible() && !AddIcon()) return QDialog::Rejected;
    // Reset for each run, so an Accepted from an earlier one does not carry over.
    m_nResult = QDialog::Rejected;
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec();
    // The loop is a local object, so the pointer is cleared before it goes; the handlers test it
    // and only set the result when no loop runs.
    m_pLoop = nullptr;
    TrayHide();
    return m_nResult;
}

void CZeltoTrayDlg::OnSettings() {
    if (m_openSettings) m_openSettings();
    // Asked after the settings call returns, so a choice made during it counts. Without this
    // function the tray simply goes on.
    if (m_trayWanted && !m_trayWanted()) {
        m_nResult = QDialog::Rejected;
        if (m_pLoop) m_pLoop->exit();
    }
}

void CZeltoTrayDlg::OnExit() {
    m_nResult = QDialog::Accepted;
    if (m_pLoop) m_pLoop->exit();
}

}  // namespace zelto::ui
