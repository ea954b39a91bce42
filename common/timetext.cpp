/*
 * Writes local times in the fixed layouts used for logs, file names and queries, reads a saved
 * time back, and adds seconds to a time. ReadSavedTime undoes the colon encoding of QueryTime, so
 * text from one can be read by the other. AddSeconds converts the date to a day number, calculates
 * in seconds and converts back; it is plain calendar arithmetic without time zones or clock
 * changes.
 */
#include "common/timetext.h"

#include <charconv>
#include <cstdio>

#include "common/text.h"

namespace zelto {

namespace {

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    // snprintf returns the length it wanted to write, which can exceed the buffer, so the result
    // is limited to the 63 characters that fit; an error gives an empty string.
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// The whole text must be a number, so "12a" fails. A minus sign is accepted, so callers must check
// the range themselves.
bool ToInt(std::string_view s, int& v) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, int m, int d) {
    // January and February count to the previous year, so the year starts in March and a leap day
    // is its last day. 2000-03-01 starts era 5 with doe 0, giving 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reverses DaysFromCivil: 11017 becomes 730485, which is era 5 with doe 0, and so day 1, month 3,
// year 2000.
void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The month must be 1 to 12, since it indexes the table.
int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// "H:MM", "H:MM:SS" (one or two digits each), as the day/month/year reading accepts.
bool ReadClock(std::string_view text, platform::LocalTime& t) {
    auto parts = SplitText(text, ":");
    // SplitText drops empty pieces, so without this check "12::30" would pass as two parts.
    if (text.empty() || text.front() == ':' || text.back() == ':' || text.find("::") != std::string_view::npos)
        return false;
    if (parts.size() < 2 || parts.size() > 3) return false;
    int v[3] = {0, 0, 0};
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].size() > 2 || !ToInt(parts[i], v[i])) return false;
    // Two characters may also be "-5", hence the tests below 0. `t` is changed only after all
    // parts have passed.
    if (v[0] < 0 || v[0] > 23 || v[1] < 0 || v[1] > 59 || v[2] < 0 || v[2] > 59) return false;
    t.hour = v[0];
    t.minute = v[1];
    t.second = v[2];
    return true;
}

}  // namespace

std::string LogDate(const platform::LocalTime& t) { return Format("%02d-%02d-%04d", t.month, t.day, t.year); }

std::string LogTime(const platform::LocalTime& t) { return Format("%02d:%02d:%02d", t.hour, t.minute, t.second); }

std::string Mmddyyyy(const platform::LocalTime& t) { return Format("%02d%02d%04d", t.month, t.day, t.year); }

std::string Yyyymmdd(const platform::LocalTime& t) { return Format("%04d%02d%02d", t.year, t.month, t.day); }

std::string FileStamp(const platform::LocalTime& t) {
    return Format("%02d%02d%04d-%02d%02d%02d-%03d", t.month, t.day, t.year, t.hour, t.minute, t.second, t.millisecond);
}

// %% prints one percent sign, so the colons come out encoded: 2024-03-05T07%3A08%3A09.
std::string QueryTime(const platform::LocalTime& t) {
    return Format("%04d-%02d-%02dT%02d%%3A%02d%%3A%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool ReadSavedTime(std::string_view saved, platform::LocalTime& out) {
    // Text this short, even a bare date such as 2024-03-05, is no failure: it gives 2000-01-01
    // 01:01:01.
    if (saved.size() <= 11) {
        out = platform::LocalTime{2000, 1, 1, 1, 1, 1, 0};
        return true;
    }
    std::string s = ReplaceAll(ReplaceAll(std::string(saved), "%3A", ":"), "T", " ");
    // Checked again because decoding shortens the text: twelve characters of "%3A" shrink to four,
    // and substr throws for a start past the end.
    if (s.size() < 12) return false;
    platform::LocalTime t;
    if (!ToInt(s.substr(0, 4), t.year) || !ToInt(s.substr(5, 2), t.month) || !ToInt(s.substr(8, 2), t.day))
        return false;
    // The month is tested before DaysInMonth uses it; this order must stay.
    if (t.year < 100 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
    if (!ReadClock(Trim(s.substr(11)), t)) return false;
    out = t;
    return true;
}

platform::LocalTime AddSeconds(const platform::LocalTime& t, long long seconds) {
    long long total =
        DaysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL + t.second + seconds;
    // Rounds down for times before 1970 too, so the rest is never negative: a total of -1 gives
    // day -1 and 86399 seconds, which is 23:59:59.
    long long days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    long long rest = total - days * 86400;
    platform::LocalTime r;
    CivilFromDays(days, r.year, r.month, r.day);
    r.hour = static_cast<int>(rest / 3600);
    r.minute = static_cast<int>(rest / 60 % 60);
    r.second = static_cast<int>(rest % 60);
    r.millisecond = t.millisecond;
    return r;
}

}  // namespace zelto
