#include "common/timetext.h"

#include <cstdio>

namespace zelto {

namespace {

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

std::string LogDate(const platform::LocalTime& t) { return Format("%02d-%02d-%04d", t.month, t.day, t.year); }

std::string LogTime(const platform::LocalTime& t) { return Format("%02d:%02d:%02d", t.hour, t.minute, t.second); }

std::string Mmddyyyy(const platform::LocalTime& t) { return Format("%02d%02d%04d", t.month, t.day, t.year); }

std::string Yyyymmdd(const platform::LocalTime& t) { return Format("%04d%02d%02d", t.year, t.month, t.day); }

std::string FileStamp(const platform::LocalTime& t) {
    return Format("%02d%02d%04d-%02d%02d%02d-%03d", t.month, t.day, t.year, t.hour, t.minute, t.second, t.millisecond);
}

std::string QueryTime(const platform::LocalTime& t) {
    return Format("%04d-%02d-%02dT%02d%%3A%02d%%3A%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace zelto
