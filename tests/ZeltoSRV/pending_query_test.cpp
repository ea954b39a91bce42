/*
 * Checks two helpers that take plain values: one works out the time range of a query, the other
 * decides whether a list entry matches a pending number. The current time is passed in, so the
 * expected texts are fixed whatever the day.
 */
#include <gtest/gtest.h>

#include "ZeltoSRV/pending_query.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

TEST(QueryWindow, SavedTimeMinusThreeHoursToNowPlusOneDay) {
    struct Case {
        const char* saved;
        // Year, month, day, hour, minute, second.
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
        // The result has its colons written as %3A even where the saved text had plain ones, and
        // missing seconds come out as 00.
        EXPECT_EQ(w.dateFrom, c.from);
        EXPECT_EQ(w.dateTo, c.to);
    }
}

// The zero is dropped from the entry and not from the pending number: "0299998888" becomes
// "299998888", which contains "99998888" but not "0299998888". An entry may hold several numbers
// separated by commas, and a match anywhere in it counts. An empty pending number matches, being
// part of any text, while an empty entry does not contain a real number.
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

}  // namespace
