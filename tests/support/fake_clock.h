#pragma once

#include "platform/clock.h"

// A clock that stands still until a test moves it.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(platform::LocalTime t = {2024, 1, 5, 9, 3, 7, 0}) : m_now(t) {}
    platform::LocalTime Now() const override { return m_now; }
    void Set(const platform::LocalTime& t) { m_now = t; }

private:
    platform::LocalTime m_now;
};
