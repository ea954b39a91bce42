#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/user_session.h"

namespace zelto::spooler {

// FindUserSession's answer where the system runs no session manager.
inline constexpr int kNoSessionManager = 1151;

// The seat whose active session stands in for the console.
inline constexpr const char* kConsoleSeat = "seat0";

// Looks for a desktop session of `user` (names compared without regard to case),
// walking the sessions in the session manager's order: the first active one, else the
// first of hers that another desktop is in front of. 0 and the session when found;
// kNoSessionManager without a session manager; the error number of a failing query
// (which ends the walk) when nothing of hers was found before it; -1 when no session matched.
int FindUserSession(const platform::SessionSource& sessions, std::string_view user, platform::UserSession& found);

enum class LaunchMode {
    UserSession,     // the printing user's own session
    ConsoleSession,  // the active session of the console seat
    OwnContext,      // as this process, with its environment (test builds only, see main.cpp)
    None,            // nowhere to start the client
};

struct TargetSession {
    LaunchMode mode = LaunchMode::None;
    platform::UserSession session;  // for the two session modes (the console's holds only its id)
};

// The user's own desktop; else the console's active session when it is the same user's;
// else nothing (also without a session manager).
TargetSession ChooseTargetSession(const platform::SessionSource& sessions, std::string_view user);

// An absolute program path stays; another is taken relative to the working folder.
std::string ResolveProgramPath(const std::string& program, const std::string& workingFolder);

// A request to the user's own service manager to run the client as a transient unit,
// so that the client lives in the user's session, not in the print service's, and a
// restart of the print service leaves it alone.
struct TransientUnitRequest {
    std::string unitName;                  // unique per job
    platform::UserAccount account;         // whose manager; the request is made as this account
    std::string runtimeFolder;             // the account's runtime folder, where its manager listens
    std::vector<std::string> environment;  // "NAME=value" handed to the client: the desktop's display variables
    std::string workingFolder;
    std::vector<std::string> command;  // the client's path, then each argument as one element
};

// The variables of the desktop's environment the client is handed.
inline constexpr const char* kDesktopVariables[] = {
    "DISPLAY",          "WAYLAND_DISPLAY",     "XAUTHORITY",      "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
    "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORM",
};

// "zelto-print-to-fax-" + job id + "-" + unique part + ".service", every character a
// unit name may not hold replaced by "_".
std::string TransientUnitName(std::string_view jobId, std::string_view uniquePart);

// 16 random hexadecimal digits that keep two units of one job apart.
std::string RandomUnitPart();

TransientUnitRequest MakeTransientUnitRequest(std::string_view jobId, std::string_view uniquePart,
                                              const platform::UserAccount& account, const std::string& runtimeFolder,
                                              const std::vector<std::string>& desktopEnvironment,
                                              const std::vector<std::string>& command,
                                              const std::string& workingFolder);

// The argument vector that makes `tool` (systemd-run) hand the request to the manager.
// The manager would replace "$NAME" in the command with variables of its own, so every
// "$" there is doubled: the client gets exactly the given arguments.
std::vector<std::string> TransientUnitArgv(const TransientUnitRequest& request, const std::string& tool);

// The environment the tool itself runs with, as the account: enough to find the manager.
std::vector<std::string> TransientUnitToolEnvironment(const TransientUnitRequest& request);

// How a client in a session is handed to the user's service manager.
struct ServiceManagerLaunch {
    std::string tool = "/usr/bin/systemd-run";
    std::string jobId;    // part of the unit's name
    int limitMs = 30000;  // how long the tool may take to report the start
};

// Starts `program` with `arguments` as its one argument and `workingFolder` as its
// folder: in a session as the session's user, with the environment of its desktop; in
// OwnContext as this process. Never as root. In a session the user's own service manager starts it
// as a transient unit; when the user has no manager, or the manager refuses, it is
// started directly as the user. Does not wait for the program. Failures end silently
// (a trace line only); the result says whether the program was started.
bool LaunchInSession(const platform::SessionSource& sessions, platform::ProgramStarter& starter,
                     const std::string& arguments, const std::string& program, const std::string& workingFolder,
                     const TargetSession& target, const ServiceManagerLaunch& unit = {});

}  // namespace zelto::spooler
