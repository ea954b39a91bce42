#pragma once

#include "platform/clock.h"

// A clock that stands still until a test moves it.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(platform::LocalTime t = {2024, 1, 5, 9, 3, 7, 0}) : now_(t) {}
    platform::LocalTime Now() const override { return now_; }
    void Set(const platform::LocalTime& t) { now_ = t; }

private:
    platform::LocalTime now_;
};
