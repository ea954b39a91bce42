#include <gtest/gtest.h>

#include "ZeltoUI/print_to_fax/command_line.h"

namespace zelto::ui {
namespace {

struct ModeCase {
    const char* line;
    Mode mode;
};

TEST(SelectMode, FirstTenCharactersOrExactConfig) {
    const ModeCase cases[] = {
        {"-configure", Mode::Settings},       {"-configure now", Mode::Settings},
        {"-configurex", Mode::Settings},      {"-config", Mode::Tray},
        {"-config ", Mode::PrintToFax},       {"-CONFIGURE", Mode::PrintToFax},
        {"-configuration", Mode::PrintToFax}, {"-CONFIG", Mode::PrintToFax},
        {"-conf", Mode::PrintToFax},          {"", Mode::PrintToFax},
        {" -configure", Mode::PrintToFax},    {"-fromspooler -pages 1 \"/x.pdf\" \"Doc\"", Mode::PrintToFax},
    };
    for (const auto& c : cases) EXPECT_EQ(SelectMode(c.line), c.mode) << '"' << c.line << '"';
}

TEST(JoinArguments, ArgumentsAfterTheProgramJoinedWithSingleBlanks) {
    const char* none[] = {"ZeltoUI"};
    EXPECT_EQ(JoinArguments(1, none), "");
    const char* one[] = {"ZeltoUI", "-fromspooler -pages 3 \"/a b.pdf\" \"Doc\""};
    EXPECT_EQ(JoinArguments(2, one), "-fromspooler -pages 3 \"/a b.pdf\" \"Doc\"");
    const char* split[] = {"ZeltoUI", "-configure", "now"};
    EXPECT_EQ(JoinArguments(3, split), "-configure now");
    const char* trailing[] = {"ZeltoUI", "-config "};
    EXPECT_EQ(SelectMode(JoinArguments(2, trailing)), Mode::PrintToFax);
}

struct ParseCase {
    const char* name;
    const char* line;
    const char* pdf;
    const char* doc;
};

TEST(ParsePrintToFaxCommandLine, TakesPathAndDocumentName) {
    const ParseCase cases[] = {
        {"spooler line", "-fromspooler -pages 3 \"/var/lib/Zelto/Files/report.pdf\" \"Invoice 12.docx\"",
         "/var/lib/Zelto/Files/report.pdf", "Invoice 12.docx"},
        {"page count 0", "-fromspooler -pages 0 \"/f.pdf\" \"Doc\"", "/f.pdf", "Doc"},
        {"page count 12", "-fromspooler -pages 12 \"/f.pdf\" \"Doc\"", "/f.pdf", "Doc"},
        {"empty page count", "-fromspooler -pages  \"/f.pdf\" \"Doc\"", "/f.pdf", "Doc"},
        {"empty document name", "-fromspooler -pages 1 \"/f.pdf\" \"\"", "/f.pdf", ""},
        {"quote in the name cuts it", "-fromspooler -pages 1 \"/f.pdf\" \"My \"best\" doc\"", "/f.pdf", "My "},
        {"no second argument", "-fromspooler -pages 1 \"/f.pdf\"", "/f.pdf", ""},
        {"name without closing quote", "-fromspooler -pages 1 \"/f.pdf\" \"Doc", "/f.pdf", ""},
        {"path without closing quote", "-fromspooler -pages 1 \"/f.pdf", "", ""},
        {"-fromspooler anywhere", "-pages 2 \"/f.pdf\" \"Doc\" -fromspooler", "/f.pdf", "Doc"},
        {"no -fromspooler", "-pages 2 \"/f.pdf\" \"Doc\"", "", ""},
        {"no -pages", "-fromspooler \"/f.pdf\" \"Doc\"", "", ""},
        {"empty line", "", "", ""},
        {"case-sensitive marker", "-FROMSPOOLER -pages 1 \"/f.pdf\" \"Doc\"", "", ""},
        {"blanks kept in values", "-fromspooler -pages 1 \"/a b/c d.pdf\" \" x \"", "/a b/c d.pdf", " x "},
    };
    for (const auto& c : cases) {
        PrintToFaxArguments a = ParsePrintToFaxCommandLine(c.line);
        EXPECT_EQ(a.pdfPath, c.pdf) << c.name;
        EXPECT_EQ(a.docName, c.doc) << c.name;
    }
}

}  // namespace
}  // namespace zelto::ui
