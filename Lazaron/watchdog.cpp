#include "Lazaron/watchdog.h"

#include <sys/wait.h>

#include <algorithm>

bool IsProgramRunning(const std::vector<platform::ProcessInfo>& processes, const std::string& name) {
    return std::any_of(processes.begin(), processes.end(), [&](const auto& p) { return p.name == name; });
}

void ReapEndedChildren() {
    for (int i = 0; i < 1024 && waitpid(-1, nullptr, WNOHANG) > 0; ++i) {
    }
}

bool CheckAndRestart(const std::string& folder) {
    ReapEndedChildren();
    if (IsProgramRunning(platform::ListProcesses(), kWatchedProgram)) return false;
    // Failures are retried at the next tick, without a report.
    return platform::Spawn({folder + kWatchedProgram}).pid > 0;
}
