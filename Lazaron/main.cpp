// Lazaron: keeps ZeltoSRV running. One instance per user, no window, no log, no
// arguments. Every 5 seconds it looks for a running process named exactly "ZeltoSRV"
// and, when there is none, starts the ZeltoSRV in its own folder.
//
// Builds with ZELTO_TEST_HOOKS read ZELTO_WATCH_MS (the check period in
// milliseconds) so that tests need not wait 5 seconds per check.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Lazaron/watchdog.h"
#include "common/lock_refusal.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/system.h"

int main() {
    std::string refusal;
    auto lock = platform::InstanceLock::TryAcquire(platform::CurrentUserName() + "OnMSGVAVIZEVOZE", &refusal);
    if (!lock && !refusal.empty()) zelto::LogLockRefusal("Lazaron", refusal, platform::SystemClock());
    if (!lock) return 0;

    int periodMs = 5000;
#ifdef ZELTO_TEST_HOOKS
    if (const char* v = std::getenv("ZELTO_WATCH_MS"); v && std::atoi(v) > 0) periodMs = std::atoi(v);
#endif
    const std::string folder = platform::ProgramFolder();
    for (;;) {
        // The first check comes one period after the start, as with a timer.
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        zelto::lazaron::CheckAndRestart(folder);
    }
}
