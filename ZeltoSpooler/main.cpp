#include <chrono>
#include <thread>

#include "ZeltoSpooler/spooler.h"
#include "platform/folders.h"
#include "platform/system.h"

// Started by the printer's backend for each job while the job is still printing. It
// reads no arguments.
int main() {
    zelto::spooler::SpoolerValues values;
    zelto::spooler::SpoolerContext context{platform::ProgramFolder(),
                                           platform::SpoolFolder(),
                                           platform::SystemLogFolder(),
                                           platform::SystemPrintQueue(),
                                           platform::SystemSessions(),
                                           platform::SystemStarter(),
                                           platform::SystemClock(),
                                           zelto::g_logFile,
                                           [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    return zelto::spooler::RunSpooler(context, values);
}
