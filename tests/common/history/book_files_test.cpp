/*
 * Checks how an address book is written and read as CSV and vCard text, and how names typed as
 * recipients become numbers. The round-trip tests write one constant list of difficult entries and
 * read it back, while the table tests feed hand-written text to the readers. A reader returns an
 * empty result for bad input and puts the reason in the string it gets by pointer, so a test
 * prints that string when a read fails unexpectedly. Entries are compared by name and number in
 * order, without their ids.
 */
#include <gtest/gtest.h>

#include "common/history/fax_history.h"

using namespace zelto;

namespace {

std::vector<std::string> Flat(const std::vector<BookEntry>& book) {
    std::vector<std::string> out;
    for (const auto& e : book) out.push_back(e.name + "|" + e.number);
    return out;
}

// One difficulty per entry for at least one format: separators, quotes, non-ASCII letters, a
// backslash, a line break inside a name, and a name too long for one vCard line. The last entry
// needs no escaping at all.
const std::vector<BookEntry> kAwkwardBook = {
    {0, "Smith, Jones & Partners", "+49 30 1000"},
    {0, "The \"Quoted\" Firm", "+49 30 2000"},
    {0, "Zürich Büro; Ärzte", "+41 44 3000"},
    {0, "Back\\slash", "030 4000"},
    {0, "Two\nLines", "030 5000"},
    {0, "Very long name that goes on and on beyond seventy-five octets: Ünïcödé Ελληνικά Кириллица", "030 6000"},
    {0, "Plain", "0306000000"},
};

}  // namespace

