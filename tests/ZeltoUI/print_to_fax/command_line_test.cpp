/*
 * Checks how the program's arguments become a mode, and how a spooler line becomes a PDF path, a
 * document name and a page count. JoinArguments makes one line of the arguments, and SelectMode
 * and the parser both work on such a line. Most checks are tables of lines and expected values
 * that touch no disk. PrintToFaxDocument adds a step to the parsing, taking a missing name from a
 * file beside the PDF, so its test works in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ZeltoUI/print_to_fax/command_line.h"
#include "temp_dir.h"

namespace zelto::ui {
namespace {

struct ModeCase {
    const char* line;
    Mode mode;
};

TEST(SelectMode, FirstTenCharactersOrExactConfigOrExactHistory) {
    // "-configure" is ten characters long and only has to begin the line: "-configurex" passes,
    // while "-configuration" already differs at its tenth character. "-config" and "-history" must
    // be the whole line, so one blank behind them is enough to select PrintToFax.
    const ModeCase cases[] = {
        {"-configure", Mode::Settings},       {"-configure now", Mode::Settings},
        {"-configurex", Mode::Settings},      {"-config", Mode::Tray},
        {"-config ", Mode::PrintToFax},       {"-CONFIGURE", Mode::PrintToFax},
        {"-configuration", Mode::PrintToFax}, {"-CONFIG", Mode::PrintToFax},
        {"-conf", Mode::PrintToFax},          {"", Mode::PrintToFax},
        {" -configure", Mode::PrintToFax},    {"-fromspooler -pages 1 \"/x.pdf\" \"Doc\"", Mode::PrintToFax},
        {"-history", Mode::History},          {"-history ", Mode::PrintToFax},
        {"-HISTORY", Mode::PrintToFax},       {"-history now", Mode::PrintToFax},
        {"-hist", Mode::PrintToFax},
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
    // The blank inside the argument survives the joining, so the line is no longer exactly
    // "-config".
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
    // A value is the text between two double quotes. An unclosed name is dropped while the path
    // before it stays, but an unclosed path leaves both empty. Both markers have to be on the
    // line, though -fromspooler may stand behind the values.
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

TEST(ParsePrintToFaxCommandLine, KeepsThePageCountForTheHistory) {
    // A count that is empty, negative, mixed with letters or too large for an int is kept as 0 and
    // does not stop the parsing. 99999999999 is above 2147483647, the largest 32-bit int.
    const std::pair<const char*, int> cases[] = {
        {"-fromspooler -pages 3 \"/f.pdf\" \"Doc\"", 3},           {"-fromspooler -pages 0 \"/f.pdf\" \"Doc\"", 0},
        {"-fromspooler -pages 120 \"/f.pdf\" \"D\"", 120},         {"-fromspooler -pages  \"/f.pdf\" \"Doc\"", 0},
        {"-fromspooler -pages 3x \"/f.pdf\" \"Doc\"", 0},          {"-fromspooler -pages -2 \"/f.pdf\" \"Doc\"", 0},
        {"-fromspooler -pages 99999999999 \"/f.pdf\" \"Doc\"", 0},
    };
    for (const auto& [line, pages] : cases) EXPECT_EQ(ParsePrintToFaxCommandLine(line).pages, pages) << line;
}

}  // namespace
// The spooler leaves the title beside the copy instead of on the command line, which
// every account may list.
TEST(PrintToFaxDocument, TheTitleComesFromTheCopysTitleFileWhichIsThenRemoved) {
    TempDir dir;
    const std::string pdf = dir / "ZeltoSpooler_07032024-140509-042.pdf";
    // The name is quoted but empty, and that is what sends PrintToFaxDocument to the title file.
    // The PDF itself is never created; only its path is used to find the title.
    const std::string line = "-fromspooler -pages 3 \"" + pdf + "\" \"\"";
    struct Case {
        const char* name;
        std::string title;  // written to the title file
        std::string expected;
    } cases[] = {
        {"plain", "Alice Salary Review 2027", "Alice Salary Review 2027"},
        {"cut before a double quote, as a quoted value", "Q3 \"draft\"", "Q3 "},
        {"bounded", std::string(kMaxDocumentName + 10, 'x'), std::string(kMaxDocumentName, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The title is written anew on each pass because the call below removes it.
        WriteAll(pdf + ".title", c.title);
        PrintToFaxArguments args = PrintToFaxDocument(line);
        EXPECT_EQ(args.pdfPath, pdf);
        EXPECT_EQ(args.docName, c.expected);
        EXPECT_FALSE(std::filesystem::exists(pdf + ".title"));
    }
    // No title file: no name. A name on the line wins and the file is left alone.
    EXPECT_EQ(PrintToFaxDocument(line).docName, "");
    WriteAll(pdf + ".title", "From the file");
    // The title file exists here, so the result shows which of the two names takes precedence.
    EXPECT_EQ(PrintToFaxDocument("-fromspooler -pages 3 \"" + pdf + "\" \"Invoice\"").docName, "Invoice");
    EXPECT_TRUE(std::filesystem::exists(pdf + ".title"));
    // A line without a document never looks for a file.
    EXPECT_EQ(PrintToFaxDocument("").docName, "");
}

}  // namespace zelto::ui
