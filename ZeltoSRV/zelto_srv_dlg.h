#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

#include "ZeltoSRV/desktop_notifier.h"
#include "ZeltoSRV/fax_to_print.h"
#include "ZeltoSRV/taskbar_notifier.h"

class QSocketNotifier;
namespace platform {
class LocalSignalListener;
}

namespace zelto::srv {

// How this run deviates from the normal one; every field is off unless a test or the
// demo asks for it (see main.cpp).
struct SrvRunOptions {
    int periodOverrideMs = 0;  // timer period in place of SETDURATION
    int cycleLimit = 0;        // end the program after this many cycles
    QString popupSnapshot;     // save the popup to this PNG whenever it is shown
};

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
    void OnTimer();
    void OnServiceSignal();
    void RunCycle();
    void ShowAbout();
    // The new-fax notice: the popup, or the desktop's notification (NOTIFYSTYLE, Wayland),
    // with the popup when the desktop cannot take it.
    void ShowNotice(const std::string& text);

    ZeltoSrvGlobals& g;
    CFaxToPrint& m_core;
    SrvRunOptions m_options;
    CTaskbarNotifier m_wndTaskbarNotifier;
    CDesktopNotifier m_desktopNotifier;
    QTimer m_timer1;
    // "133" from the settings dialog: the settings changed, poll now.
    std::unique_ptr<platform::LocalSignalListener> m_pServiceSignal;
    QSocketNotifier* m_pServiceSignalNotifier = nullptr;
    int m_cycles = 0;
};

}  // namespace zelto::srv
