/*
 * Picks the desktop session in which a print job's client is to appear, then starts the client
 * there. ChooseTargetSession turns the walk done by FindUserSession into a launch mode, with the
 * console as second choice, and LaunchInSession acts on that mode. For the session modes it looks
 * up the account, builds a unit request, turns it into a command line and an environment for the
 * tool, and falls back to a direct start when the tool reports failure. Nothing is kept between
 * calls, so the chosen TargetSession carries all that passes from choosing to launching.
 */
#include "ZeltoSpooler/session_launch.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>

#include "common/text.h"
#include "platform/system.h"

namespace zelto::spooler {

// `found` is written only when the result is 0. With two of the user's desktops behind and a later
// one active, the active one wins; without it, the first of the two does.
int FindUserSession(const platform::SessionSource& sessions, std::string_view user, platform::UserSession& found) {
    if (!sessions.Available()) return kNoSessionManager;
    platform::SessionList list = sessions.ListSessions();
    if (list.error != 0) return list.error;
    int remembered = 0;
    // A desktop of hers that another user's is in front of (fast user switching) is
    // still hers: the client waits there until she switches back.
    std::optional<platform::UserSession> behind;
    for (const auto& id : list.ids) {
        platform::UserSession session;
        // A failed read ends the walk, but a desktop already held in `behind` still wins over the
        // remembered error.
        if (int r = sessions.ReadSession(id, session); r != 0) {
            remembered = r;
            break;
        }
        // A session that shows no desktop (a remote shell, say) cannot show the client either.
        if (!session.graphical || session.closing) continue;
        // An inactive session counts only if its class is "user" and none was kept before. An
        // active one passes here whatever its class; LaunchInSession checks the class again before
        // starting.
        if (!session.active && (behind || session.sessionClass != "user")) continue;
        auto account = sessions.FindAccount(session.userId);
        if (!account) {
            if (!session.active) continue;  // only a desktop in front ends the walk, as before
            remembered = ENOENT;
            break;
        }
        if (!EqualsIgnoreCase(account->name, user)) continue;
        if (session.active) {
            found = session;
            return 0;
        }
        behind = session;
    }
    if (behind) {
        found = *behind;
        return 0;
    }
    // The error number tells a walk cut short from a complete one without a match, which gives -1.
    // ChooseTargetSession tries the console in both cases.
    return remembered != 0 ? remembered : -1;
}

TargetSession ChooseTargetSession(const platform::SessionSource& sessions, std::string_view user) {
    TargetSession target;
    int r = FindUserSession(sessions, user, target.session);
    if (r == 0) {
        target.mode = LaunchMode::UserSession;
    } else if (r == kNoSessionManager) {
        // Without a session manager nothing tells which desktop is the user's: the client
        // is never started in this process's context (root's, under the print service).
        target = {};
    } else {
        // This branch also helps when the walk broke off early: if reading the first session
        // fails, the user's own desktop further down the list was never looked at, yet it may be
        // the console's active one.
        target.session = {};
        target.session.id = sessions.ActiveSession(kConsoleSeat);
        target.mode = target.session.id.empty() ? LaunchMode::None : LaunchMode::ConsoleSession;
        // The console stands in only for the job's own user: another user's desktop
        // would get a dialog, and a document, it never asked for.
        platform::UserSession console;
        if (target.mode == LaunchMode::ConsoleSession) {
            auto account = sessions.ReadSession(target.session.id, console) == 0 ? sessions.FindAccount(console.userId)
                                                                                 : std::nullopt;
            // An unreadable session, an unknown account and an empty user name all count as a
            // mismatch and reset the mode to None.
            if (!account || user.empty() || !EqualsIgnoreCase(account->name, user)) {
                platform::Trace("ZeltoSpooler: the console belongs to another user than the job's");
                target = {};
            }
        }
    }
    return target;
}

// With the folder "/opt/z" the program "ZeltoUI" becomes "/opt/z/ZeltoUI"; an empty folder leaves
// the name relative.
std::string ResolveProgramPath(const std::string& program, const std::string& workingFolder) {
    if (!program.empty() && program.front() == '/') return program;
    if (workingFolder.empty() || workingFolder.back() == '/') return workingFolder + program;
    return workingFolder + "/" + program;
}

namespace {

// Unit names hold letters, digits and ":-_." only.
std::string UnitNamePiece(std::string_view text, size_t limit) {
    // Replacement is one byte for one byte, so the limit also bounds the result: "a/b c" becomes
    // "a_b_c". Different texts can end up equal, which is why a unit name also needs its unique
    // part.
    std::string out;
    for (char c : text.substr(0, limit)) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '-' || c == '_' || c == '.';
        out += allowed ? c : '_';
    }
    return out;
}

// An entry without "=" is returned whole, because substr then runs to the end.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The manager refuses a variable whose value holds a control character.
bool PlainValue(std::string_view entry) {
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would otherwise be
    // negative and pass for control characters.
    for (char c : entry)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

// Job "42" with the part "0123456789abcdef" gives
// "zelto-print-to-fax-job42-0123456789abcdef.service".
std::string TransientUnitName(std::string_view jobId, std::string_view uniquePart) {
    return "zelto-print-to-fax-job" + UnitNamePiece(jobId, 32) + "-" + UnitNamePiece(uniquePart, 32) + ".service";
}

std::string RandomUnitPart() {
    std::random_device random;
    // Two zero-padded groups of 8 digits plus the terminating null make 17.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return buffer;
}

TransientUnitRequest MakeTransientUnitRequest(std::string_view jobId, std::string_view uniquePart,
                                              const platform::UserAccount& account, const std::string& runtimeFolder,
                                              const std::vector<std::string>& desktopEnvironment,
                                              const std::vector<std::string>& command,
                                              const std::string& workingFolder) {
    TransientUnitRequest request;
    request.unitName = TransientUnitName(jobId, uniquePart);
    request.account = account;
    request.runtimeFolder = runtimeFolder;
    request.workingFolder = workingFolder;
    request.command = command;
    for (std::string_view name : kDesktopVariables) {
        // The first usable entry wins. The size test drops empty values: "DISPLAY=" has 8
        // characters, not more than 7 + 1, while "DISPLAY=:0" has 10 and passes.
        for (const auto& entry : desktopEnvironment)
            if (NameOf(entry) == name && entry.size() > name.size() + 1 && PlainValue(entry)) {
                request.environment.push_back(entry);
                break;
            }
        // Looking at the last element is enough, since this pass can have added nothing but the
        // current name. The client thus gets a runtime folder even when the desktop's environment
        // has no usable one.
        if (name == "XDG_RUNTIME_DIR" && (request.environment.empty() || NameOf(request.environment.back()) != name))
            request.environment.push_back("XDG_RUNTIME_DIR=" + runtimeFolder);
    }
    return request;
}

std::vector<std::string> TransientUnitArgv(const TransientUnitRequest& request, const std::string& tool) {
    std::string folder = request.workingFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The service type "exec" makes the tool wait until the program has been executed, so a
    // missing program shows in its exit code. "--collect" lets the manager drop the unit even
    // after it failed, and "--" keeps the client's own arguments from being read as options.
    std::vector<std::string> argv{
        tool,        "--user",  "--unit=" + request.unitName, "--description=Zelto Print to Fax", "--service-type=exec",
        "--collect", "--quiet", "--no-ask-password",          "--working-directory=" + folder};
    for (const auto& entry : request.environment) {
        argv.push_back("-E");
        argv.push_back(entry);
    }
    argv.push_back("--");
    // An argument holding "a$b" is passed as "a$$b" and reaches the client as "a$b" again.
    for (const auto& part : request.command) argv.push_back(ReplaceAll(part, "$", "$$"));
    return argv;
}

// These variables are for the tool alone; the client's travel as "-E" pairs in the argument
// vector. The runtime folder is what leads the tool to the right user's manager.
std::vector<std::string> TransientUnitToolEnvironment(const TransientUnitRequest& request) {
    return {"HOME=" + request.account.home, "USER=" + request.account.name, "LOGNAME=" + request.account.name,
            "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + request.runtimeFolder};
}

bool LaunchInSession(const platform::SessionSource& sessions, platform::ProgramStarter& starter,
                     const std::string& arguments, const std::string& program, const std::string& workingFolder,
                     const TargetSession& target, const ServiceManagerLaunch& unit) {
    // The argument line stays one element, spaces and quotes included; no shell splits it.
    std::vector<std::string> argv{ResolveProgramPath(program, workingFolder), arguments};
    platform::SpawnOptions options;
    options.workingFolder = workingFolder;
    platform::SpawnResult started;

    switch (target.mode) {
        case LaunchMode::None:
            return false;
        case LaunchMode::OwnContext:
            started = starter.Start(argv, options);
            break;
        case LaunchMode::UserSession:
        case LaunchMode::ConsoleSession: {
            platform::UserSession session = target.session;
            // A console target holds just its id, so class, user and desktop must be read before
            // the checks below.
            if (target.mode == LaunchMode::ConsoleSession && sessions.ReadSession(session.id, session) != 0)
                return false;
            // A login screen has no user to start the client for, a text console no desktop to show it on.
            if (session.sessionClass != "user" || !session.graphical) return false;
            auto account = sessions.FindAccount(session.userId);
            if (!account) return false;
            if (account->userId == 0) {
                platform::Trace("ZeltoSpooler: the Print-to-Fax dialog is never started as root");
                return false;
            }
            // The direct start uses this environment in full, whereas the unit request picks the
            // desktop variables out of it.
            options.environment = sessions.DesktopEnvironment(session, *account);
            if (std::string runtime = sessions.ServiceManagerFolder(*account); !runtime.empty()) {
                TransientUnitRequest request = MakeTransientUnitRequest(unit.jobId, RandomUnitPart(), *account, runtime,
                                                                        *options.environment, argv, workingFolder);
                platform::SpawnOptions toolOptions{"/", TransientUnitToolEnvironment(request)};
                platform::RunResult ran =
                    starter.RunAs(*account, TransientUnitArgv(request, unit.tool), toolOptions, unit.limitMs);
                // Exit code 0 within the limit means started, and no answer within the limit
                // counts as started too. A tool that could not run, or ended with another code,
                // leads on to the direct start.
                if (ran.started && ran.finished && ran.exitCode == 0) return true;
                if (ran.started && !ran.finished) {
                    // The manager may still start it; a second client beside it would be worse than a late one.
                    platform::Trace("ZeltoSpooler: " + unit.tool + " has not answered yet; the client may start late");
                    return true;
                }
                platform::Trace(
                    "ZeltoSpooler: the user's service manager did not start the client (" +
                    (ran.started ? unit.tool + " ended with code " + std::to_string(ran.exitCode) : ran.error) +
                    "); starting it directly");
            }
            started = starter.StartAs(*account, argv, options);
            break;
        }
    }
    // Reached from OwnContext and from the direct start; a negative pid marks a failed start.
    if (started.pid < 0) {
        platform::Trace("ZeltoSpooler: " + started.error);
        return false;
    }
    return true;
}

}  // namespace zelto::spooler
