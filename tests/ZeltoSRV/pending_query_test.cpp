#include <gtest/gtest.h>

#include "ZeltoSRV/pending_query.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

TEST(ScanPendingAnswer, ReadsIdNumberAndPagesOfEveryFax) {
    const std::string answer =
        R"({"Success":true,"Response":[{"ID":57,"Number":"61711111111","NumberOfPages":0,"Date":"x"},)"
        R"({"ID":"58","Number":"61722222222","NumberOfPages":3,"Date":"x"},)"
        R"({"ID":59,"Number":"61733333333","NumberOfPages":10,"Date":"x"}]})";
    auto faxes = ScanPendingAnswer(answer);
    ASSERT_EQ(faxes.size(), 3u);
    EXPECT_EQ(faxes[0].id, "57");
    EXPECT_TRUE(faxes[0].zeroPage);
    // The identifier is kept as the answer wrote it, quotes included; the number loses them.
    EXPECT_EQ(faxes[1].id, "\"58\"");
    EXPECT_EQ(faxes[1].number, "61722222222");
    EXPECT_FALSE(faxes[1].zeroPage);
    // 10 pages start with "1": pages.
    EXPECT_EQ(faxes[2].id, "59");
    EXPECT_FALSE(faxes[2].zeroPage);
    EXPECT_EQ(faxes[2].number, "61733333333");
}

TEST(ScanPendingAnswer, MissingFieldsGiveEmptyValues) {
    struct Case {
        const char* answer;
        size_t count;
        const char* id;
        const char* number;
        bool zeroPage;
    } cases[] = {
        {"", 0, "", "", false},
        {"<html>500 Internal Server Error</html>", 0, "", "", false},
        // No comma after the identifier: empty identifier, and the scan stops.
        {R"({"ID":57})", 1, "", "", false},
        // No "Number": an empty number (which then matches every entry).
        {R"({"ID":57,"NumberOfPages":2,})", 1, "57", "", false},
        // The last value before "}" has no comma of its own: the next comma decides.
        {R"([{"ID":5,"Number":"6171","NumberOfPages":0}])", 1, "5", "6171", false},
        {R"([{"ID":5,"Number":"6171","NumberOfPages":0},{"ID":6,"Number":"6172","NumberOfPages":1}])", 2, "5", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto faxes = ScanPendingAnswer(c.answer);
        ASSERT_EQ(faxes.size(), c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(faxes[0].id, c.id);
        EXPECT_EQ(faxes[0].number, c.number);
        EXPECT_EQ(faxes[0].zeroPage, c.zeroPage);
    }
}

TEST(QueryWindow, SavedTimeMinusThreeHoursToNowPlusOneDay) {
    struct Case {
        const char* saved;
        platform::LocalTime now;
        const char* from;
        const char* to;
    } cases[] = {
        {"2024-05-01T09%3A05%3A00", {2024, 5, 1, 10, 0, 0}, "2024-05-01T06%3A05%3A00", "2024-05-02T10%3A00%3A00"},
        // Across midnight, the year and a leap day.
        {"2024-01-01T01%3A00%3A00", {2024, 12, 31, 23, 59, 59}, "2023-12-31T22%3A00%3A00", "2025-01-01T23%3A59%3A59"},
        {"2024-03-01T02%3A30%3A15", {2024, 2, 28, 8, 0, 0}, "2024-02-29T23%3A30%3A15", "2024-02-29T08%3A00%3A00"},
        // 11 characters or fewer: 1 January 2000, 01:01:01.
        {"", {2024, 1, 5, 9, 3, 7}, "1999-12-31T22%3A01%3A01", "2024-01-06T09%3A03%3A07"},
        {"2024-05-01T", {2024, 1, 5, 9, 3, 7}, "1999-12-31T22%3A01%3A01", "2024-01-06T09%3A03%3A07"},
        // Plain colons read the same; a time without seconds too.
        {"2024-05-01T09:05:00", {2024, 1, 5, 9, 3, 7}, "2024-05-01T06%3A05%3A00", "2024-01-06T09%3A03%3A07"},
        {"2024-05-01T09%3A05", {2024, 1, 5, 9, 3, 7}, "2024-05-01T06%3A05%3A00", "2024-01-06T09%3A03%3A07"},
        // Texts that are no date open the window as wide as the short form does.
        {"2024-13-01T09%3A05%3A00", {2024, 1, 5, 9, 3, 7}, "1999-12-31T22%3A01%3A01", "2024-01-06T09%3A03%3A07"},
        {"2023-02-29T09%3A05%3A00", {2024, 1, 5, 9, 3, 7}, "1999-12-31T22%3A01%3A01", "2024-01-06T09%3A03%3A07"},
        {"2024-05-01T25%3A05%3A00", {2024, 1, 5, 9, 3, 7}, "1999-12-31T22%3A01%3A01", "2024-01-06T09%3A03%3A07"},
        {"yesterday at noon", {2024, 1, 5, 9, 3, 7}, "1999-12-31T22%3A01%3A01", "2024-01-06T09%3A03%3A07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        QueryWindow w = MakeQueryWindow(c.saved, c.now);
        EXPECT_EQ(w.dateFrom, c.from);
        EXPECT_EQ(w.dateTo, c.to);
    }
}

TEST(NumberMatches, LeadingZeroDroppedThenPlainSubstring) {
    struct Case {
        const char* entry;
        const char* pending;
        bool match;
    } cases[] = {
        {"0299998888", "0299998888", false},
        {"0299998888", "61299998888", false},
        {"0299998888", "299998888", true},
        {"0299998888", "99998888", true},
        {"0299998888", "", true},
        {"61711111111,61722222222", "61722222222", true},
        {"61711111111", "61711111112", false},
        {"", "61711111111", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " / " + c.pending);
        EXPECT_EQ(NumberMatches(c.entry, c.pending), c.match);
    }
}

TEST(MaskToken, NoTraceOfTheTokenRemains) {
    const std::string token = "ab&c+/=d";
    std::string url = "http://h/v1/ReceiveFax/7/Document?token=" + token + "&outputType=pdf&again=" + token;
    std::string masked = MaskToken(url, token);
    EXPECT_EQ(masked.find(token), std::string::npos);
    EXPECT_NE(masked.find("token=********&outputType=pdf"), std::string::npos);
    EXPECT_EQ(MaskToken("no token here", ""), "no token here");
}

TEST(ExtractDocument, TextUpToTheBraceWithoutQuotes) {
    std::string doc;
    EXPECT_TRUE(ExtractDocument(R"({"Success":true,"Response":"JVBERi0x"})", doc));
    EXPECT_EQ(doc, "JVBERi0x");
    EXPECT_TRUE(ExtractDocument(R"({"Response":null})", doc));
    EXPECT_EQ(doc, "null");
    EXPECT_TRUE(ExtractDocument(R"({"Response":"abc")", doc));
    EXPECT_EQ(doc, "");
    EXPECT_FALSE(ExtractDocument(R"({"Message":"no such fax"})", doc));
}

}  // namespace
