// zelto-send's command line. Runs with a program folder that holds no Settings.ini, so
// that no token is found and nothing is ever sent.
#include <cstdlib>
#include <sstream>

#include "ZeltoUI/send/zelto_send.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto args = fuzz::SplitAtNul(fuzz::AsText(data, size));
    if (args.size() == 1 && args[0].empty()) args.clear();
    // A settings file named by the input could hold a token and send a fax.
    for (const auto& a : args)
        if (a == "--settings") return 0;

    // Every per-user folder below the scratch folder: no user's own settings (and token) are read.
    static const bool isolated = setenv("ZELTO_DATA_ROOT", fuzz::ScratchFolder::Path().c_str(), 1) == 0;
    FUZZ_CHECK(isolated);

    bool info = false;
    for (const auto& a : args) info = info || a == "--help" || a == "-h" || a == "--version";

    std::istringstream in;
    std::ostringstream out, err;
    int code = zelto::ui::RunZeltoSend(args, fuzz::ScratchFolder::Path(), in, out, err, false);
    if (code == zelto::ui::kSendAccepted) {
        // Only the information options end well without a token.
        FUZZ_CHECK(info && !out.str().empty());
    } else {
        // Without a token every run stops at the checks or at the command line.
        FUZZ_CHECK(code == zelto::ui::kSendUsage || code == zelto::ui::kSendCheckFailed);
        FUZZ_CHECK(!err.str().empty());
        if (code == zelto::ui::kSendUsage) FUZZ_CHECK(err.str().find("zelto-send --help") != std::string::npos);
    }
    return 0;
}
