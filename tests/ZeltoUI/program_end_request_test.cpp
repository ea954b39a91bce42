// The real ZeltoUI program in Print-to-Fax mode, stopped from outside.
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

namespace {

namespace fs = std::filesystem;

// Its exit code, or -2 when it had to be killed after 30 seconds.
int AwaitExit(int pid) {
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    platform::WaitForExit(pid);
    return -2;
}

// Stopped by its service manager (the session ending, the unit stopped) or left by its
// session, an open Print-to-Fax dialog ends as a close by the user would.
TEST(ProgramEndRequest, AnOpenDialogClosesDeletesItsPdfAndLogsWhy) {
    TempDir install;
    const std::string folder = install.path() + "/";
    fs::copy_file(ZELTOUI_PROGRAM, folder + "ZeltoUI");
    for (int sig : {SIGTERM, SIGHUP}) {
        const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        std::string pdf = folder + "ZeltoSpooler_01052024-090307-00" + std::to_string(sig) + ".pdf";
        WriteAll(pdf, "%PDF-1.4\n");
        std::string ready = folder + "ready-" + name;
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + install.path(),
                                        "ZELTO_DIALOG_READY=" + ready};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        auto started =
            platform::Spawn({folder + "ZeltoUI", "-fromspooler -pages 1 \"" + pdf + "\" \"Invoice\""}, {folder, env});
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
