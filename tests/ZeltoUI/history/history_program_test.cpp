// Real ZeltoUI processes: "-history" opens one history window per user; a second start
// brings it to the front, and the settings have a guard of their own.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "program_runs.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class HistoryProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = home.path() + "/run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    // `log` receives "open" when the window listens and "raise" when it was asked to
    // come to the front (the settings dialog writes the same to its own log).
    int Start(const std::string& argument, const std::string& log) {
        return runs.Start({ZELTOUI_PROGRAM, argument}, home.path(),
                          {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path(), "XDG_RUNTIME_DIR=" + runtime,
                           "ZELTO_HISTORY_READY=" + log, "ZELTO_SETTINGS_READY=" + log + ".settings"});
    }

    int Finish(int pid) { return runs.Finish(pid); }
    void Kill(int pid) { runs.Kill(pid); }
    static bool WaitForLine(const std::string& path, const std::string& text) {
        return ProgramRuns::WaitForLine(path, text);
    }

    TempDir home;
    std::string runtime;
    ProgramRuns runs;  // last: its processes end before the folders go
};

TEST_F(HistoryProgramTest, SecondHistoryRaisesTheOpenWindowAndSettingsOpenBeside) {
    std::string first = home.path() + "/first.log";
    int history = Start("-history", first);
    ASSERT_GT(history, 0);
    ASSERT_TRUE(WaitForLine(first, "open\n"));

    std::string second = home.path() + "/second.log";
    EXPECT_EQ(Finish(Start("-history", second)), 0);
    EXPECT_FALSE(fs::exists(second));  // it opened nothing of its own
    EXPECT_TRUE(WaitForLine(first, "raise\n"));

    // The settings are not held back by the open history window.
    std::string settings = home.path() + "/settings.log";
    int configure = Start("-configure", settings);
    ASSERT_GT(configure, 0);
    EXPECT_TRUE(WaitForLine(settings + ".settings", "open\n"));
    EXPECT_FALSE(fs::exists(settings));
    Kill(configure);

    // The guard dies with its process: the next run opens its own window.
    Kill(history);
    std::string next = home.path() + "/next.log";
    ASSERT_GT(Start("-history", next), 0);
    EXPECT_TRUE(WaitForLine(next, "open\n"));
    EXPECT_EQ(ReadAll(first), "open\nraise\n");
}

}  // namespace
