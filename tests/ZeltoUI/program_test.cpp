#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "temp_dir.h"
#include "tests/ZeltoUI/support/log_files.h"

// The real ZeltoUI program, copied into a scratch installation folder.
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = install.path() + "/";
        fs::copy_file(ZELTOUI_PROGRAM, folder + "ZeltoUI");
    }

    std::vector<std::string> Environment() const {
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + install.path()};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        return env;
    }

    // Runs ZeltoUI with one argument; its exit code, or -2 when it had to be killed
    // after 30 seconds (it showed a window and waited for a user).
    int Run(const std::string& argument) {
        auto started = platform::Spawn({folder + "ZeltoUI", argument}, {install.path(), Environment()});
        if (started.pid < 0) return -3;
        return AwaitExit(started.pid);
    }

    static int AwaitExit(int pid) {
        for (int i = 0; i < 300; ++i) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        platform::WaitForExit(pid);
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

// Stopped by its service manager (cupsd restarting, the session ending), an open
// Print-to-Fax dialog ends as a close by the user would.
TEST_F(ProgramTest, EndRequestsFromOutsideCloseTheDialogAndDeleteThePdf) {
    for (int sig : {SIGTERM, SIGHUP}) {
        const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        std::string pdf = folder + "ZeltoSpooler_01052024-090307-00" + std::to_string(sig) + ".pdf";
        WriteAll(pdf, "%PDF-1.4\n");
        std::string ready = folder + "ready-" + name;
        auto env = Environment();
        env.push_back("ZELTO_DIALOG_READY=" + ready);
        auto started = platform::Spawn({folder + "ZeltoUI", "-fromspooler -pages 1 \"" + pdf + "\" \"Invoice\""},
                                       {install.path(), env});
        ASSERT_GT(started.pid, 0) << started.error;
        bool up = false;
        for (int i = 0; i < 300 && !up; ++i) {
            up = fs::exists(ready);
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!up) kill(started.pid, SIGKILL);
        ASSERT_TRUE(up) << "the dialog never came up";
        EXPECT_TRUE(fs::exists(pdf)) << "the open dialog keeps its document";

        ASSERT_EQ(kill(started.pid, sig), 0);
        EXPECT_EQ(AwaitExit(started.pid), 0);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_NE(ReadLogs(install.path()).find("Ended by " + name + ": no submission was under way"),
                  std::string::npos);
    }
}

}  // namespace
