#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ZeltoSpooler/spooler.h"
#include "fake_clock.h"
#include "fake_print_queue.h"
#include "fake_sessions.h"
#include "platform/system.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::spooler;

namespace fs = std::filesystem;

namespace {

// An installation folder with the spooler in its place and a captured job waiting.
class SpoolerRun : public ::testing::Test {
protected:
    SpoolerRun() {
        fs::create_directories(install + "Xtra/Prerequisite/kbgs/kbbin/bin");
        WriteAll(install + "Xtra/SampleOut.pdf", "%PDF-1.4 report\n");
        WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=2\n");
        fs::create_directories(data + "ZeltoSpooler");
        log.SetClock(clock);
        clock.Set({2024, 7, 3, 14, 5, 9, 42});
        // As root the copy can go to another account; otherwise only to our own.
        aliceUid = geteuid() == 0 ? 65534 : getuid();
        aliceGid = geteuid() == 0 ? 65534 : getgid();
        sessions.AddAccount("alice", aliceUid, aliceGid);
        sessions.AddDesktop("2", aliceUid);
        queue.SetJobs({MakeJob(7, "alice", "Report*1", 3)});
    }

    int Run() {
        SpoolerContext context{install + "Xtra/Prerequisite/kbgs/kbbin/bin/",
                               data + "spool/",
                               data + "ZeltoSpooler/LOG/",
                               queue,
                               sessions,
                               starter,
                               clock,
                               log,
                               [this](int ms) { slept.push_back(ms); }};
        return RunSpooler(context, values);
    }

