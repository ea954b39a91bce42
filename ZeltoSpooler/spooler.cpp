#include "ZeltoSpooler/spooler.h"

#include "ZeltoSpooler/capture.h"
#include "ZeltoSpooler/session_launch.h"
#include "common/document_name_file.h"
#include "common/ini.h"
#include "common/text.h"
#include "common/timetext.h"
#include "platform/file_copy.h"
#include "platform/system.h"

namespace zelto::spooler {

namespace {

// Refusals and kept jobs are always logged: the people they concern must learn why.
void LogAlways(const SpoolerContext& context, const std::string& text) {
    platform::Trace("ZeltoSpooler: " + text);
    platform::CreateFolder(context.logFolder);
    context.log.SetPolicy(kZeltoSpoolerLogPolicy);
    context.log.SetLogFile(context.logFolder + "Zelto-spool_" + Yyyymmdd(context.clock.Now()) + ".log");
    context.log.SetLabels("Spool", "RunSpooler");
    context.log.WriteLog(text);
}

std::string JobLabel(const std::string& jobId) { return jobId.empty() ? "the job" : "job " + jobId; }

}  // namespace

std::string WhyOwnerInDoubt(const HandedOverJob& handedOver, const std::string& takenJobId,
                            const std::vector<std::string>& recordNames) {
    for (const auto& name : recordNames)
        if (name != recordNames.front())
            return "the job names two users, " + recordNames.front() + " and " + name +
                   ", so whose it is cannot be told";
    if (!handedOver.id.empty() && !takenJobId.empty() && takenJobId != handedOver.id)
        return "the queue prints job " + takenJobId + ", not job " + handedOver.id +
               " handed over by the print service";
    if (!handedOver.user.empty() && !recordNames.empty() && recordNames.front() != handedOver.user)
        return "the print service authenticated " + handedOver.user + ", but the job names " + recordNames.front();
    return {};
}

int RunSpooler(const SpoolerContext& context, SpoolerValues& values) {
    SpoolerPaths paths = FormSpoolerPaths(context.programFolder);
    CIni ini(paths.settingsFile);
    values.g_strDebug = ini.ReadString("DEBUG", "0");

    std::vector<std::string> names;
    std::string recordUser =
        GetSpoolInfo({context.queue, context.log, context.clock, context.logFolder}, values, &names);

    // The job's user is the one the print service authenticated; a name the client
    // added to the job never chooses whose desktop, settings and token it reaches.
    const HandedOverJob& handedOver = context.handedOver;
    const std::string user = handedOver.user.empty() ? recordUser : handedOver.user;
    const std::string job = JobLabel(handedOver.id.empty() ? values.g_strJobId : handedOver.id);
    if (std::string why = WhyOwnerInDoubt(handedOver, values.g_strJobId, names); !why.empty()) {
        LogAlways(context, "Refused " + job + ": " + why + "; it is opened for nobody");
        return kExitRefused;
    }
    if (user.empty()) {
        LogAlways(context, "Refused " + job + ": its user is not known; it is opened for nobody");
        return kExitRefused;
    }

    TargetSession target = ChooseTargetSession(context.sessions, user);
    std::optional<platform::FileOwner> owner;
    std::string folderUser;
    if (context.ownContextWithoutSessions && !context.sessions.Available()) {
        target = {};
        target.mode = LaunchMode::OwnContext;
        folderUser = platform::CurrentUserName();
    } else {
        std::optional<platform::UserAccount> account = context.sessions.FindAccount(user);
        if (!account) {
            LogAlways(context, "Refused " + job + ": " + user + " has no account on this machine");
            return kExitRefused;
        }
        if (account->userId == 0) {
            LogAlways(context, "Refused " + job + ": Print to Fax is never opened as root");
            return kExitRefused;
        }
        if (target.mode == LaunchMode::None) {
            // The document stays with the print service, held for the user, rather than
            // lying in a folder nobody will open.
            LogAlways(context, "Kept " + job + " for " + user + ": " + user +
                                   " has no desktop session to open Print to Fax in; it waits, held, until released");
            return kExitKeepForUser;
        }
        folderUser = account->name;
        owner = platform::FileOwner{account->userId, account->groupId};
    }

    platform::CreateFolder(context.spoolFolder);
    std::string folder = CopyFolder(context.spoolFolder, folderUser);
    // A folder that cannot be made the user's alone (a planted link, say) gets no copy.
    if (!platform::CreatePrivateFolderFor(folder, owner)) {
        LogAlways(context, "Refused " + job + ": cannot prepare the private folder " + folder);
        return kExitRefused;
    }
    std::string copy = CaptureCopy(paths.sourcePdf, folder, context.clock.Now(), owner);

    // The title goes beside the copy, where only the user can read it; the command line
    // is visible to every account on the machine.
    values.g_strDocument = ReplaceAll(values.g_strDocument, "*", "");
    std::string titleFile = DocumentNameFile(copy);
    if (!values.g_strDocument.empty() && !platform::WriteNewFileFor(titleFile, values.g_strDocument, owner))
        titleFile.clear();
    std::string arguments = ClientArguments(values.g_strPages, copy, "");

    ServiceManagerLaunch unit;
    unit.jobId = handedOver.id.empty() ? values.g_strJobId : handedOver.id;
    if (!LaunchInSession(context.sessions, context.starter, arguments, paths.clientProgram, paths.installFolder, target,
                         unit)) {
        platform::RemoveFile(copy);
        if (!titleFile.empty()) platform::RemoveFile(titleFile);
        LogAlways(context, "Kept " + job + " for " + user +
                               ": the Print-to-Fax dialog could not be started; it waits, held, until released");
        return kExitKeepForUser;
    }

    context.sleep(1000);
    return kExitStarted;
}

}  // namespace zelto::spooler
