// The line ZeltoSpooler hands to ZeltoUI, built from the print job's document name.
#include "ZeltoSpooler/capture.h"
#include "ZeltoUI/print_to_fax/command_line.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto pieces = fuzz::SplitAtNul(fuzz::AsText(data, size));
    while (pieces.size() < 3) pieces.emplace_back();
    const std::string& pages = pieces[0];
    const std::string& copyPath = pieces[1];
    const std::string& document = pieces[2];

    std::string line = zelto::spooler::ClientArguments(pages, copyPath, document);
    FUZZ_CHECK(zelto::ui::SelectMode(line) == zelto::ui::Mode::PrintToFax);

    auto args = zelto::ui::ParsePrintToFaxCommandLine(line);
    // Quotes cannot be escaped in this line, so only quote-free values come back whole.
    bool quoteFree = (pages + copyPath + document).find('"') == std::string::npos;
    if (quoteFree) {
        std::string expectedName;
        for (char c : document)
            if (c != '*') expectedName += c;
        FUZZ_CHECK(args.pdfPath == copyPath);
        FUZZ_CHECK(args.docName == expectedName);
    }
    return 0;
}
