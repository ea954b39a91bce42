/*
 * Keeps the help text, the manual page and the command line of zelto-send in step with the tables
 * kSendOptionDocs and kSendExitDocs. The first test looks up every table entry in both texts; the
 * second runs the command once per option, with string streams for input and output.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "ZeltoUI/send/zelto_send.h"
#include "ZeltoUI/send/zelto_send_options.h"

namespace zelto::ui {
namespace {

// A roff page writes a literal minus as "\-", so "zelto-send" has to be searched for as
// "zelto\-send".
std::string RoffName(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(ZeltoSendOptions, HelpAndManualPageListTheSameOptionsAndStatuses) {
    std::string help = SendUsageText();
    std::string page = SendManualPage("1.2.3.4");
    EXPECT_EQ(page.rfind(".TH ZELTO\\-SEND 1 \"\" \"zelto 1.2.3.4\" \"User Commands\"\n", 0), 0u);
    EXPECT_NE(page.find(".SH NAME\nzelto\\-send \\- "), std::string::npos);
    for (int i = 0; i < kSendOptionDocCount; ++i) {
        const SendOptionDoc& o = kSendOptionDocs[i];
        // The line break before and the blank after this text in the search keep an option from
        // matching inside a longer name.
        std::string head = std::string("  --") + o.name + (o.value ? std::string(" ") + o.value : std::string());
        EXPECT_NE(help.find("\n" + head + " "), std::string::npos) << head;
        // .BI sets its arguments in bold and italic by turns and joins them without a gap, so the
        // blank before the value sits inside the quotes.
        std::string roffHead = o.value ? ".BI \\-\\-" + RoffName(o.name) + " \" " + o.value + "\"\n"
                                       : ".B \\-\\-" + RoffName(o.name) + "\n";
        EXPECT_NE(page.find(".TP\n" + roffHead), std::string::npos) << roffHead;
    }
    for (int i = 0; i < kSendExitDocCount; ++i) {
        EXPECT_NE(help.find("\n  " + std::to_string(kSendExitDocs[i].status) + "  "), std::string::npos);
        EXPECT_NE(page.find(".TP\n.B " + std::to_string(kSendExitDocs[i].status) + "\n"), std::string::npos);
    }
    // No line of running text may start like a roff request.
    std::istringstream lines(page);
    // Roff takes a leading apostrophe for a control character and would not print such a line as
    // text.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '\'') ADD_FAILURE() << line;
}

TEST(ZeltoSendOptions, EveryDocumentedOptionIsOneTheCommandLineTakes) {
    for (int i = 0; i < kSendOptionDocCount; ++i) {
        const SendOptionDoc& o = kSendOptionDocs[i];
        std::vector<std::string> args = {std::string("--") + o.name};
        // The "x" need not be a sensible value: the run may fail for other reasons, and only
        // complaints about the option itself count.
        if (o.value) args.push_back("x");
        std::istringstream in;
        std::ostringstream out, err;
        RunZeltoSend(args, "/nonexistent/", in, out, err, false);
        EXPECT_EQ(err.str().find("unknown option"), std::string::npos) << o.name << ": " << err.str();
        EXPECT_EQ(err.str().find("takes no value"), std::string::npos) << o.name << ": " << err.str();
        EXPECT_EQ(err.str().find("needs a value"), std::string::npos) << o.name << ": " << err.str();
    }
}

}  // namespace
}  // namespace zelto::ui
