/*
 * Runs the whole spooler against a temporary installation and checks where a captured print job
 * ends up: opened in the client for its user, kept for that user, or refused. The fixture sets a
 * default scene in which alice has a desktop and job 7 is hers; a test changes part of it and
 * calls Run(), which hands the fakes to RunSpooler. The outcome is read from the exit code, the
 * recorded starts and waits, the files in the spool folder and the log. Fakes and folders outlive
 * a run, so a test that runs twice must allow for what the first run left.
 */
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
    // LOG is left out on purpose, and the title Report*1 holds a character that the spooler drops.
    SpoolerRun() {
        fs::create_directories(install + "Xtra/Prerequisite/kbgs/kbbin/bin");
        WriteAll(install + "Xtra/SampleOut.pdf", "%PDF-1.4 report\n");
        WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=2\n");
        fs::create_directories(data + "ZeltoSpooler");
        log.SetClock(clock);
        // 3 July 2024, 14:05:09 and 42 milliseconds: this gives 07032024-140509-042 in the copy's
        // name and 20240703 in the log's.
        clock.Set({2024, 7, 3, 14, 5, 9, 42});
        // As root the copy can go to another account; otherwise only to our own.
        aliceUid = geteuid() == 0 ? 65534 : getuid();
        aliceGid = geteuid() == 0 ? 65534 : getgid();
        sessions.AddAccount("alice", aliceUid, aliceGid);
        sessions.AddDesktop("2", aliceUid);
        queue.SetJobs({MakeJob(7, "alice", "Report*1", 3)});
    }

    // Builds a fresh context on each call, so a change to handedOver or ownContext counts from the
    // next run on. Of the installation only the inner bin folder is passed; SampleOut.pdf,
    // Settings.ini and the client are expected in folders above it.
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
        context.handedOver = handedOver;
        context.ownContextWithoutSessions = ownContext;
        return RunSpooler(context, values);
    }
    std::string Log() const { return ReadAll(data + "ZeltoSpooler/LOG/Zelto-spool_20240703.log"); }

    // Members are initialized in the order of declaration, so dir must stay ahead of install and
    // data, data ahead of copy, and copy ahead of title.
    TempDir dir;
    std::string install = dir.path() + "/install/";
    std::string data = dir.path() + "/data/";
    std::string copy = data + "spool/alice/ZeltoSpooler_07032024-140509-042.pdf";
    std::string title = copy + ".title";
    // The job id and user as the print service passed them on, separate from the queue's own
    // record; tests make the two disagree.
    HandedOverJob handedOver{"7", "alice"};
    // Allows a start as this very process when there is no session manager. While it is false,
    // such a job is kept instead.
    bool ownContext = false;
    unsigned aliceUid = 0, aliceGid = 0;
    FakeClock clock;
    FakePrintQueue queue;
    FakeSessionSource sessions;
    FakeProgramStarter starter;
    CLogFile log;
    SpoolerValues values;
    // The milliseconds of each wait the spooler asked for. Run() records them instead of sleeping,
    // so the tests lose no time and can also check that no wait took place.
    std::vector<int> slept;
};

// The client's line as the spooler now writes it: the title is not on it.
std::string LineFor(const std::string& copy) { return "-fromspooler -pages 3 \"" + copy + "\" \"\""; }

