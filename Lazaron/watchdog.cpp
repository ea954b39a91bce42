#include "Lazaron/watchdog.h"

#include <algorithm>

#include "platform/folders.h"

namespace zelto::lazaron {

bool IsProgramRunning(const std::vector<platform::ProcessInfo>& processes, const std::string& name, unsigned userId) {
    return std::any_of(processes.begin(), processes.end(),
                       [&](const auto& p) { return p.name == name && p.userId == userId; });
}

bool CheckAndRestart(const std::string& folder) {
    // A killed ZeltoSRV of ours would stay a zombie, still listed, and never be restarted.
    platform::ReapEndedChildren();
    if (IsProgramRunning(platform::ListProcesses(), kWatchedProgram, platform::CurrentUserId())) return false;
    // Failures are retried at the next tick, without a report.
    return platform::Spawn({folder + kWatchedProgram}).pid > 0;
}

}  // namespace zelto::lazaron
