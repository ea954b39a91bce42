/*
 * Appends one line to the user's day log when the single-instance lock could not be taken, through
 * its own CLogFile so that g_logFile keeps its path and labels.
 */
#include "common/lock_refusal.h"

#include "common/logfile.h"
#include "common/timetext.h"
#include "platform/folders.h"

namespace zelto {

void LogLockRefusal(std::string_view program, const std::string& why, const platform::Clock& clock) {
    std::string folder = platform::UserLogFolder();
    if (folder.empty()) return;
    CLogFile log;
    log.SetClock(clock);
    log.SetPolicy(kZeltoUILogPolicy);
    log.SetLogFile(folder + Mmddyyyy(clock.Now()) + ".log");
    log.SetLabels(program, "InstanceLock");
    log.WriteLog(why + " " + std::string(program) + " ended without doing its work.");
}

}  // namespace zelto
