#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "temp_dir.h"

// The real ZeltoUI program, copied into a scratch installation folder.
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = install.path() + "/";
        fs::copy_file(ZELTOUI_PROGRAM, folder + "ZeltoUI");
    }

    // Runs ZeltoUI with one argument; its exit code, or -2 when it had to be killed
    // after 30 seconds (it showed a window and waited for a user).
    int Run(const std::string& argument) {
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + install.path()};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        auto started = platform::Spawn({folder + "ZeltoUI", argument}, {install.path(), env});
        if (started.pid < 0) return -3;
        for (int i = 0; i < 300; ++i) {
            int status = 0;
            pid_t r = waitpid(started.pid, &status, WNOHANG);
            if (r == started.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(started.pid, SIGKILL);
        platform::WaitForExit(started.pid);
        return -2;
    }

    TempDir install;
    std::string folder;
};

TEST_F(ProgramTest, PrintToFaxSwitchedOffEndsWithCodeZeroAndDeletesThePdf) {
    WriteAll(folder + "Settings.ini", "[Settings]\r\nISPRINTTOFAX=0\r\n");
    std::string pdf = folder + "ZeltoSpooler_01052024-090307-000.pdf";
    WriteAll(pdf, "%PDF-1.4\n");
    EXPECT_EQ(Run("-fromspooler -pages 1 \"" + pdf + "\" \"Invoice\""), 0);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(fs::is_directory(folder + "LOG"));
}

}  // namespace
