// The texts of the history window's cells, the To field's pieces and the address book
// file kinds.

#include <gtest/gtest.h>

#include "ZeltoUI/history/history_text.h"

using namespace zelto;
using namespace zelto::ui;

namespace {

// Checks the text helpers behind the history window by plain calls, without a window or a file.
// The outcome and book name tests compare whole strings, while the two table tests run each input
// through the helper and print it on failure.
TEST(HistoryText, OutcomeNamesTheOutcomeAndKeepsTheDetailOnOneLine) {
    EXPECT_EQ(OutcomeText(SentOutcome::Accepted, "Fax ID 4711"), "Accepted: Fax ID 4711");
    EXPECT_EQ(OutcomeText(SentOutcome::Refused, "Insufficient credit"), "Refused: Insufficient credit");
    // Without a detail the colon is left out too.
    EXPECT_EQ(OutcomeText(SentOutcome::MayBeSent, ""), "May have been sent");
    // The carriage return and the line feed each turn into a space, hence the two spaces in the
    // result.
    EXPECT_EQ(OutcomeText(SentOutcome::Failed, "Could not connect\r\nto the service"),
              "Failed: Could not connect  to the service");
}

TEST(HistoryText, NumbersCarryTheirBookNamesWhateverTheirSpelling) {
    // Numbers match by their digits: "+61 7 3000 1234" is found as 61730001234. Entries 2 and 3
    // are the same number, and the earlier one gives the name.
    BookNames names({{1, "Smith Accountants", "+61 7 3000 1234"},
                     {2, "Reception", "61722222222"},
                     {3, "Second name for reception", "617-2222-2222"}});
    EXPECT_EQ(names.Describe({"61730001234", "61799999999", "61722222222"}),
              "61730001234 (Smith Accountants); 61799999999; 61722222222 (Reception)");
    EXPECT_EQ(names.NameOf("61799999999"), "");
    EXPECT_EQ(BookNames().Describe({"61730001234"}), "61730001234");
    EXPECT_EQ(names.Describe({}), "");
}

TEST(HistoryText, OnlyThePieceAfterTheLastSemicolonIsReplaced) {
    struct Case {
        const char* typed;
        const char* piece;
        const char* after;  // after choosing 61730001234
    };
    // For "61711111111; 617" the piece is "617" without its leading space, yet the replacement
    // keeps that space: "61711111111; 61730001234".
    for (const Case& c : {
             Case{"acc", "acc", "61730001234"},
             Case{"", "", "61730001234"},
             Case{"61711111111;acc", "acc", "61711111111;61730001234"},
             Case{"61711111111; 617", "617", "61711111111; 61730001234"},
             Case{"61711111111;61722222222;  Smith Acc", "Smith Acc", "61711111111;61722222222;  61730001234"},
             Case{"61711111111;", "", "61711111111;61730001234"},
         }) {
        EXPECT_EQ(TypedPiece(c.typed), c.piece) << c.typed;
        EXPECT_EQ(ReplaceTypedPiece(c.typed, "61730001234"), c.after) << c.typed;
    }
}

TEST(HistoryText, VCardByExtensionOrContent) {
    struct Case {
        const char* name;
        const char* content;
        bool vCard;
    };
    // A known extension decides, even against the content. Other names are judged by how the
    // content starts, after a byte order mark and blanks, in upper or lower case.
    for (const Case& c : {
             Case{"book.vcf", "", true},
             Case{"BOOK.VCF", "name,number", true},
             Case{"book.vcard", "", true},
             Case{"book.csv", "BEGIN:VCARD\r\n", false},  // the name says CSV: its parser tells what is wrong
             Case{"contacts", "BEGIN:VCARD\r\nVERSION:3.0\r\n", true},
             Case{"contacts.txt", "\xEF\xBB\xBF  begin:vcard\n", true},
             Case{"contacts.txt", "Name,Number\nSmith,617\n", false},
             Case{"contacts", "", false},
         }) {
        EXPECT_EQ(LooksLikeVCard(c.name, c.content), c.vCard) << c.name << " / " << c.content;
    }
}

}  // namespace
