#pragma once

#include <QWidget>

#include "ZeltoSRV/fax_to_print.h"
#include "ZeltoSRV/srv_poller.h"
#include "ZeltoSRV/taskbar_notifier.h"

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

    CFaxToPrint& m_core;
    CTaskbarNotifier m_wndTaskbarNotifier;
    CSrvPoller m_poller;
};

}  // namespace zelto::srv
