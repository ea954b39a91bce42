/*
 * Finds login sessions, accounts and desktop environments on a systemd machine, and starts
 * programs detached from this process, optionally as another account. Session facts come from
 * sd-login, accounts from the passwd database, and the desktop's variables from the environ file
 * of a running process under /proc. A caller typically reads a session, looks up its account,
 * builds the environment and hands that to the starter in SpawnOptions. Every start goes through
 * SpawnDetached, whose child reports a failed step over a pipe before the program replaces it. The
 * session and starter objects hold no state of their own.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/posix/posix_util.h"
#include "platform/posix/session_environment.h"
#include "platform/user_session.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// sd-login hands out malloc'ed strings.
std::string TakeString(char* s) {
    // Takes ownership: the string is copied and then freed, so the caller must not use or free the
    // pointer again. Null gives an empty string.
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// Copies every field, because the passwd record points into a buffer that dies with the calling
// lookup. A null record means that there is no such account.
std::optional<UserAccount> FromPasswd(const passwd* pw) {
    if (!pw) return std::nullopt;
    UserAccount a;
    a.userId = pw->pw_uid;
    a.groupId = pw->pw_gid;
    a.name = pw->pw_name ? pw->pw_name : "";
    a.home = pw->pw_dir ? pw->pw_dir : "";
    a.commandInterpreter = pw->pw_shell ? pw->pw_shell : "";
    return a;
}

std::vector<char> PasswdBuffer() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

// The '=' check right after the name keeps longer names apart: for "PATH", the entry "PATH_INFO=x"
// has '_' at index 4 and does not match. The size test makes that index valid. A variable with an
// empty value counts as present.
bool HasName(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& e : env)
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') return true;
    return false;
}

// Overwrites the first matching entry where it stands, or appends a new one.
void SetName(std::vector<std::string>& env, std::string_view name, const std::string& value) {
    std::string entry = std::string(name) + "=" + value;
    for (auto& e : env)
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
            e = entry;
            return;
        }
    env.push_back(entry);
}

// Here, unlike in HasName, an empty value does not count: 8 and 16 are the lengths of the two
// prefixes, so "DISPLAY=:0" with 10 characters passes and a bare "DISPLAY=" does not.
bool CarriesDisplay(const std::vector<std::string>& env) {
    for (const auto& e : env)
        if ((e.rfind("DISPLAY=", 0) == 0 && e.size() > 8) || (e.rfind("WAYLAND_DISPLAY=", 0) == 0 && e.size() > 16))
            return true;
    return false;
}

bool PidInSession(int pid, const std::string& session) {
    char* s = nullptr;
    // A negative result also covers a process that belongs to no session or has just ended;
    // neither is a match.
    if (sd_pid_get_session(pid, &s) < 0) return false;
    return TakeString(s) == session;
}

// logind through sd-login, and the passwd database. "graphical" covers X11 and Wayland
// sessions and any session with a process that carries DISPLAY or WAYLAND_DISPLAY.
class LogindSessions final : public SessionSource {
public:
    bool Available() const override { return sd_booted() > 0 && access("/run/systemd/seats/", F_OK) == 0; }

    SessionList ListSessions() const override {
        SessionList list;
        char** ids = nullptr;
        int r = sd_get_sessions(&ids);
        if (r < 0) {
            // sd-login returns errors as negative errno values; callers get the positive number.
            list.error = -r;
            return list;
        }
        // TakeString frees each id, so only the array itself is left to free afterwards. The array
        // may be null when there are no sessions.
        for (int i = 0; ids && ids[i]; ++i) list.ids.push_back(TakeString(ids[i]));
        std::free(ids);
        return list;
    }

    // Only the user id is essential: if that query fails, its error is returned and only the id is
    // filled in. A failure of a later query leaves that field at its default, and the result is
    // still 0.
    int ReadSession(const std::string& id, UserSession& out) const override {
        out = UserSession{};
        out.id = id;
        uid_t uid = 0;
        int r = sd_session_get_uid(id.c_str(), &uid);
        if (r < 0) return -r;
        out.userId = uid;
        char* s = nullptr;
        if (sd_session_get_seat(id.c_str(), &s) >= 0) out.seat = TakeString(s);
        s = nullptr;
        if (sd_session_get_class(id.c_str(), &s) >= 0) out.sessionClass = TakeString(s);
        s = nullptr;
        if (sd_session_get_state(id.c_str(), &s) >= 0) {
            std::string state = TakeString(s);
            // Any other state, such as "online", leaves both flags false.
            out.active = state == "active";
            out.closing = state == "closing";
        }
        s = nullptr;
        std::string type;
        if (sd_session_get_type(id.c_str(), &s) >= 0) type = TakeString(s);
        out.graphical = type == "x11" || type == "wayland" || type == "mir";
        // The walk through /proc is made only when the type has not already settled the question.
        if (!out.graphical) {
            // A desktop started by hand from a text console keeps the type "tty".
            out.graphical = !FindDisplayEnvironment(uid, [&](int pid) { return PidInSession(pid, id); }).empty();
        }
        return 0;
    }

    std::string ActiveSession(const std::string& seat) const override {
        char* s = nullptr;
        if (sd_seat_get_active(seat.c_str(), &s, nullptr) < 0) return {};
        return TakeString(s);
    }

    std::optional<UserAccount> FindAccount(unsigned userId) const override {
        auto buf = PasswdBuffer();
        passwd pw{};
        passwd* found = nullptr;
        // A non-zero return is a failed lookup. An unknown id returns 0 with a null result, which
        // FromPasswd turns into nothing. The buffer has to live until the record has been copied.
        if (getpwuid_r(userId, &pw, buf.data(), buf.size(), &found) != 0) return std::nullopt;
        return FromPasswd(found);
    }

    std::optional<UserAccount> FindAccount(std::string_view name) const override {
        if (name.empty()) return std::nullopt;
        auto buf = PasswdBuffer();
        passwd pw{};
        passwd* found = nullptr;
        std::string n(name);
        if (getpwnam_r(n.c_str(), &pw, buf.data(), buf.size(), &found) != 0) return std::nullopt;
        return FromPasswd(found);
    }

    std::vector<std::string> DesktopEnvironment(const UserSession& session, const UserAccount& account) const override {
        // Matching the session as well as the user matters when one user is logged in twice: the
        // variables of the other desktop would send the program there.
        auto found = FindDisplayEnvironment(account.userId, [&](int pid) { return PidInSession(pid, session.id); });
        DesktopDefaults defaults;
        std::string runtime = "/run/user/" + std::to_string(account.userId);
        struct stat st {};
        // The folder is used only if it is a directory owned by the account, and the bus only if a
        // socket exists inside it. For user 1000 this gives "/run/user/1000" and
        // "unix:path=/run/user/1000/bus".
        if (stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == account.userId) {
            defaults.runtimeFolder = runtime;
            if (stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                defaults.busAddress = "unix:path=" + runtime + "/bus";
        }
        char* d = nullptr;
        if (sd_session_get_display(session.id.c_str(), &d) >= 0) defaults.display = TakeString(d);
        return BuildDesktopEnvironment(found, account, defaults);
    }

    std::string ServiceManagerFolder(const UserAccount& account) const override {
        std::string runtime = "/run/user/" + std::to_string(account.userId);
        struct stat st {};
        // lstat does not follow links, so a symbolic link in place of the folder or a socket is
        // not accepted. One socket owned by the account is enough.
        if (lstat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != account.userId) return {};
        for (const char* socket : {"/systemd/private", "/bus"})
            if (lstat((runtime + socket).c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == account.userId)
                return runtime;
        return {};
    }
};

class DetachedStarter final : public ProgramStarter {
public:
    SpawnResult Start(const std::vector<std::string>& argv, const SpawnOptions& options) override {
        return SpawnDetached(argv, options, nullptr);
    }
    SpawnResult StartAs(const UserAccount& account, const std::vector<std::string>& argv,
                        const SpawnOptions& options) override {
        return SpawnDetached(argv, options, &account);
    }
    RunResult RunAs(const UserAccount& account, const std::vector<std::string>& argv, const SpawnOptions& options,
                    int limitMs) override {
        RunResult result;
        // Three outcomes: not started, with the error; started but still running at the limit,
        // with finished false and exitCode -1; or finished with its code.
        SpawnResult spawned = SpawnDetached(argv, options, &account);
        if (spawned.pid < 0) {
            result.error = spawned.error;
            return result;
        }
        result.started = true;
        if (auto code = WaitForExitWithin(spawned.pid, limitMs)) {
            result.finished = true;
            result.exitCode = *code;
        }
        return result;
    }
};

using posix::CStrings;

// What the child reports through its pipe when it cannot go on.
struct ChildFailure {
    // Two plain integers, so the child can send them with a single write and no formatting or
    // allocation.
    int step;
    int error;
};
enum Step { kSetGroups = 1, kSetGid, kSetUid, kChangeFolder, kExec };

// Completes the parent's message, as in "Cannot enter the working folder for /usr/bin/app:
// Permission denied".
const char* StepText(int step) {
    switch (step) {
        case kSetGroups:
            return "set the groups";
        case kSetGid:
            return "set the group id";
        case kSetUid:
            return "set the user id";
        case kChangeFolder:
            return "enter the working folder";
        default:
            return "start";
    }
}

}  // namespace

// Splits at NUL bytes and drops pieces that are empty, lack '=' or start with it:
// "A=1\0junk\0=x\0B=" gives "A=1" and "B=". The last piece needs no NUL, since the end of the
// block stands in for it.
std::vector<std::string> ParseEnviron(std::string_view block) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\0', start);
        if (end == std::string_view::npos) end = block.size();
        std::string_view entry = block.substr(start, end - start);
        if (!entry.empty() && entry.find('=') != std::string_view::npos && entry.front() != '=')
            out.emplace_back(entry);
        start = end + 1;
    }
    return out;
}

// Returns the environment of the first process that passes all the tests, in the order /proc lists
// them, or an empty list when none does. The cheaper tests come first, and inSession is asked only
// about processes of this user that carry a display.
std::vector<std::string> FindDisplayEnvironment(unsigned uid, const std::function<bool(int pid)>& inSession) {
    DIR* proc = opendir("/proc");
    if (!proc) return {};
    std::vector<std::string> result;
    while (dirent* d = readdir(proc)) {
        const char* n = d->d_name;
        // Only all-digit names are processes; this skips entries such as "self" and "meminfo".
        if (!*n || std::strspn(n, "0123456789") != std::strlen(n)) continue;
        std::string base = std::string("/proc/") + n;
        struct stat st {};
        // A process may end at any moment during the walk, so a failed stat or open just moves on
        // to the next one.
        if (stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
        int pid = std::atoi(n);
        std::ifstream in(base + "/environ", std::ios::binary);
        if (!in) continue;
        std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto env = ParseEnviron(block);
        if (!CarriesDisplay(env) || !inSession(pid)) continue;
        result = std::move(env);
        break;
    }
    closedir(proc);
    return result;
}

// Two kinds of variables: the account's own are always overwritten, while the rest are filled in
// only where the found environment lacks them. With an empty `found`, the result rests on the
// account and the defaults alone.
std::vector<std::string> BuildDesktopEnvironment(const std::vector<std::string>& found, const UserAccount& account,
                                                 const DesktopDefaults& defaults) {
    std::vector<std::string> env = found;
    // The account is the authority on who the program runs as, whatever the process said.
    SetName(env, "HOME", account.home);
    SetName(env, "USER", account.name);
    SetName(env, "LOGNAME", account.name);
    SetName(env, "SHELL", account.commandInterpreter.empty() ? "/bin/sh" : account.commandInterpreter);
    if (!HasName(env, "PATH")) SetName(env, "PATH", kDefaultPath);
    if (!HasName(env, "XDG_RUNTIME_DIR") && !defaults.runtimeFolder.empty())
        SetName(env, "XDG_RUNTIME_DIR", defaults.runtimeFolder);
    // A default display is added only when neither variable is there, so a Wayland environment is
    // not given an X display it did not have.
    if (!HasName(env, "DISPLAY") && !HasName(env, "WAYLAND_DISPLAY") && !defaults.display.empty())
        SetName(env, "DISPLAY", defaults.display);
    if (!HasName(env, "DBUS_SESSION_BUS_ADDRESS") && !defaults.busAddress.empty())
        SetName(env, "DBUS_SESSION_BUS_ADDRESS", defaults.busAddress);
    return env;
}

SpawnResult SpawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options,
                          const UserAccount* account) {
    SpawnResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = "No program to start";
        return result;
    }
    // The child starts a new process session with its standard streams on /dev/null and
    // no other descriptor inherited. As another account it takes the groups first, then
    // the group and user id: after setuid it could no longer change them.
    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    auto args = CStrings(argv);
    std::vector<char*> envp = options.environment ? CStrings(*options.environment) : std::vector<char*>{};
    // Without a list the program gets this process's own environment.
    char** env = options.environment ? envp.data() : environ;
    std::vector<gid_t> groups;
    if (account) {
        // Two passes: the first learns how many groups there are.
        int n = 0;
        // For an account in 3 groups, the first pass offers room for 0, fails and sets size to 3;
        // the second resizes to 3 and succeeds. The third pass is there in case the membership
        // grew in between.
        for (int attempt = 0; attempt < 3; ++attempt) {
            groups.resize(static_cast<size_t>(n));
            int size = n;
            if (getgrouplist(account->name.c_str(), account->groupId, groups.data(), &size) >= 0) {
                groups.resize(static_cast<size_t>(size));
                break;
            }
            n = size;
        }
        if (groups.empty()) groups.assign(1, account->groupId);
    }
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    // If opening /dev/null fails, the pipe is never made, so only devNull may need closing. The
    // message is built before close, which could change errno.
    if (devNull < 0 || pipe2(report, O_CLOEXEC) != 0) {
        result.error = std::string("Cannot start ") + argv[0] + ": " + std::strerror(errno);
        if (devNull >= 0) close(devNull);
        return result;
    }

    pid_t pid = fork();
    if (pid == 0) {
        // Sends the step and the current errno to the parent. _exit skips the exit handlers and
        // stdio buffers copied from the parent, which would otherwise run or be flushed twice. The
        // parent relies on the pipe, not on the code 127.
        auto fail = [&](int step) {
            ChildFailure f{step, errno};
            ssize_t ignored = write(report[1], &f, sizeof f);
            (void)ignored;
            _exit(127);
        };
        setsid();
        // A fresh program, as if started from nothing: no blocked or ignored signals
        // (print servers ignore SIGPIPE, for one).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // exec resets handlers by itself but keeps ignored signals ignored and the mask in place,
        // hence both steps. SIGKILL and SIGSTOP cannot be changed.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        if (account) {
            if (setgroups(groups.size(), groups.data()) != 0) fail(kSetGroups);
            if (setgid(account->groupId) != 0) fail(kSetGid);
            if (setuid(account->userId) != 0) fail(kSetUid);
        }
        // Comes after the change of account, so the folder must be accessible to that account, not
        // just to the starter.
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) fail(kChangeFolder);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The starter's pipes (a print server's status pipe, say) must not be held open by the program.
        if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            // Fallback when close_range is refused, for instance by an older kernel. The
            // descriptors are marked, not closed, so the report pipe still works if exec fails. A
            // limit of 1024 marks 3 to 1023; an unknown or larger limit stops at 65535.
            long max = sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd)
                if (fd != report[1]) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        // Returns only on failure. On success the pipe's write end closes by its close-on-exec
        // flag, and that tells the parent the program is running.
        execve(argv[0].c_str(), args.data(), env);
        fail(kExec);
    }
    // The parent has to give up its own write end, or the read below would never see the end of
    // the pipe.
    close(report[1]);
    close(devNull);
    if (pid < 0) {
        result.error = std::string("Cannot start ") + argv[0] + ": " + std::strerror(errno);
        close(report[0]);
        return result;
    }
    ChildFailure failure{};
    ssize_t got;
    // Blocks until the child has either reported a failure or become the program. A signal may
    // interrupt the read, so it is repeated.
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A whole record means that a step failed; 0 bytes mean that exec succeeded. The failed child
    // is collected here so that it does not stay behind as a zombie.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        WaitForExit(pid);
        result.error =
            std::string("Cannot ") + StepText(failure.step) + " for " + argv[0] + ": " + std::strerror(failure.error);
        return result;
    }
    // The program remains a child of this process, so it still has to be collected after it ends,
    // for example with WaitForExit or ReapEndedChildren.
    result.pid = pid;
    return result;
}

SessionSource& SystemSessions() {
    // Made on the first call and kept until the process exits, so callers may hold on to the
    // reference but must not delete it.
    static LogindSessions sessions;
    return sessions;
}

ProgramStarter& SystemStarter() {
    static DetachedStarter starter;
    return starter;
}

}  // namespace platform
