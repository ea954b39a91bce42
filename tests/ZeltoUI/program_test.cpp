#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
    int Run(const std::string& argument, bool display = true) {
        std::vector<std::string> env = {"HOME=" + install.path()};
        if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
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
    // The log lies in the user's own state folder, private to the user.
    struct stat st {};
    ASSERT_EQ(stat((folder + ".local/state/zelto/LOG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(ProgramTest, WithoutADisplayThePdfIsDeletedAndOnlyPrintToFaxOffEndsWell) {
    struct Case {
        const char* settings;
        int exitCode;
    } cases[] = {{"[Settings]\nISPRINTTOFAX=0\n", 0}, {"[Settings]\nISPRINTTOFAX=1\n", 3}, {"", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        WriteAll(folder + "Settings.ini", c.settings);
        std::string pdf = folder + "ZeltoSpooler_01052024-090307-001.pdf";
        WriteAll(pdf, "%PDF-1.4\n");
        EXPECT_EQ(Run("-fromspooler -pages 1 \"" + pdf + "\" \"Invoice\"", false), c.exitCode);
        EXPECT_FALSE(fs::exists(pdf));
    }
    // The user's own setting wins over the machine-wide one.
    fs::create_directories(folder + ".config/zelto");
    WriteAll(folder + ".config/zelto/Settings.ini", "[Settings]\nISPRINTTOFAX=0\n");
    std::string pdf = folder + "ZeltoSpooler_01052024-090307-002.pdf";
    WriteAll(pdf, "%PDF-1.4\n");
    EXPECT_EQ(Run("-fromspooler -pages 1 \"" + pdf + "\" \"Invoice\"", false), 0);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_EQ(Run("-configure", false), 3);
}

}  // namespace
