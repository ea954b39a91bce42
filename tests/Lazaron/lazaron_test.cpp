/*
 * Checks, on made-up process lists, that IsProgramRunning counts a process only when both its
 * exact name and its user id match.
 */
#include <gtest/gtest.h>

#include "Lazaron/watchdog.h"

using namespace zelto;
using namespace zelto::lazaron;

namespace {

TEST(LazaronCheck, OnlyTheExactProgramNameCounts) {
    struct Case {
        const char* name;
        bool running;
    } cases[] = {{"ZeltoSRV", true},      {"zeltosrv", false}, {"ZeltoSRV.exe", false},
                 {"ZeltoSRV-old", false}, {"ZeltoSR", false},  {"", false}};
    for (const auto& c : cases) {
        std::vector<platform::ProcessInfo> list = {{1, "systemd", 0}, {200, c.name, 1000}, {300, "Lazaron", 1000}};
        EXPECT_EQ(IsProgramRunning(list, kWatchedProgram, 1000), c.running) << c.name;
    }
    EXPECT_FALSE(IsProgramRunning({}, kWatchedProgram, 1000));
}

TEST(LazaronCheck, OnlyTheSameUsersProgramCounts) {
    std::vector<platform::ProcessInfo> others = {{200, "ZeltoSRV", 1001}, {201, "ZeltoSRV", 0}};
    EXPECT_FALSE(IsProgramRunning(others, kWatchedProgram, 1000));
    // One more process, of user 1000, turns the answer: the two before it were refused for their
    // user alone, user 0 included.
    others.push_back({202, "ZeltoSRV", 1000});
    EXPECT_TRUE(IsProgramRunning(others, kWatchedProgram, 1000));
}

}  // namespace