TEST_F(SpoolerRun, CapturesTheJobAndStartsTheClientInThePrintersSession) {
    EXPECT_EQ(Run(), 0);

    ASSERT_EQ(starter.calls.size(), 1u);
    const auto& call = starter.calls[0];
    EXPECT_TRUE(call.asUser);
    EXPECT_EQ(call.account.name, "alice");
    // The client gets its whole option line as one argument, quotes included. The 3 is the page
    // count of the queue's job.
    EXPECT_EQ(call.argv, (std::vector<std::string>{install + "ZeltoUI", LineFor(copy)}));
    EXPECT_EQ(call.options.workingFolder, install);
    EXPECT_EQ(slept, std::vector<int>{1000});
    EXPECT_EQ(values.g_strDebug, "2");
    EXPECT_EQ(values.g_strDocument, "Report1");

    EXPECT_EQ(ReadAll(copy), "%PDF-1.4 report\n");
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, aliceUid);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so this also
    // proves that none of those is set.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The copy's folder is the printing user's alone: nobody else can even list it.
    ASSERT_EQ(lstat((data + "spool/alice").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, aliceUid);
    // The captured PDF is copied, not moved.
    EXPECT_TRUE(fs::exists(install + "Xtra/SampleOut.pdf"));
    // The title waits beside the copy, as private as the copy.
    EXPECT_EQ(ReadAll(title), "Report1");
    ASSERT_EQ(stat(title.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, aliceUid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::string logText = ReadAll(data + "ZeltoSpooler/LOG/Zelto-spool_20240703.log");
    EXPECT_NE(logText.find("\tSpool\tGetSpoolInfo\tPrinted File username :alice\r\n"), std::string::npos) << logText;
    EXPECT_NE(logText.find("\tSpool\tGetSpoolInfo\tJob ID :7\r\n"), std::string::npos) << logText;
}

TEST_F(SpoolerRun, TheUsersServiceManagerStartsTheClientInAUnitNamedAfterTheJob) {
    // Once the user's manager folder is known, the start goes through systemd-run instead of
    // directly to the client.
    sessions.managerFolders[aliceUid] = "/run/user/" + std::to_string(aliceUid);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(starter.calls.size(), 1u);
    const auto& call = starter.calls[0];
    EXPECT_TRUE(call.waited);
    EXPECT_EQ(call.account.name, "alice");
    // Guards the fixed indexes and the end() - 2 below.
    ASSERT_GE(call.argv.size(), 3u);
    EXPECT_EQ(call.argv[0], "/usr/bin/systemd-run");
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the unit name open.
    EXPECT_EQ(call.argv[2].rfind("--unit=zelto-print-to-fax-job7-", 0), 0u) << call.argv[2];
    EXPECT_EQ(std::vector<std::string>(call.argv.end() - 2, call.argv.end()),
              (std::vector<std::string>{install + "ZeltoUI", LineFor(copy)}));
    EXPECT_EQ(slept, std::vector<int>{1000});
}

// Fast user switching: alice printed just before bob switched in front of her desktop.
TEST_F(SpoolerRun, TheClientOpensOnHerDesktopBehindAnotherUsersOne) {
    // front() is alice's desktop from the fixture. It stays open but inactive while bob's session
    // 9 holds the seat, and the two DISPLAY values show whose environment the client received.
    sessions.sessions.front().active = false;
    sessions.AddAccount("bob", 4242, 4242);
    sessions.AddDesktop("9", 4242);
    sessions.activeBySeat["seat0"] = "9";
    sessions.desktopEnvironment["2"] = {"DISPLAY=:0"};
    sessions.desktopEnvironment["9"] = {"DISPLAY=:1"};
    EXPECT_EQ(Run(), kExitStarted);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.calls[0].account.name, "alice");
    // The environment is optional, so it must be present before the next line dereferences it.
    ASSERT_TRUE(starter.calls[0].options.environment);
    EXPECT_EQ(starter.calls[0].options.environment->front(), "DISPLAY=:0");
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(data + "spool/bob"));
}

