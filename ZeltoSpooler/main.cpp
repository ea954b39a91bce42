#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ZeltoSpooler/spooler.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace {

std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// Started by the printer's backend for each job while the job is still printing. It
// reads no arguments; the backend names the job and its authenticated user in the
// environment.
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
    context.handedOver = {Variable(zelto::spooler::kJobIdVariable), Variable(zelto::spooler::kJobUserVariable)};
#ifdef ZELTO_TEST_HOOKS
    // The demo and the print-capture test on machines without a session manager: the
    // client runs as the spooler itself. Release builds never do this.
    context.ownContextWithoutSessions = Variable("ZELTO_SPOOLER_OWN_CONTEXT") == "1";
#endif
    return zelto::spooler::RunSpooler(context, values);
}
