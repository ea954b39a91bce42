#pragma once

#include <string>
#include <string_view>

#include "platform/user_session.h"

namespace zelto::spooler {

// FindUserSession's answer where the system runs no session manager.
inline constexpr int kNoSessionManager = 1151;

// The seat whose active session stands in for the console.
inline constexpr const char* kConsoleSeat = "seat0";

// Looks for an active desktop session of `user` (names compared without regard to
// case), walking the sessions in the session manager's order. 0 and the session when
// found; kNoSessionManager without a session manager; the error number of a failing
// query (which ends the walk); -1 when no session matched.
int FindUserSession(const platform::SessionSource& sessions, std::string_view user, platform::UserSession& found);

enum class LaunchMode {
    UserSession,     // the printing user's own session
    ConsoleSession,  // the active session of the console seat
    OwnContext,      // no session manager: as this process, with its environment
    None,            // nowhere to start the client
};

struct TargetSession {
    LaunchMode mode = LaunchMode::None;
    platform::UserSession session;  // for the two session modes (the console's holds only its id)
};

// The user's own desktop; else the console's active session when it is the same user's;
// else, without a session manager, this process; else nothing.
TargetSession ChooseTargetSession(const platform::SessionSource& sessions, std::string_view user);

// An absolute program path stays; another is taken relative to the working folder.
std::string ResolveProgramPath(const std::string& program, const std::string& workingFolder);

// Starts `program` with `arguments` as its one argument and `workingFolder` as its
// folder: in a session as the session's user, with the environment of its desktop;
// in OwnContext as this process. Does not wait for the program. Failures end silently
// (a trace line only); the result says whether the program was started.
bool LaunchInSession(const platform::SessionSource& sessions, platform::ProgramStarter& starter,
                     const std::string& arguments, const std::string& program, const std::string& workingFolder,
                     const TargetSession& target);

}  // namespace zelto::spooler
