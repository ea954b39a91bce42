#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zelto {

// The time texts the programs write, all from local time.
std::string LogDate(const platform::LocalTime& t);    // MM-DD-YYYY
std::string LogTime(const platform::LocalTime& t);    // HH:MM:SS
std::string Mmddyyyy(const platform::LocalTime& t);   // 01052024
std::string Yyyymmdd(const platform::LocalTime& t);   // 20240105
std::string FileStamp(const platform::LocalTime& t);  // MMDDYYYY-HHMMSS-mmm
std::string QueryTime(const platform::LocalTime& t);  // 2024-05-01T09%3A05%3A00

// Reads a time as QueryTime writes it (plain ":" also accepted, seconds optional), as a
// Fax-to-Print entry stores it. Texts of 11 characters or fewer give 1 January 2000,
// 01:01:01. False when a longer text is not a date and time; `out` is then left alone.
bool ReadSavedTime(std::string_view saved, platform::LocalTime& out);

// Calendar arithmetic on local times (no time-zone shifts, as the stored texts carry none).
platform::LocalTime AddSeconds(const platform::LocalTime& t, long long seconds);

}  // namespace zelto
