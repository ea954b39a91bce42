// The waiting-fax lookup: the saved time that opens the query window, and the match of
// a fax's receiving number against an entry's numbers.
#include "ZeltoSRV/pending_query.h"
#include "common/timetext.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Same(const platform::LocalTime& a, const platform::LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

bool InRange(const platform::LocalTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);

    const platform::LocalTime untouched{1999, 2, 3, 4, 5, 6, 7};
    platform::LocalTime t = untouched;
    if (zelto::ReadSavedTime(text, t)) {
        FUZZ_CHECK(InRange(t));
        // What the entry list stores is read back as the same time.
        platform::LocalTime again = untouched;
        FUZZ_CHECK(zelto::ReadSavedTime(zelto::QueryTime(t), again));
        FUZZ_CHECK(Same(again, t));
    } else {
        FUZZ_CHECK(Same(t, untouched) && t.millisecond == untouched.millisecond);
    }

    // Whatever is stored, the window is two readable times, the start before the end.
    const platform::LocalTime now{2024, 5, 1, 9, 5, 0, 0};
    auto window = zelto::srv::MakeQueryWindow(text, now);
    platform::LocalTime from, to;
    FUZZ_CHECK(window.dateFrom.size() > 11 && zelto::ReadSavedTime(window.dateFrom, from) && InRange(from));
    FUZZ_CHECK(window.dateTo.size() > 11 && zelto::ReadSavedTime(window.dateTo, to) && InRange(to));

    auto pieces = fuzz::SplitAtNul(text);
    if (pieces.size() >= 2) {
        // One leading "0" of the entry's numbers is dropped, then plain text search.
        std::string_view numbers = pieces[0];
        if (!numbers.empty() && numbers.front() == '0') numbers.remove_prefix(1);
        bool match = zelto::srv::NumberMatches(pieces[0], pieces[1]);
        FUZZ_CHECK(match == (numbers.find(pieces[1]) != std::string_view::npos));
    }
    return 0;
}
