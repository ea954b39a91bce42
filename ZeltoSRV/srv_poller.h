#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

#include "ZeltoSRV/fax_to_print.h"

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

// ZeltoSRV's polling: paths, settings and log, the first cycle, then the timer and the
// settings signal. The same with or without a display; only the popup needs one.
class CSrvPoller : public QObject {
    Q_OBJECT
public:
    CSrvPoller(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options, QObject* parent = nullptr);
    ~CSrvPoller() override;

    void Start();

    const SrvRunOptions& Options() const { return m_options; }

private:
    void OnTimer();
    void OnServiceSignal();
    void RunCycle();

    ZeltoSrvGlobals& g;
    CFaxToPrint& m_core;
    SrvRunOptions m_options;
    QTimer m_timer1;
    // The next cycle at once, after one that printed while more faxes may be waiting.
    QTimer m_nextCycle;
    // "133" from the settings dialog: the settings changed, poll now.
    std::unique_ptr<platform::LocalSignalListener> m_pServiceSignal;
    QSocketNotifier* m_pServiceSignalNotifier = nullptr;
    int m_cycles = 0;
};

}  // namespace zelto::srv
