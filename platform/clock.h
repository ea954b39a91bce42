#pragma once

namespace platform {

// A broken-down local time. Months and days are 1-based, as people write them.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Source of the local time, replaceable so that tests can fix the date.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
};

// The machine's local clock.
Clock& SystemClock();

}  // namespace platform
