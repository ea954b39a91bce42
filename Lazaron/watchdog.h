#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace zelto::lazaron {

// Lazaron's check: is a process with exactly this program name running as `userId`?
// Another user's ZeltoSRV polls that user's accounts, so it never stands in for ours.
inline constexpr const char* kWatchedProgram = "ZeltoSRV";

bool IsProgramRunning(const std::vector<platform::ProcessInfo>& processes, const std::string& name, unsigned userId);

// One tick: when no ZeltoSRV runs, start the one in `folder`. True when it started one.
bool CheckAndRestart(const std::string& folder);

}  // namespace zelto::lazaron
