#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_session.h"

namespace platform {

// The "NAME=value" entries of a /proc/PID/environ block.
std::vector<std::string> ParseEnviron(std::string_view block);

// The environment of the first process (in /proc order) that belongs to `uid`, lies in
// the session (`inSession`) and carries DISPLAY or WAYLAND_DISPLAY; empty when none does.
std::vector<std::string> FindDisplayEnvironment(unsigned uid, const std::function<bool(int pid)>& inSession);

// What a program on the user's desktop gets: `found` (a display process's environment),
// the account's HOME, USER, LOGNAME and SHELL over it, and the given runtime folder,
// display and bus address where `found` has none.
struct DesktopDefaults {
    std::string runtimeFolder;  // XDG_RUNTIME_DIR
    std::string display;        // the X display logind records for the session
    std::string busAddress;     // DBUS_SESSION_BUS_ADDRESS
};
std::vector<std::string> BuildDesktopEnvironment(const std::vector<std::string>& found, const UserAccount& account,
                                                 const DesktopDefaults& defaults);

// Starts a program detached from this process (see ProgramStarter); as `account` when given.
SpawnResult SpawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options,
                          const UserAccount* account);

}  // namespace platform
