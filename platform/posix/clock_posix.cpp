/*
 * Takes one reading of the system's real-time clock per call and breaks it down in local time, so
 * seconds and milliseconds belong to the same instant.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <ctime>

namespace platform {
namespace {

class PosixClock final : public Clock {
public:
    LocalTime Now() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        LocalTime t;
        // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        t.second = tm.tm_sec;
        t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return t;
    }
};

}  // namespace

Clock& SystemClock() {
    static PosixClock clock;
    return clock;
}

}  // namespace platform
