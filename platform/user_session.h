#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {

struct UserAccount {
    unsigned userId = 0;   // the account's number
    unsigned groupId = 0;  // its primary group's number
    std::string name;
    std::string home;
    std::string commandInterpreter;  // the program the account's logins start
};

// A login session as the session manager sees it.
struct UserSession {
    std::string id;
    unsigned userId = 0;
    std::string seat;          // empty for a session without a seat (a remote login)
    std::string sessionClass;  // "user", "greeter", "lock-screen", ...
    bool active = false;       // in the foreground of its seat (seatless sessions always are)
    bool closing = false;      // logged off, its last processes still ending
    bool graphical = false;    // shows a desktop, or runs a program that draws on one
};

struct SessionList {
    int error = 0;  // 0, or the error number of the failing call
    std::vector<std::string> ids;
};

// The machine's login sessions and user accounts.
class SessionSource {
public:
    virtual ~SessionSource() = default;
    // False where the system runs no session manager.
    virtual bool Available() const = 0;
    virtual SessionList ListSessions() const = 0;
    // 0 and the session's details, or the error number of the failing query.
    virtual int ReadSession(const std::string& id, UserSession& out) const = 0;
    // The session in the foreground of `seat`; empty when there is none.
    virtual std::string ActiveSession(const std::string& seat) const = 0;
    virtual std::optional<UserAccount> FindAccount(unsigned userId) const = 0;
    virtual std::optional<UserAccount> FindAccount(std::string_view name) const = 0;
    // The environment a program started on the session's desktop needs: that of a
    // process of the user in the session that draws on the desktop, with the account's
    // own home, name and command interpreter. Without such a process, the account's basic
    // variables and what the session manager knows of the desktop.
    virtual std::vector<std::string> DesktopEnvironment(const UserSession& session,
                                                        const UserAccount& account) const = 0;
    // The runtime folder of the account's own service manager ("/run/user/1000") when
    // that manager can be reached there (its private socket or the user's bus); empty
    // when the account has no manager running.
    virtual std::string ServiceManagerFolder(const UserAccount& account) const = 0;
};

// The system's session manager and user database.
SessionSource& SystemSessions();

// How a program started and waited for ended.
struct RunResult {
    bool started = false;
    bool finished = false;  // ended within the time allowed
    int exitCode = -1;      // once finished; -1 when a signal ended it
    std::string error;      // why it could not be started
};

// Starts programs that run on their own: detached from this process, standard streams
// discarded, no open file inherited, never through a shell. The caller does not wait
// for them.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // As this process.
    virtual SpawnResult Start(const std::vector<std::string>& argv, const SpawnOptions& options) = 0;
    // As `account`, with its groups.
    virtual SpawnResult StartAs(const UserAccount& account, const std::vector<std::string>& argv,
                                const SpawnOptions& options) = 0;
    // As StartAs, then waits at most `limitMs` milliseconds for the program to end; one
    // still running then is left to run.
    virtual RunResult RunAs(const UserAccount& account, const std::vector<std::string>& argv,
                            const SpawnOptions& options, int limitMs) = 0;
};

ProgramStarter& SystemStarter();

}  // namespace platform
