/*
 * Checks the text and time helpers by comparing their results with fixed texts, mostly through
 * tables of cases. The time tests use given LocalTime values instead of the clock, so the results
 * do not depend on when they run. QueryTime also serves to compare times in the tests of
 * ReadSavedTime and AddSeconds, so a mistake in it shows up there as well.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timetext.h"

using namespace zelto;

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitText, DropsEmptyPiecesAndDefaultsToComma) {
    struct Case {
        const char* text;
        const char* sep;
        Pieces expected;
    };
    // Dropping empty pieces moves later ones forward: "1|tok|6171||1|t|" gives five pieces, with
    // "1" at index 3. Callers cannot rely on fixed positions when a field may be empty. An empty
    // separator means a comma.
    const Case cases[] = {
        {"1|dG9r|6171|Office Laser|1|2024|", "|", {"1", "dG9r", "6171", "Office Laser", "1", "2024"}},
        {"1|tok|6171||1|t|", "|", {"1", "tok", "6171", "1", "t"}},
        {"a,b,,c,", "", {"a", "b", "c"}},
        {"", "|", {}},
        {"|||", "|", {}},
        {"a--b----c", "--", {"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, c.sep), c.expected) << c.text;
}

TEST(TimeTexts, FormatTheLocalTimeWithZeroPadding) {
    platform::LocalTime t{2024, 1, 5, 9, 3, 7, 45};
    EXPECT_EQ(LogDate(t), "01-05-2024");
    EXPECT_EQ(LogTime(t), "09:03:07");
    EXPECT_EQ(Mmddyyyy(t), "01052024");
    EXPECT_EQ(Yyyymmdd(t), "20240105");
    EXPECT_EQ(FileStamp(t), "01052024-090307-045");
    EXPECT_EQ(QueryTime(platform::LocalTime{2024, 5, 1, 9, 5, 0, 0}), "2024-05-01T09%3A05%3A00");
    // Milliseconds are cut off, not rounded: 58.999 seconds stay 58, so the time does not slip
    // into the next year. The colons appear as %3A, ready for a URL.
    EXPECT_EQ(QueryTime(platform::LocalTime{2024, 12, 31, 23, 59, 58, 999}), "2024-12-31T23%3A59%3A58");
}

TEST(Trim, BlanksByDefaultOtherCharactersWhenTold) {
    struct Case {
        const char* text;
        std::string_view chars;
        const char* expected;
    } cases[] = {
        {" \t key = v \t", kBlanks, "key = v"},
        {"\r\n value\r\n", kBlanks, "\r\n value\r\n"},
        {"\r\n\v\f value \t\r\n", kWhiteSpace, "value"},
        {" \t ", kBlanks, ""},
        {"", kWhiteSpace, ""},
        {"a", kBlanks, "a"},
    };
    // kBlanks leaves line ends alone, so a text that begins with one keeps even the blank behind
    // it. kWhiteSpace takes them off too.
    for (const auto& c : cases) EXPECT_EQ(Trim(c.text, c.chars), c.expected) << c.text;
    EXPECT_EQ(Trim("  x  "), "x");
}

TEST(MaskToken, NoTraceOfTheTokenRemains) {
    const std::string token = "ab&c+/=d";
    std::string url = "http://h/v1/ReceiveFax/7/Document?token=" + token + "&outputType=pdf&again=" + token;
    std::string masked = MaskToken(url, token);
    EXPECT_EQ(masked.find(token), std::string::npos);
    EXPECT_NE(masked.find("token=********&outputType=pdf"), std::string::npos);
    // An empty token would match at every position, so the text has to come back unchanged.
    EXPECT_EQ(MaskToken("no token here", ""), "no token here");
}

TEST(EscapeControls, LoggedValuesCannotStartALine) {
    struct Case {
        // A std::string because one case holds a zero byte, at which a plain C string would end.
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 letters readable.
        std::string in;
        const char* out;
    } cases[] = {{"57", "57"},
                 {"5\r\n2024-01-05 ERROR forged", "5\\x0D\\x0A2024-01-05 ERROR forged"},
                 {std::string("a\0b", 3), "a\\x00b"},
                 {"tab\tdel\x7F", "tab\\x09del\\x7F"},
                 {"caf\xC3\xA9", "caf\xC3\xA9"}};
    for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out);
}

TEST(MaskToken, EncodedTokenIsMaskedToo) { EXPECT_EQ(MaskToken("u?token=a%20b%26c&x", "a b&c"), "u?token=********&x"); }

TEST(ReadSavedTime, InverseOfQueryTime) {
    platform::LocalTime t;
    ASSERT_TRUE(ReadSavedTime("2024-02-29T23%3A30%3A15", t));
    EXPECT_EQ(QueryTime(t), "2024-02-29T23%3A30%3A15");
    // A text that is too short counts as success and gives a fixed default time.
    ASSERT_TRUE(ReadSavedTime("short", t));
    EXPECT_EQ(QueryTime(t), "2000-01-01T01%3A01%3A01");
    platform::LocalTime kept{2024, 1, 5, 9, 3, 7, 0};
    // February 30 does not exist: the call fails and must leave the caller's value untouched.
    EXPECT_FALSE(ReadSavedTime("2024-02-30T23%3A30%3A15", kept));
    EXPECT_EQ(QueryTime(kept), "2024-01-05T09%3A03%3A07");
}

TEST(AddSeconds, CrossesDaysMonthsYearsBothWays) {
    struct Case {
        platform::LocalTime from;
        long long seconds;
        const char* expected;
    } cases[] = {
        {{2024, 12, 31, 23, 59, 59, 0}, 1, "2025-01-01T00%3A00%3A00"},
        {{2024, 3, 1, 0, 0, 0, 0}, -1, "2024-02-29T23%3A59%3A59"},
        {{2023, 3, 1, 2, 0, 0, 0}, -3 * 3600, "2023-02-28T23%3A00%3A00"},
        {{2000, 1, 1, 1, 1, 1, 0}, 0, "2000-01-01T01%3A01%3A01"},
    };
    // Three hours back from 02:00 on March 1 gives 23:00 on February 28 in 2023, whereas 2024 has
    // a February 29 to land on.
    for (const auto& c : cases) EXPECT_EQ(QueryTime(AddSeconds(c.from, c.seconds)), c.expected) << c.expected;
}

}  // namespace
