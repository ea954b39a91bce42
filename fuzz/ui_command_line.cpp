// ZeltoUI's command line: the mode switch and the spooler's document line.
#include "ZeltoUI/print_to_fax/command_line.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line = fuzz::AsText(data, size);

    auto mode = zelto::ui::SelectMode(line);
    if (line.rfind("-configure", 0) == 0)
        FUZZ_CHECK(mode == zelto::ui::Mode::Settings);
    else if (line == "-config")
        FUZZ_CHECK(mode == zelto::ui::Mode::Tray);
    else if (line == "-history")
        FUZZ_CHECK(mode == zelto::ui::Mode::History);
    else
        FUZZ_CHECK(mode == zelto::ui::Mode::PrintToFax);

    auto args = zelto::ui::ParsePrintToFaxCommandLine(line);
    // Values are pieces of the line between quotes, never past its end.
    for (const std::string* value : {&args.pdfPath, &args.docName}) {
        FUZZ_CHECK(value->find('"') == std::string::npos);
        FUZZ_CHECK(value->size() <= line.size());
        if (!value->empty()) FUZZ_CHECK(line.find("\"" + *value + "\"") != std::string_view::npos);
    }
    if (line.find("-fromspooler") == std::string_view::npos || line.find("-pages ") == std::string_view::npos)
        FUZZ_CHECK(args.pdfPath.empty() && args.docName.empty());

    // The same pieces as separate arguments, joined the way main() does.
    auto pieces = fuzz::SplitAtNul(line);
    std::vector<const char*> argv{"ZeltoUI"};
    for (const auto& p : pieces) argv.push_back(p.c_str());
    std::string joined = zelto::ui::JoinArguments(static_cast<int>(argv.size()), argv.data());
    size_t expected = pieces.size() - 1;
    for (const auto& p : pieces) expected += p.size();
    FUZZ_CHECK(joined.size() == expected);
    return 0;
}
