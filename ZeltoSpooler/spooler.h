#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ZeltoSpooler/exit_codes.h"
#include "ZeltoSpooler/spool_info.h"
#include "common/logfile.h"
#include "platform/clock.h"
#include "platform/print_queue.h"
#include "platform/user_session.h"

namespace zelto::spooler {

// The job as the print service handed it to the backend; empty when not told.
struct HandedOverJob {
    std::string id;
    std::string user;  // the user the print service authenticated
};

struct SpoolerContext {
    std::string programFolder;  // ZeltoSpooler's own folder, ending in "/"
    std::string spoolFolder;    // parent of the users' copy folders, ends in "/"
    std::string logFolder;      // ends in "/"
    platform::PrintQueue& queue;
    const platform::SessionSource& sessions;
    platform::ProgramStarter& starter;
    const platform::Clock& clock;
    CLogFile& log;
    std::function<void(int milliseconds)> sleep;
    HandedOverJob handedOver = {};
    // Test builds only: without a session manager, start the client as this process.
    bool ownContextWithoutSessions = false;
};

// Why the job's owner is in doubt, empty when it is not: the record names several
// users, or another user or job than the print service handed over.
std::string WhyOwnerInDoubt(const HandedOverJob& handedOver, const std::string& takenJobId,
                            const std::vector<std::string>& recordNames);

// One capture: reads DEBUG, inspects the queue, settles whose job it is (the user the
// print service authenticated), copies the PDF into that user's folder with the title
// beside it, starts the client in the user's session, waits a second. kExitStarted once
// the client was started; kExitKeepForUser when the user has no session to start it in
// (nothing is copied); kExitRefused when the job reaches nobody. Refusals and kept
// jobs are written to the log whatever DEBUG says.
int RunSpooler(const SpoolerContext& context, SpoolerValues& values);

}  // namespace zelto::spooler
