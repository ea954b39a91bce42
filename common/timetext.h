#pragma once

#include <string>

#include "platform/clock.h"

namespace zelto {

// The time texts the programs write, all from local time.
std::string LogDate(const platform::LocalTime& t);    // MM-DD-YYYY
std::string LogTime(const platform::LocalTime& t);    // HH:MM:SS
std::string Mmddyyyy(const platform::LocalTime& t);   // 01052024
std::string Yyyymmdd(const platform::LocalTime& t);   // 20240105
std::string FileStamp(const platform::LocalTime& t);  // MMDDYYYY-HHMMSS-mmm
std::string QueryTime(const platform::LocalTime& t);  // 2024-05-01T09%3A05%3A00

}  // namespace zelto
