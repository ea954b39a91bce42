#include <chrono>
#include <thread>

#include "ZeltoSpooler/spooler.h"
#include "platform/system.h"

// Started by the printer's backend for each job while the job is still printing. It
// reads no arguments.
int main() {
    SpoolerValues values;
    SpoolerContext context{platform::ProgramFolder(),
                           platform::DataRoot(),
                           platform::SystemPrintQueue(),
                           platform::SystemSessions(),
                           platform::SystemStarter(),
                           platform::SystemClock(),
                           g_logFile,
                           [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    return RunSpooler(context, values);
}
