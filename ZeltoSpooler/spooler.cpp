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

    std::string user = GetSpoolInfo({context.queue, context.log, context.clock, context.dataRoot}, values);

    platform::CreateFolder(context.dataRoot + "Zelto");
    // Users' clients delete their copies here, and ZeltoSRV keeps its downloads here.
    platform::CreateSharedFolder(CopyFolder(context.dataRoot));

    std::optional<platform::FileOwner> owner;
    if (auto account = context.sessions.FindAccount(user))
        owner = platform::FileOwner{account->userId, account->groupId};
    std::string copy = CaptureCopy(paths.sourcePdf, CopyFolder(context.dataRoot), context.clock.Now(), owner);

    values.g_strDocument = ReplaceAll(values.g_strDocument, "*", "");
    std::string arguments = ClientArguments(values.g_strPages, copy, values.g_strDocument);

    TargetSession target = ChooseTargetSession(context.sessions, user);
    if (target.mode == LaunchMode::None) {
        platform::Trace("ZeltoSpooler: no user session to start ZeltoUI in");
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