TEST(BookFiles, CsvRoundTripKeepsAwkwardNames) {
    std::string csv = BookToCsv(kAwkwardBook);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(csv.rfind("Name,Number\r\n", 0), 0u);
    // The comma forces quotes around the name, while the number has nothing to protect and stays
    // bare.
    EXPECT_NE(csv.find("\"Smith, Jones & Partners\",+49 30 1000\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\"The \"\"Quoted\"\" Firm\""), std::string::npos);
    std::string why;
    auto back = BookFromCsv(csv, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(Flat(*back), Flat(kAwkwardBook));
}

TEST(BookFiles, VCardRoundTripKeepsAwkwardNames) {
    std::string vcf = BookToVCard(kAwkwardBook);
    EXPECT_NE(vcf.find("FN:Smith\\, Jones & Partners\r\n"), std::string::npos);
    EXPECT_NE(vcf.find("FN:Zürich Büro\\; Ärzte\r\n"), std::string::npos);
    // The line break in the name must become a backslash and the letter n; a raw break would end
    // the property.
    EXPECT_NE(vcf.find("FN:Two\\nLines\r\n"), std::string::npos);
    EXPECT_NE(vcf.find("TEL;TYPE=fax:+49 30 1000\r\n"), std::string::npos);
    size_t start = 0;
    // Walks the text line by line and counts bytes, not characters, without the CRLF. The long
    // name with Greek and Cyrillic letters therefore has to be folded.
    while (start < vcf.size()) {
        size_t end = vcf.find("\r\n", start);
        // Has to stop the test: npos + 2 wraps round to 1, and the loop would start over without
        // end.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u) << vcf.substr(start, end - start);
        start = end + 2;
    }
    std::string why;
    auto back = BookFromVCard(vcf, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(Flat(*back), Flat(kAwkwardBook));
}

TEST(BookFiles, CsvReadsWhatOthersWrite) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    };
    // All of these must be read successfully. A header alone gives an empty book, not an error,
    // and a row holding just a comma counts as empty and is skipped.
    const std::vector<Case> cases = {
        {"BOM and LF", "\xEF\xBB\xBFName,Number\nAlice,030 1\n", {"Alice|030 1"}},
        {"no final line break", "Name,Number\r\nAlice,030 1", {"Alice|030 1"}},
        {"columns swapped, more columns", "Company,number,NAME\r\nX,030 1,Alice\r\n", {"Alice|030 1"}},
        {"quoted line break and comma", "Name,Number\r\n\"A,\r\nB\",\"1\"\r\n", {"A,\r\nB|1"}},
        {"empty lines skipped", "Name,Number\r\n\r\nAlice,1\r\n,\r\n", {"Alice|1"}},
        {"only the header", "Name,Number\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        auto book = BookFromCsv(c.text, &why);
        ASSERT_TRUE(book) << why;
        EXPECT_EQ(Flat(*book), c.expected);
    }
}

TEST(BookFiles, MalformedCsvSaysWhereAndWhy) {
    struct Case {
        std::string text;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"", "the file is empty"},
        {"Who,What\r\nA,1\r\n", "line 1: the first line must name the columns"},
        {"Name,Number\r\nA,1\r\n\"B,2\r\nC,3\r\n", "line 3: a quoted field is not closed"},
        {"Name,Number\r\n\"A\"x,1\r\n", "line 2: text after the closing quote"},
        {"Name,Number\r\nA,1\r\nB\r\n", "line 3: a name and a number are expected"},
        {"Name,Number\r\n\"multi\nline\",1\r\nC,\r\n", "line 4: the number is empty"},
        {"Name,Number\r\n,030 1\r\n", "line 2: the name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(BookFromCsv(c.text, &why));
        // Only the start of the message is compared, so the reader may add details after it.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
}

TEST(BookFiles, VCardReadsTheFormsOfEachVersion) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    };
    // A fax number displaces the other numbers of its card; without one, all numbers are taken,
    // each as its own entry. A folded line continues after the break and one space, so the two
    // halves of Müller join. From N, the parts Doe;John;Q;Dr.;Jr. are reordered to "Dr. John Q Doe
    // Jr.". The tel URI loses its scheme and its ext parameter.
    const std::vector<Case> cases = {
        {"2.1 bare FAX type preferred over voice",
         "BEGIN:VCARD\nVERSION:2.1\nN:Smith;Anna\nTEL;WORK;VOICE:030 1\nTEL;FAX;WORK:030 2\nEND:VCARD\n",
         {"Anna Smith|030 2"}},
        {"3.0 TYPE list, two fax numbers give two entries",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Office\r\nTEL;TYPE=work,fax:030 3\r\nTEL;type=FAX:030 4\r\n"
         "TEL;TYPE=cell:0170 1\r\nEND:VCARD\r\n",
         {"Office|030 3", "Office|030 4"}},
        {"4.0 quoted TYPE and tel URI",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lab\r\nTEL;VALUE=uri;TYPE=\"work,fax\":tel:+49-30-5;ext=2\r\nEND:VCARD\r\n",
         {"Lab|+49-30-5"}},
        {"no fax type: every number",
         "BEGIN:VCARD\nFN:Home\nTEL:030 6\nitem1.TEL:030 7\nEND:VCARD\n",
         {"Home|030 6", "Home|030 7"}},
        {"folded line and escapes",
         "BEGIN:VCARD\r\nFN:M\xC3\xBC\r\n ller\\, Hans\\; \\\\ Co\r\nTEL;TYPE=fax:030 8\r\nEND:VCARD\r\n",
         {"Müller, Hans; \\ Co|030 8"}},
        {"N when FN is missing, with prefix",
         "BEGIN:VCARD\nN:Doe;John;Q;Dr.;Jr.\nTEL;TYPE=FAX:030 9\nEND:VCARD\n",
         {"Dr. John Q Doe Jr.|030 9"}},
        {"card without a number is left out", "BEGIN:VCARD\nFN:Nobody\nEND:VCARD\n", {}},
        {"BOM, blank lines, lower-case begin", "\xEF\xBB\xBF\nbegin:vcard\nfn:x\ntel:1\nend:vcard\n\n", {"x|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        auto book = BookFromVCard(c.text, &why);
        ASSERT_TRUE(book) << why;
        EXPECT_EQ(Flat(*book), c.expected);
    }
}

TEST(BookFiles, MalformedVCardSaysWhereAndWhy) {
    struct Case {
        std::string text;
        std::string why;
    };
    // Faults of a whole card, such as a missing end or name, point to its BEGIN line; faults of a
    // single line point to that line.
    const std::vector<Case> cases = {
        {"", "no vCard in the file"},
        {"Name,Number\nA,1\n", "line 1: not a vCard line"},
        {"BEGIN:VCARD\nFN:A\nTEL:1\n", "line 1: the card begun here has no END:VCARD"},
        {"BEGIN:VCARD\nFN:A\nBEGIN:VCARD\n", "line 3: a card begins before the one of line 1 has ended"},
        {"BEGIN:VCARD\nFN:A\nEND:VCARD\nFN:B\n", "line 4: text outside BEGIN:VCARD and END:VCARD"},
        {"BEGIN:VCARD\nFN:A\nTEL:1\nnonsense\nEND:VCARD\n", "line 4: not a vCard line"},
        {"BEGIN:VCARD\nVERSION:3.0\nTEL:1\nEND:VCARD\n", "line 1: the card has a number but no name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(BookFromVCard(c.text, &why));
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
}

TEST(BookNames, ToTextNamesBecomeNumbers) {
    // The Twin pair differs in case and number, so the name is ambiguous. The Same pair differs
    // only in a plus sign and spacing of the number, so it counts as one.
    const std::vector<BookEntry> book = {
        {1, "Reception", "+49 30 1000000"}, {2, "Zürich Office", "+41 44 2000000"},
        {3, "Twin", "030 3000000"},         {4, "twin", "030 4000000"},
        {5, "Same", "030 5000000"},         {6, "SAME", "+030 5000 000"},
    };
    struct Case {
        std::string to;
        std::optional<std::string> resolved;
        std::string why;
    };
    // Text without names comes back unchanged, even with spaces or empty parts. Once a name is
    // replaced, the parts are trimmed and joined with a bare semicolon. Part of a name is not
    // enough.
    const std::vector<Case> cases = {
        {"reception", "+49 30 1000000", ""},
        {" RECEPTION ;+49 40 1234567", "+49 30 1000000;+49 40 1234567", ""},
        {"ZÜRICH office", "+41 44 2000000", ""},
        {"+49 40 1234567; 030 999", "+49 40 1234567; 030 999", ""},  // numbers stay for the number checks
        {"123;;", "123;;", ""},
        {"same", "030 5000000", ""},  // two entries, one number
        {"Recep", std::nullopt, "\"Recep\" is neither a fax number nor a name in the address book"},
        {"030 1;Nobody", std::nullopt, "\"Nobody\" is neither a fax number nor a name in the address book"},
        {"twin", std::nullopt, "\"twin\" names more than one entry of the address book (030 3000000, 030 4000000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string why;
        auto resolved = ResolveBookNames(c.to, book, &why);
        EXPECT_EQ(resolved, c.resolved);
        // Compared in full, so the reason must also stay empty on success.
        EXPECT_EQ(why, c.why);
    }
}