    TempDir dir;
    std::string install = dir.path() + "/install/";
    std::string data = dir.path() + "/data/";
    std::string copy = data + "spool/alice/ZeltoSpooler_07032024-140509-042.pdf";
    unsigned aliceUid = 0, aliceGid = 0;
    FakeClock clock;
    FakePrintQueue queue;
    FakeSessionSource sessions;
    FakeProgramStarter starter;
    CLogFile log;
    SpoolerValues values;
    std::vector<int> slept;
};

TEST_F(SpoolerRun, CapturesTheJobAndStartsTheClientInThePrintersSession) {
    EXPECT_EQ(Run(), 0);

    ASSERT_EQ(starter.calls.size(), 1u);
    const auto& call = starter.calls[0];
    EXPECT_TRUE(call.asUser);
    EXPECT_EQ(call.account.name, "alice");
    EXPECT_EQ(call.argv,
              (std::vector<std::string>{install + "ZeltoUI", "-fromspooler -pages 3 \"" + copy + "\" \"Report1\""}));
    EXPECT_EQ(call.options.workingFolder, install);
    EXPECT_EQ(slept, std::vector<int>{1000});
    EXPECT_EQ(values.g_strDebug, "2");
    EXPECT_EQ(values.g_strDocument, "Report1");

    EXPECT_EQ(ReadAll(copy), "%PDF-1.4 report\n");
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, aliceUid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The copy's folder is the printing user's alone: nobody else can even list it.
    ASSERT_EQ(lstat((data + "spool/alice").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, aliceUid);
    EXPECT_TRUE(fs::exists(install + "Xtra/SampleOut.pdf"));

    std::string logText = ReadAll(data + "ZeltoSpooler/LOG/Zelto-spool_20240703.log");
    EXPECT_NE(logText.find("\tSpool\tGetSpoolInfo\tPrinted File username :alice\r\n"), std::string::npos) << logText;
    EXPECT_NE(logText.find("\tSpool\tGetSpoolInfo\tJob ID :7\r\n"), std::string::npos) << logText;
}

TEST_F(SpoolerRun, TheUsersServiceManagerStartsTheClientInAUnitNamedAfterTheJob) {
    sessions.managerFolders[aliceUid] = "/run/user/" + std::to_string(aliceUid);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(starter.calls.size(), 1u);
    const auto& call = starter.calls[0];
    EXPECT_TRUE(call.waited);
    EXPECT_EQ(call.account.name, "alice");
    ASSERT_GE(call.argv.size(), 3u);
    EXPECT_EQ(call.argv[0], "/usr/bin/systemd-run");
    EXPECT_EQ(call.argv[2].rfind("--unit=zelto-print-to-fax-job7-", 0), 0u) << call.argv[2];
    EXPECT_EQ(std::vector<std::string>(call.argv.end() - 2, call.argv.end()),
              (std::vector<std::string>{install + "ZeltoUI", "-fromspooler -pages 3 \"" + copy + "\" \"Report1\""}));
    EXPECT_EQ(slept, std::vector<int>{1000});
}

TEST_F(SpoolerRun, WithoutASessionNothingIsStartedButTheCopyIsKept) {
    sessions.sessions.clear();
    EXPECT_EQ(Run(), kExitNoSession);
    EXPECT_TRUE(starter.calls.empty());
    EXPECT_TRUE(slept.empty());
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(SpoolerRun, WithoutJobOrSessionManagerTheClientStillGetsTheCopy) {
    queue.SetUnreachable();
    sessions.available = false;
    WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=1\n");
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_FALSE(starter.calls[0].asUser);
    // The client runs as this process, so the copy lies in this process's own folder.
    const std::string own = data + "spool/" + platform::CurrentUserName() + "/ZeltoSpooler_07032024-140509-042.pdf";
    EXPECT_EQ(starter.calls[0].argv[1], "-fromspooler -pages  \"" + own + "\" \"\"");
    EXPECT_EQ(values.g_strDebug, "1");
    // Nobody to give it to: it stays private to the spooler.
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SpoolerRun, AJobOfNoLocalAccountOrOnlyAnotherUsersConsoleReachesNobody) {
    struct Case {
        const char* name;
        const char* jobUser;
        bool consoleOfBob;
    } cases[] = {{"unknown account", "mallory", false},
                 {"unknown account with a console", "mallory", true},
                 {"alice without a desktop, bob at the console", "alice", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSessionSource others;
        others.AddAccount("alice", aliceUid, aliceGid);
        others.AddAccount("bob", 4242, 4242);
        if (c.consoleOfBob) {
            others.AddDesktop("9", 4242);
            others.activeBySeat["seat0"] = "9";
        }
        FakeProgramStarter noStarts;
        queue.SetJobs({MakeJob(8, c.jobUser, "Doc", 1)});
        SpoolerContext context{install + "Xtra/Prerequisite/kbgs/kbbin/bin/",
                               data + "spool/",
                               data + "ZeltoSpooler/LOG/",
                               queue,
                               others,
                               noStarts,
                               clock,
                               log,
                               [](int) {}};
        EXPECT_EQ(RunSpooler(context, values), kExitNoSession);
        EXPECT_TRUE(noStarts.calls.empty());
        EXPECT_FALSE(fs::exists(data + "spool/bob"));
        EXPECT_FALSE(fs::exists(data + "spool/mallory"));
    }
}

TEST_F(SpoolerRun, AnExistingCopyFolderIsTakenOverAndALinkIsRefused) {
    fs::create_directories(data + "spool/alice");
    chmod((data + "spool/alice").c_str(), 0777);
    EXPECT_EQ(Run(), 0);
    struct stat st {};
    ASSERT_EQ(lstat((data + "spool/alice").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link planted under the user's name is never followed.
    fs::remove_all(data + "spool/alice");
    fs::create_directories(dir.path() + "/elsewhere");
    fs::create_directory_symlink(dir.path() + "/elsewhere", data + "spool/alice");
    clock.Set({2024, 7, 3, 14, 5, 10, 0});
    starter.calls.clear();
    EXPECT_EQ(Run(), kExitNoSession);
    EXPECT_TRUE(starter.calls.empty());
    EXPECT_TRUE(fs::is_empty(dir.path() + "/elsewhere"));
}

TEST_F(SpoolerRun, WithoutSettingsDebugIsZeroAndMissingDataFoldersAreMade) {
    fs::remove(install + "Settings.ini");
    fs::remove(data + "ZeltoSpooler");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(values.g_strDebug, "0");
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(data + "ZeltoSpooler/LOG"));
}

TEST_F(SpoolerRun, AFailedStartStillEndsNormally) {
    starter.failWith = "Cannot start";
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(slept, std::vector<int>{1000});
}

}  // namespace