TEST_F(SpoolerRun, WithoutASessionOfTheUserTheJobIsKeptForThemAndNothingIsCopied) {
    // With DEBUG at 0 the message checked at the end cannot stem from debug logging.
    WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=0\n");
    struct Case {
        const char* name;
        bool sessionManager;
    } cases[] = {{"logged off", true}, {"no session manager on the machine", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessions.sessions.clear();
        sessions.available = c.sessionManager;
        EXPECT_EQ(Run(), kExitKeepForUser);
        EXPECT_TRUE(starter.calls.empty()) << "nothing runs, least of all as this process";
        EXPECT_TRUE(slept.empty());
        EXPECT_FALSE(fs::exists(data + "spool/alice"));
        // The copy must not land in the folder of the account running the spooler either, which is
        // where it goes when ownContext is set.
        EXPECT_FALSE(fs::exists(data + "spool/" + platform::CurrentUserName()));
    }
    // Said whatever DEBUG is.
    EXPECT_NE(Log().find("\tSpool\tRunSpooler\tKept job 7 for alice: alice has no desktop session to open Print to "
                         "Fax in; it waits, held, until released\r\n"),
              std::string::npos)
        << Log();
}

TEST_F(SpoolerRun, TestBuildsMayStartTheClientAsThisProcessWithoutASessionManager) {
    // Without the queue there is neither a page count nor a title; the handed-over id and user are
    // all that is known of the job.
    queue.SetUnreachable();
    sessions.available = false;
    ownContext = true;
    WriteAll(install + "Settings.ini", "[Settings]\nDEBUG=1\n");
    EXPECT_EQ(Run(), kExitStarted);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_FALSE(starter.calls[0].asUser);
    // The client runs as this process, so the copy lies in this process's own folder.
    const std::string own = data + "spool/" + platform::CurrentUserName() + "/ZeltoSpooler_07032024-140509-042.pdf";
    // The page count is empty, which leaves two spaces before the quoted path.
    EXPECT_EQ(starter.calls[0].argv[1], "-fromspooler -pages  \"" + own + "\" \"\"");
    EXPECT_FALSE(fs::exists(own + ".title")) << "no title: the queue could not be read";
    EXPECT_EQ(values.g_strDebug, "1");
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// bob prints with "-o job-originating-user-name=alice": cupsd authenticated bob and
// hands the backend bob, while the job's record carries bob and then alice.
TEST_F(SpoolerRun, AJobWhoseUserIsInDoubtReachesNobodyAndTheLogSaysWhy) {
    // bob has an account and a desktop too, so a refusal cannot come from a missing session.
    sessions.AddAccount("bob", 4242, 4242);
    sessions.AddDesktop("9", 4242, "seat1");
    // handedOver is the print service's word, recordNames and recordId are the queue's. The
    // refusal names the handed-over job number where there is one, 9 in the third row, and
    // otherwise the record's, 7 in the last.
    struct Case {
        const char* name;
        HandedOverJob handedOver;
        std::vector<std::string> recordNames;
        int recordId;
        const char* why;
    } cases[] = {
        {"a claimed name after the server's",
         {"7", "bob"},
         {"bob", "alice"},
         7,
         "Refused job 7: the job names two users, bob and alice, so whose it is cannot be told"},
        {"the record names another user than the authenticated one",
         {"7", "bob"},
         {"alice"},
         7,
         "Refused job 7: the print service authenticated bob, but the job names alice"},
        {"another job is printing",
         {"9", "alice"},
         {"alice"},
         7,
         "Refused job 9: the queue prints job 7, not job 9 handed over by the print service"},
        {"names disagree without word from the backend",
         {"", ""},
         {"alice", "bob"},
         7,
         "Refused job 7: the job names two users, alice and bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MakeJob takes a single user name, so the full list is put in afterwards.
        auto job = MakeJob(c.recordId, c.recordNames.front(), "URGENT from IT", 1);
        job.userNames = c.recordNames;
        queue.SetJobs({job});
        handedOver = c.handedOver;
        EXPECT_EQ(Run(), kExitRefused);
        EXPECT_TRUE(starter.calls.empty());
        EXPECT_FALSE(fs::exists(data + "spool/alice"));
        EXPECT_FALSE(fs::exists(data + "spool/bob"));
        // The log grows from round to round, so each expected text has to differ from the others
        // to prove its own round.
        EXPECT_NE(Log().find(c.why), std::string::npos) << Log();
    }
}

TEST_F(SpoolerRun, TheAuthenticatedUserIsTheJobsUserEvenWhenTheQueueCannotBeRead) {
    queue.SetUnreachable();
    EXPECT_EQ(Run(), kExitStarted);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.calls[0].account.name, "alice");
    // The option keeps its place with an empty page count, so the line has the same shape as for a
    // readable queue.
    EXPECT_EQ(starter.calls[0].argv[1], "-fromspooler -pages  \"" + copy + "\" \"\"");
}

TEST_F(SpoolerRun, AJobOfNoLocalAccountOrOfRootReachesNobody) {
    // root gets an account and a desktop, so nothing but the rule against root can refuse that
    // job. mallory gets neither.
    sessions.AddAccount("root", 0, 0);
    sessions.AddDesktop("r", 0, "seat1");
    for (const char* user : {"mallory", "root"}) {
        SCOPED_TRACE(user);
        queue.SetJobs({MakeJob(8, user, "Doc", 1)});
        // Record and handed-over user agree here, so the job is not refused earlier for a user in
        // doubt.
        handedOver = {"8", user};
        EXPECT_EQ(Run(), kExitRefused);
        EXPECT_TRUE(starter.calls.empty());
        EXPECT_FALSE(fs::exists(data + "spool/" + user));
    }
    EXPECT_NE(Log().find("Refused job 8: mallory has no account on this machine"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Refused job 8: Print to Fax is never opened as root"), std::string::npos) << Log();
}

TEST_F(SpoolerRun, AnotherUsersConsoleNeverStandsInForTheJobsUser) {
    // Here alice has an account but no desktop, while bob's desktop is in front. Run() is tied to
    // the fixture's sessions, so the context is built by hand.
    FakeSessionSource others;
    others.AddAccount("alice", aliceUid, aliceGid);
    others.AddAccount("bob", 4242, 4242);
    others.AddDesktop("9", 4242);
    others.activeBySeat["seat0"] = "9";
    FakeProgramStarter noStarts;
    SpoolerContext context{install + "Xtra/Prerequisite/kbgs/kbbin/bin/",
                           data + "spool/",
                           data + "ZeltoSpooler/LOG/",
                           queue,
                           others,
                           noStarts,
                           clock,
                           log,
                           [](int) {}};
    context.handedOver = handedOver;
    EXPECT_EQ(RunSpooler(context, values), kExitKeepForUser);
    EXPECT_TRUE(noStarts.calls.empty());
    EXPECT_FALSE(fs::exists(data + "spool/bob"));
    EXPECT_FALSE(fs::exists(data + "spool/alice"));
}

TEST_F(SpoolerRun, AnExistingCopyFolderIsTakenOverAndALinkIsRefused) {
    fs::create_directories(data + "spool/alice");
    // Opens the folder to everybody, so the 0700 below must come from the spooler and not from how
    // the folder was made.
    chmod((data + "spool/alice").c_str(), 0777);
    EXPECT_EQ(Run(), 0);
    struct stat st {};
    ASSERT_EQ(lstat((data + "spool/alice").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link planted under the user's name is never followed.
    fs::remove_all(data + "spool/alice");
    fs::create_directories(dir.path() + "/elsewhere");
    fs::create_directory_symlink(dir.path() + "/elsewhere", data + "spool/alice");
    // A second later, so this run's copy would get a name of its own, ending in 140510-000.
    clock.Set({2024, 7, 3, 14, 5, 10, 0});
    // The start from the first run is still recorded and would fail the emptiness check below.
    starter.calls.clear();
    EXPECT_EQ(Run(), kExitRefused);
    EXPECT_TRUE(starter.calls.empty());
    // Had the link been followed, the copy or its title would lie here.
    EXPECT_TRUE(fs::is_empty(dir.path() + "/elsewhere"));
}

TEST_F(SpoolerRun, WithoutSettingsDebugIsZeroAndMissingDataFoldersAreMade) {
    fs::remove(install + "Settings.ini");
    fs::remove(data + "ZeltoSpooler");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(values.g_strDebug, "0");
    EXPECT_TRUE(fs::exists(copy));
    // A job was taken, yet LOG is absent: its parent folder was removed above, and GetSpoolInfo
    // makes LOG only inside an existing one.
    EXPECT_FALSE(fs::exists(data + "ZeltoSpooler/LOG"));
}

TEST_F(SpoolerRun, AFailedStartKeepsTheJobAndLeavesNoCopyBehind) {
    // Makes the starter report a failure. By then the copy and its title may already have been
    // written, so both must be cleared away again.
    starter.failWith = "Cannot start";
    EXPECT_EQ(Run(), kExitKeepForUser);
    // The one-second wait belongs to a successful start only.
    EXPECT_TRUE(slept.empty());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(title));
    EXPECT_NE(Log().find("Kept job 7 for alice: the Print-to-Fax dialog could not be started"), std::string::npos)
        << Log();
}

}  // namespace
