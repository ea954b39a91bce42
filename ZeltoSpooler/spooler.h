#pragma once

#include <functional>
#include <string>

#include "ZeltoSpooler/spool_info.h"
#include "common/logfile.h"
#include "platform/clock.h"
#include "platform/print_queue.h"
#include "platform/user_session.h"

namespace zelto::spooler {

// Exit code when no session could be found to start the client in.
inline constexpr int kExitNoSession = 1;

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
};

// One capture: reads DEBUG, inspects the queue, copies the PDF into a folder of the
// account that will run the client, starts the client in the printing user's session,
// waits a second. 0 once the launch was attempted; kExitNoSession when there was no
// session of that user to start it in.
int RunSpooler(const SpoolerContext& context, SpoolerValues& values);

}  // namespace zelto::spooler
