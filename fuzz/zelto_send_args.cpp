// zelto-send's command line. Runs with a program folder that holds no Settings.ini, so
// that no token is found and nothing is ever sent.
#include <sstream>

#include "ZeltoUI/send/zelto_send.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto args = fuzz::SplitAtNul(fuzz::AsText(data, size));
    if (args.size() == 1 && args[0].empty()) args.clear();
    // A settings file named by the input could hold a token and send a fax.
    for (const auto& a : args)
        if (a == "--settings") return 0;

    bool help = false;
    for (const auto& a : args) help = help || a == "--help" || a == "-h";

    std::ostringstream out, err;
    int code = zelto::ui::RunZeltoSend(args, fuzz::ScratchFolder::Path(), out, err, false);
    if (help) {
        FUZZ_CHECK(code == zelto::ui::kSendAccepted && out.str().find("Usage:") != std::string::npos);
    } else {
        // Without a token every run stops at the checks or at the command line.
        FUZZ_CHECK(code == zelto::ui::kSendUsage || code == zelto::ui::kSendCheckFailed);
        FUZZ_CHECK(!err.str().empty());
        if (code == zelto::ui::kSendUsage) FUZZ_CHECK(err.str().find("Usage:") != std::string::npos);
    }
    return 0;
}
