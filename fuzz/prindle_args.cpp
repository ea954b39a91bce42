// Prindle's command line, as ZeltoSRV writes it and as anyone may give it.
#include "printer/Prindle/prindle_args.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto args = fuzz::SplitAtNul(fuzz::AsText(data, size));

    zelto::printer::PrindleArgs parsed;
    std::string error;
    if (zelto::printer::ParsePrindleArgs(args, parsed, error)) {
        FUZZ_CHECK(!parsed.file.empty() && !parsed.printer.empty());
        // The file goes to lp after "--", so even a name starting with "-" stays a file.
        auto lp = zelto::printer::LpCommand("/usr/bin/lp", parsed.printer, parsed.file);
        FUZZ_CHECK(lp.size() == 7 && lp[2] == parsed.printer && lp[5] == "--" && lp[6] == parsed.file);
    } else {
        FUZZ_CHECK(!error.empty());
    }

    // The first two pieces as the values ZeltoSRV quotes right after their options.
    if (args.size() >= 2 && !args[0].empty() && !args[1].empty()) {
        std::vector<std::string> written{"-f\"" + args[0] + "\"", "-p\"" + args[1] + "\""};
        zelto::printer::PrindleArgs back;
        FUZZ_CHECK(zelto::printer::ParsePrindleArgs(written, back, error));
        FUZZ_CHECK(back.file == args[0] && back.printer == args[1]);
    }
    return 0;
}
