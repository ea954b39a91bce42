#pragma once

#include <QWidget>

#include "ZeltoSRV/fax_to_print.h"
#include "ZeltoSRV/notices/desktop_notifier.h"
#include "ZeltoSRV/notices/taskbar_notifier.h"
#include "ZeltoSRV/srv_poller.h"

namespace zelto::srv {

// ZeltoSRV's window. It is never shown: it exists to own the polling timer and the
// new-fax popup.
class CZeltoSRVDlg : public QWidget {
    Q_OBJECT
public:
    CZeltoSRVDlg(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options);
    ~CZeltoSRVDlg() override;

    // Popup, paths, settings, log, the first cycle and then the timer.
    void OnInitDialog();

private:
    void ShowAbout();
    // The new-fax notice: the popup, or the desktop's notification (NOTIFYSTYLE, Wayland),
    // with the popup when the desktop cannot take it.
    // `keptPath`, when set, is the kept fax the desktop's notice may offer to open.
    void ShowNotice(const std::string& text, const std::string& keptPath = {});

    ZeltoSrvGlobals& g;
    CFaxToPrint& m_core;
    CTaskbarNotifier m_wndTaskbarNotifier;
    CDesktopNotifier m_desktopNotifier;
    CSrvPoller m_poller;
};

}  // namespace zelto::srv
