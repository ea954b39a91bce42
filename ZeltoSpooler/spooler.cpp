#include "ZeltoSpooler/spooler.h"

#include "ZeltoSpooler/capture.h"
#include "ZeltoSpooler/session_launch.h"
#include "common/ini.h"
#include "common/text.h"
#include "platform/file_copy.h"
#include "platform/system.h"

namespace zelto::spooler {

int RunSpooler(const SpoolerContext& context, SpoolerValues& values) {
    SpoolerPaths paths = FormSpoolerPaths(context.programFolder);
    CIni ini(paths.settingsFile);
    values.g_strDebug = ini.ReadString("DEBUG", "0");

    std::string user = GetSpoolInfo({context.queue, context.log, context.clock, context.logFolder}, values);

    TargetSession target = ChooseTargetSession(context.sessions, user);
    // The copy belongs to whoever runs the client: the job's user in a session (the
    // console only ever stands in for that same user), this process without a session manager.
    std::optional<platform::UserAccount> account;
    if (target.mode != LaunchMode::OwnContext && !user.empty()) account = context.sessions.FindAccount(user);
    std::string folderUser = target.mode == LaunchMode::OwnContext ? platform::CurrentUserName()
                             : account                             ? account->name
                                                                   : std::string();
    std::optional<platform::FileOwner> owner;
    if (account) owner = platform::FileOwner{account->userId, account->groupId};

    std::string copy;
    if (!folderUser.empty()) {
        platform::CreateFolder(context.spoolFolder);
        std::string folder = CopyFolder(context.spoolFolder, folderUser);
        // A folder that cannot be made the user's alone (a planted link, say) gets no copy.
        if (!platform::CreatePrivateFolderFor(folder, owner)) {
            platform::Trace("ZeltoSpooler: cannot prepare the private folder " + folder);
            return kExitNoSession;
        }
        copy = CaptureCopy(paths.sourcePdf, folder, context.clock.Now(), owner);
    }

    values.g_strDocument = ReplaceAll(values.g_strDocument, "*", "");
    std::string arguments = ClientArguments(values.g_strPages, copy, values.g_strDocument);

    if (target.mode == LaunchMode::None) {
        platform::Trace("ZeltoSpooler: no session of the job's user to start ZeltoUI in");
        return kExitNoSession;
    }
    ServiceManagerLaunch unit;
    unit.jobId = values.g_strJobId;
    LaunchInSession(context.sessions, context.starter, arguments, paths.clientProgram, paths.installFolder, target,
                    unit);

    context.sleep(1000);
    return 0;
}

}  // namespace zelto::spooler
