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
        std::vector<platform::ProcessInfo> list = {{1, "systemd"}, {200, c.name}, {300, "Lazaron"}};
        EXPECT_EQ(IsProgramRunning(list, kWatchedProgram), c.running) << c.name;
    }
    EXPECT_FALSE(IsProgramRunning({}, kWatchedProgram));
}

}  // namespace
