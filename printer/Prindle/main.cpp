// Prindle: prints one PDF on one printer through CUPS and exits with lp's status. It
// ends with the program that started it.
//   Prindle -f"/path/fax.pdf" -p"Printer name"
// The printer may be named by its queue name or by its description.

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/process.h"
#include "platform/system.h"
#include "printer/Prindle/prindle_args.h"

namespace zelto::printer {
namespace {

// The queue for a printer name: the destination of that name, else the one whose
// description matches; the name itself when CUPS knows neither.
std::string ResolveQueue(const std::string& printer) {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::string queue;
    for (int i = 0; i < n && queue.empty(); ++i)
        if (zelto::EqualsIgnoreCase(dests[i].name, printer) && !dests[i].instance) queue = dests[i].name;
    for (int i = 0; i < n && queue.empty(); ++i) {
        const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options);
        if (info && printer == info) queue = dests[i].name;
    }
    cupsFreeDests(n, dests);
    return queue.empty() ? printer : queue;
}

}  // namespace
}  // namespace zelto::printer

int main(int argc, char** argv) {
    using namespace zelto::printer;
    // A job handed over after ZeltoSRV died could be printed twice: ZeltoSRV, started
    // again, has already decided from the print system whether this hand-off happened.
    if (!platform::EndWithParent()) {
        std::fprintf(stderr, "Prindle: the program that started it has ended\n");
        return 1;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    PrindleArgs parsed;
    std::string error;
    if (!ParsePrindleArgs(args, parsed, error)) {
        std::fprintf(stderr, "Prindle: %s\nusage: Prindle -f\"FILE.pdf\" -p\"PRINTER\"\n", error.c_str());
        return 2;
    }
    if (!platform::IsReadableFile(parsed.file)) {
        std::fprintf(stderr, "Prindle: cannot read %s\n", parsed.file.c_str());
        return 1;
    }
    const char* path = std::getenv("PATH");
    std::string lp = FindInPath("lp", path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    if (lp.empty()) {
        std::fprintf(stderr, "Prindle: lp not found\n");
        return 127;
    }
    // lp takes Prindle's place, so it too ends with ZeltoSRV and its status is Prindle's.
    error = platform::ReplaceProcess(LpCommand(lp, ResolveQueue(parsed.printer), parsed.file));
    std::fprintf(stderr, "Prindle: cannot run lp: %s\n", error.c_str());
    return 1;
}
