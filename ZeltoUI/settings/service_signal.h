#pragma once

#include "common/local_signal_names.h"

namespace zelto::ui {

// Tells ZeltoSRV that the settings changed ("133" on "ZeltoService"), so that it polls
// at once. Nobody listening is no error.
void SignalFaxToPrintService();

}  // namespace zelto::ui
