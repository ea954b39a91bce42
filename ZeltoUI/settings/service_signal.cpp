#include "ZeltoUI/settings/service_signal.h"

#include "platform/local_signal.h"

namespace zelto::ui {

void SignalFaxToPrintService() {
    // ZeltoSRV may not run at all; it reads the settings at its next cycle anyway.
    platform::SendLocalSignal(kServiceSignalName, kServiceSignalReload);
}

}  // namespace zelto::ui
