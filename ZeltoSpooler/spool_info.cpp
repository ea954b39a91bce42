/*
 * Finds the job now printing in the virtual printer's queue and copies its details into the shared
 * SpoolerValues. GetSpoolInfo walks the queue and lets IsPrintingJob filter it, each accepted job
 * overwriting the one before. The debug setting is read here but not set, so the caller must fill
 * it in first for the log lines to appear.
 */
#include "ZeltoSpooler/spool_info.h"

#include <algorithm>
#include <string_view>

#include "common/timetext.h"
#include "platform/system.h"

namespace zelto::spooler {

namespace {

// Reasons that mark a job as arriving or going away rather than printing.
bool MarksUnsettledJob(std::string_view reason) {
    // The last test matches a prefix, so "job-canceled-by-user" counts as well.
    return reason == "job-incoming" || reason == "processing-to-stop-point" || reason == "aborted-by-system" ||
           reason.rfind("job-canceled", 0) == 0;
}

}  // namespace

bool IsPrintingJob(const platform::PrintJob& job) {
    return job.state == platform::JobState::Processing &&
           std::none_of(job.reasons.begin(), job.reasons.end(), MarksUnsettledJob);
}

std::string GetSpoolInfo(const SpoolInfoContext& context, SpoolerValues& values, std::vector<std::string>* userNames) {
    platform::QueueJobs queue = context.queue.ActiveJobs(kZeltoQueueName);
    // Returning here leaves `values` and `userNames` untouched.
    if (!queue.opened) return {};

    std::string user;
    for (const auto& job : queue.jobs) {
        if (!IsPrintingJob(job)) continue;
        values.g_strDocument = job.document;
        values.g_strPages = std::to_string(job.totalPages);
        user = job.user;
        // Assignment replaces the list, so names of an earlier job never mix with these. A record
        // with a user but no name list yields that one name.
        if (userNames) *userNames = job.userNames.empty() && !job.user.empty() ? std::vector{job.user} : job.userNames;
        values.g_strJobId = std::to_string(job.id);

        const std::string& folder = context.logFolder;
        platform::CreateFolder(folder);
        std::string file = folder + "Zelto-spool_" + Yyyymmdd(context.clock.Now()) + ".log";
        if (values.g_strDebug == "2") {
            context.log.SetPolicy(kZeltoSpoolerLogPolicy);
            context.log.SetLogFile(file);
            context.log.SetLabels("Spool", "GetSpoolInfo");
            context.log.WriteLog("Printed File username :" + user);
            context.log.WriteLog("Job ID :" + values.g_strJobId);
        }
    }
    return user;
}

}  // namespace zelto::spooler
