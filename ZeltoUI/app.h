#pragma once

namespace zelto::ui {

// The whole program: picks the mode from the command line and runs its dialog.
// Returns the process's exit code.
int RunZeltoUI(int argc, char** argv);

}  // namespace zelto::ui
