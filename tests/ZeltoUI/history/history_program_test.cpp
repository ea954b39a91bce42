// Real ZeltoUI processes: "-history" opens one history window per user; a second start
// brings it to the front, and the settings have a guard of their own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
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
    void TearDown() override {
        for (int pid : running) {
            kill(pid, SIGKILL);
            platform::WaitForExit(pid);
        }
    }

    // `log` receives "open" when the window listens and "raise" when it was asked to
    // come to the front (the settings dialog writes the same to its own log).
    int Start(const std::string& argument, const std::string& log) {
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path(),
                                        "XDG_RUNTIME_DIR=" + runtime, "ZELTO_HISTORY_READY=" + log,
                                        "ZELTO_SETTINGS_READY=" + log + ".settings"};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        auto started = platform::Spawn({ZELTOUI_PROGRAM, argument}, {home.path(), env});
        if (started.pid > 0) running.push_back(started.pid);
        return started.pid;
    }

    // The exit code of a started process, or -2 when it is still running after 30 s.
    int Finish(int pid) {
        for (int i = 0; i < 300; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -2;
    }

    void Kill(int pid) {
        kill(pid, SIGKILL);
        platform::WaitForExit(pid);
        std::erase(running, pid);
    }

    // Waits up to 30 s for `text` to appear in the file at `path`.
    static bool WaitForLine(const std::string& path, const std::string& text) {
        for (int i = 0; i < 300; ++i) {
            if (fs::exists(path) && ReadAll(path).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    TempDir home;
    std::string runtime;
    std::vector<int> running;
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
