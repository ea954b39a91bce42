#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/process.h"
#include "program_runs.h"
#include "temp_dir.h"

// Two real ZeltoUI processes and the one-settings-run-per-user guard.
namespace {

namespace fs = std::filesystem;

class SettingsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = install.path() + "/";
        fs::copy_file(ZELTOUI_PROGRAM, folder + "ZeltoUI");
        runtime = install.path() + "/run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    // `log` receives "open" when the process's settings dialog listens and "raise" when
    // it was asked to come to the front.
    int Start(const std::string& argument, const std::string& log) {
        return runs.Start({folder + "ZeltoUI", argument}, install.path(),
                          {"QT_QPA_PLATFORM=offscreen", "HOME=" + install.path(), "XDG_RUNTIME_DIR=" + runtime,
                           "ZELTO_SETTINGS_READY=" + log});
    }

    int Finish(int pid) { return runs.Finish(pid); }
    void Kill(int pid) { runs.Kill(pid); }
    static bool WaitForLine(const std::string& path, const std::string& text) {
        return ProgramRuns::WaitForLine(path, text);
    }

    TempDir install;
    std::string folder;
    std::string runtime;
    ProgramRuns runs;  // last: its processes end before the folders go
};

TEST_F(SettingsProgramTest, SecondConfigureRaisesTheOpenDialogAndSecondConfigEndsSilently) {
    std::string first = install.path() + "/first.log";
    int settings = Start("-configure", first);
    ASSERT_GT(settings, 0);
    ASSERT_TRUE(WaitForLine(first, "open\n"));

    std::string second = install.path() + "/second.log";
    EXPECT_EQ(Finish(Start("-configure", second)), 0);
    EXPECT_FALSE(fs::exists(second));  // it opened nothing of its own
    EXPECT_TRUE(WaitForLine(first, "raise\n"));

    std::string tray = install.path() + "/tray.log";
    EXPECT_EQ(Finish(Start("-config", tray)), 0);
    EXPECT_FALSE(fs::exists(tray));
    EXPECT_EQ(ReadAll(first), "open\nraise\n");  // the tray run asked nobody to come forward

    // The guard dies with its process: the next run opens its own dialog.
    Kill(settings);
    std::string next = install.path() + "/next.log";
    ASSERT_GT(Start("-config", next), 0);
    EXPECT_TRUE(WaitForLine(next, "open\n"));
}

// The tray run at log-on: a user with settings of their own goes straight to the tray
// (here, offscreen, there is no notification area, so the run then ends); a user without
// them sees the settings dialog first.
TEST_F(SettingsProgramTest, TrayAtLogOnOpensTheSettingsOnlyWhileTheUserHasNone) {
    struct Case {
        const char* name;
        const char* ownSettings;  // nullptr: no file
        bool settingsFirst;
    };
    for (const Case& c : {Case{"no settings yet", nullptr, true}, Case{"saved settings", "[Settings]\nTRAY=1\n", false},
                          Case{"saved, empty file", "", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install.path() + "/.config");
        if (c.ownSettings) {
            fs::create_directories(install.path() + "/.config/zelto");
            fs::permissions(install.path() + "/.config/zelto", fs::perms::owner_all, fs::perm_options::replace);
            WriteAll(install.path() + "/.config/zelto/Settings.ini", c.ownSettings);
        }
        std::string log = install.path() + "/" + c.name + ".log";
        int tray = Start("-config", log);
        ASSERT_GT(tray, 0);
        if (c.settingsFirst) {
            EXPECT_TRUE(WaitForLine(log, "open\n"));
            Kill(tray);
        } else {
            EXPECT_EQ(Finish(tray), 0);
            EXPECT_FALSE(fs::exists(log));
        }
    }
}

}  // namespace
