#pragma once

#include <QDialog>
#include <QPoint>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QEventLoop;
class QMenu;

namespace zelto::ui {

// A dialog that can live as an icon in the desktop's notification area. It owns the
// icon and its menu and turns the icon's events into the virtual calls below.
class CTrayDialog : public QDialog {
    Q_OBJECT
public:
    explicit CTrayDialog(QWidget* parent = nullptr);
    ~CTrayDialog() override;

    void TraySetIcon(const QIcon& icon);
    void TraySetToolTip(const QString& text);
    QString TrayToolTip() const { return m_trayIcon.toolTip(); }
    // The menu shown on a right click or the context-menu key; the dialog owns it.
    // The platform shows it (a native menu on some desktops), so it is handed over
    // instead of being tracked here.
    void TraySetMenu(QMenu* menu);
    QMenu* TrayMenu() const { return m_pTrayMenu; }
    // Item position that becomes the menu's default once the menu has been open.
    void TraySetDefaultMenuItem(int position) { m_nDefaultMenuItem = position; }

    // Puts the icon into the notification area. False when the desktop has none.
    bool TrayShow();
    void TrayHide();
    bool TrayIsVisible() const { return m_bTrayIconVisible; }
    void TraySetMinimizeToTray(bool on) { m_bMinimizeToTray = on; }

protected:
    // Whether the desktop offers a notification area; tests replace it.
    virtual bool NotificationAreaAvailable() const;

    virtual void OnTrayIconLeftDown(const QPoint& pos);
    virtual void OnTrayIconLeftDoubleClick(const QPoint& pos);
    virtual void OnTrayIconRightDown(const QPoint& pos);
    virtual void OnTrayIconRightDoubleClick(const QPoint& pos);
    virtual void OnTrayIconMouseMove(const QPoint& pos);

    void changeEvent(QEvent* event) override;

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    void OnMenuClosed();

    QSystemTrayIcon m_trayIcon;
    QMenu* m_pTrayMenu = nullptr;
    bool m_bMinimizeToTray = true;
    bool m_bTrayIconVisible = false;
    int m_nDefaultMenuItem = 0;
};

// ZeltoUI's tray: "&Settings", "Fax &History", "Zelto Website", "&Help" and "&Exit" on the icon
// "Zelto". The dialog itself is never shown.
class CZeltoTrayDlg : public CTrayDialog {
    Q_OBJECT
public:
    // `openSettings` runs for "&Settings" (bring an open settings dialog to the front,
    // else run one). `trayWanted`, when given, is asked afterwards; false ends the tray
    // as "&Exit" does (TRAY switched off).
    explicit CZeltoTrayDlg(std::function<void()> openSettings, QWidget* parent = nullptr,
                           std::function<bool()> trayWanted = {});
    ~CZeltoTrayDlg() override;

    // Icon, tooltip and menu into the notification area. False when the desktop has
    // no notification area; the reason has been traced and the caller should end.
    bool AddIcon();
    // Runs until "&Exit" (or TRAY off). Without an icon it returns at once: a tray
    // nobody can reach must not keep running.
    int exec() override;

    QAction* SettingsAction() const { return m_pSettings; }
    QAction* HistoryAction() const { return m_pHistory; }
    QAction* WebsiteAction() const { return m_pWebsite; }
    QAction* HelpAction() const { return m_pHelp; }
    QAction* ExitAction() const { return m_pExit; }

    // Opens a web address (the portal, the help page); replaceable for tests.
    std::function<void(const QString&)> openUrl;
    // Opens the fax history window (or brings the open one to the front).
    std::function<void()> openHistory;

private:
    void OnSettings();
    void OnExit();

    std::function<void()> m_openSettings;
    std::function<bool()> m_trayWanted;
    QAction* m_pSettings = nullptr;
    QAction* m_pHistory = nullptr;
    QAction* m_pWebsite = nullptr;
    QAction* m_pHelp = nullptr;
    QAction* m_pExit = nullptr;
    QEventLoop* m_pLoop = nullptr;
    int m_nResult = QDialog::Rejected;
};

}  // namespace zelto::ui
