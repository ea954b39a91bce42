#include "ZeltoSpooler/session_launch.h"

#include <cerrno>

#include "common/text.h"
#include "platform/system.h"

namespace zelto::spooler {

int FindUserSession(const platform::SessionSource& sessions, std::string_view user, platform::UserSession& found) {
    if (!sessions.Available()) return kNoSessionManager;
    platform::SessionList list = sessions.ListSessions();
    if (list.error != 0) return list.error;
    int remembered = 0;
    for (const auto& id : list.ids) {
        platform::UserSession session;
        if (int r = sessions.ReadSession(id, session); r != 0) {
            remembered = r;
            break;
        }
        // A session that shows no desktop (a remote shell, say) cannot show the client either.
        if (!session.active || !session.graphical) continue;
        auto account = sessions.FindAccount(session.userId);
        if (!account) {
            remembered = ENOENT;
            break;
        }
        if (EqualsIgnoreCase(account->name, user)) {
            found = session;
            return 0;
        }
    }
    return remembered != 0 ? remembered : -1;
}

TargetSession ChooseTargetSession(const platform::SessionSource& sessions, std::string_view user) {
    TargetSession target;
    int r = FindUserSession(sessions, user, target.session);
    if (r == 0) {
        target.mode = LaunchMode::UserSession;
    } else if (r == kNoSessionManager) {
        target.mode = LaunchMode::OwnContext;
        target.session = {};
    } else {
        target.session = {};
        target.session.id = sessions.ActiveSession(kConsoleSeat);
        target.mode = target.session.id.empty() ? LaunchMode::None : LaunchMode::ConsoleSession;
        // The console stands in only for the job's own user: another user's desktop
        // would get a dialog, and a document, it never asked for.
        platform::UserSession console;
        if (target.mode == LaunchMode::ConsoleSession) {
            auto account = sessions.ReadSession(target.session.id, console) == 0 ? sessions.FindAccount(console.userId)
                                                                                 : std::nullopt;
            if (!account || user.empty() || !EqualsIgnoreCase(account->name, user)) {
                platform::Trace("ZeltoSpooler: the console belongs to another user than the job's");
                target = {};
            }
        }
    }
    return target;
}

std::string ResolveProgramPath(const std::string& program, const std::string& workingFolder) {
    if (!program.empty() && program.front() == '/') return program;
    if (workingFolder.empty() || workingFolder.back() == '/') return workingFolder + program;
    return workingFolder + "/" + program;
}

bool LaunchInSession(const platform::SessionSource& sessions, platform::ProgramStarter& starter,
                     const std::string& arguments, const std::string& program, const std::string& workingFolder,
                     const TargetSession& target) {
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
            if (target.mode == LaunchMode::ConsoleSession && sessions.ReadSession(session.id, session) != 0)
                return false;
            // A login screen has no user to start the client for, a text console no desktop to show it on.
            if (session.sessionClass != "user" || !session.graphical) return false;
            auto account = sessions.FindAccount(session.userId);
            if (!account) return false;
            options.environment = sessions.DesktopEnvironment(session, *account);
            started = starter.StartAs(*account, argv, options);
            break;
        }
    }
    if (started.pid < 0) {
        platform::Trace("ZeltoSpooler: " + started.error);
        return false;
    }
    return true;
}

}  // namespace zelto::spooler
