#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ZeltoSpooler/session_launch.h"
#include "fake_sessions.h"
#include "launch_record.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::spooler;

namespace {

bool IsHex16(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "--unit=" + prefix + 16 hexadecimal digits + ".service"
bool IsUnitOption(const std::string& arg, const std::string& prefix) {
    // The length is compared first, and the conditions after it are skipped when it is wrong. That
    // keeps the positions used by compare and substr inside the string.
    const std::string head = "--unit=" + prefix, tail = ".service";
    return arg.size() == head.size() + 16 + tail.size() && arg.rfind(head, 0) == 0 &&
           arg.compare(arg.size() - tail.size(), tail.size(), tail) == 0 && IsHex16(arg.substr(head.size(), 16));
}

class SessionChoice : public ::testing::Test {
protected:
    SessionChoice() {
        sessions.AddAccount("alice", 1000);
        sessions.AddAccount("bob", 1001);
        sessions.AddAccount("gdm", 120);
    }
    // Clears the last result first, so that an id from an earlier search cannot satisfy a later
    // check. The return value is 0 for a match, -1 when the user has no suitable session, and
    // otherwise the error that ended the search.
    int Find(std::string_view user) {
        found = {};
        return FindUserSession(sessions, user, found);
    }

    FakeSessionSource sessions;
    platform::UserSession found;
};

// Bob's session is listed first, so finding alice's shows that the walk passes over other users'
// desktops. An unknown name and an empty one both end in -1 and match nothing.
TEST_F(SessionChoice, FindsTheUsersActiveDesktopWhateverTheLetterCase) {
    sessions.AddDesktop("c1", 1001);
    sessions.AddDesktop("c2", 1000);
    EXPECT_EQ(Find("ALICE"), 0);
    EXPECT_EQ(found.id, "c2");
    EXPECT_EQ(Find("Bob"), 0);
    EXPECT_EQ(found.id, "c1");
    EXPECT_EQ(Find("carol"), -1);
    EXPECT_EQ(Find(""), -1);
}

TEST_F(SessionChoice, SkipsSessionsThatShowNoDesktopOrAreClosing) {
    // Neither of the first two sessions may count for alice, one because it is not graphical and
    // the other because it is closing. The search succeeds once a real desktop is added, even
    // though that comes last and on another seat.
    sessions.AddDesktop("4", 1000, "").graphical = false;  // a remote shell
    auto& gone = sessions.AddDesktop("6", 1000);
    gone.active = false;
    gone.closing = true;  // logged off, still ending
    EXPECT_EQ(Find("alice"), -1);
    sessions.AddDesktop("5", 1000, "seat1");
    EXPECT_EQ(Find("alice"), 0);
    EXPECT_EQ(found.id, "5");
}

// Fast user switching: alice's desktop is logged on but bob's is in front of it.
TEST_F(SessionChoice, HerDesktopBehindAnotherUsersIsStillHers) {
    // Being inactive does not rule a desktop out, it just ranks it lower. In the second case the
    // active a9 comes after the inactive a0, so a search that stopped at the first session of hers
    // would return the wrong one.
    struct Case {
        const char* name;
        bool activeOfHersToo;  // an active desktop of hers on another seat, listed last
        const char* expected;
    } cases[] = {{"only the one behind", false, "a0"}, {"an active one wins", true, "a9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own source instead of using the fixture's, so that sessions of one
        // case do not carry over into the next.
        FakeSessionSource s;
        s.AddAccount("alice", 1000);
        s.AddAccount("bob", 1001);
        s.AddAccount("gdm", 120);
        s.AddDesktop("g1", 120).active = false;
        s.sessions.back().sessionClass = "greeter";  // a login screen is nobody's desktop
        s.AddDesktop("a0", 1000).active = false;     // alice at :0, switched away from
        s.AddDesktop("b1", 1001);                    // bob at :1, in front
        s.activeBySeat["seat0"] = "b1";
        if (c.activeOfHersToo) s.AddDesktop("a9", 1000, "seat1");

        TargetSession t = ChooseTargetSession(s, "alice");
        EXPECT_EQ(t.mode, LaunchMode::UserSession);
        EXPECT_EQ(t.session.id, c.expected);
        // Bob still gets his own, and the greeter stands in for nobody.
        EXPECT_EQ(ChooseTargetSession(s, "bob").session.id, "b1");
        EXPECT_EQ(ChooseTargetSession(s, "gdm").mode, LaunchMode::None);

        // The start goes to her desktop as her, not to bob's in front.
        FakeProgramStarter starter;
        // The two desktops carry different displays, so the environment handed to the starter
        // reveals which session was used: :0 for a0 and :9 for a9.
        s.desktopEnvironment["a0"] = {"DISPLAY=:0"};
        s.desktopEnvironment["a9"] = {"DISPLAY=:9"};
        EXPECT_TRUE(LaunchInSession(s, starter, "-fromspooler -pages 1 \"/f.pdf\" \"\"", "/opt/zelto/ZeltoUI",
                                    "/opt/zelto/", t));
        ASSERT_EQ(starter.calls.size(), 1u);
        EXPECT_EQ(starter.calls[0].account.name, "alice");
        ASSERT_TRUE(starter.calls[0].options.environment);
        EXPECT_EQ(starter.calls[0].options.environment->front(),
                  std::string("DISPLAY=:") + (c.activeOfHersToo ? "9" : "0"));
    }
}

// The walk reads sessions in the order they were added. Session 1 fails with 6 before alice's
// session 2 is reached, so 6 is returned although she has a desktop.
TEST_F(SessionChoice, AFailingQueryEndsTheWalkWithItsError) {
    sessions.AddDesktop("1", 1001);
    sessions.AddDesktop("2", 1000);
    sessions.readErrors["1"] = 6;
    EXPECT_EQ(Find("alice"), 6);
    sessions.readErrors.clear();
    // With the read error gone, the search for carol passes bob's and alice's sessions and then
    // meets a user id with no account, which ends it with 2. For a name found earlier in the list
    // this session would not matter.
    sessions.AddDesktop("9", 4444);  // no account behind it
    EXPECT_EQ(Find("carol"), 2);
    // A failure to list the sessions at all is passed on in the same way.
    sessions.listError = 13;
    EXPECT_EQ(Find("alice"), 13);
}

TEST_F(SessionChoice, FallsBackToTheConsoleThenToNothing) {
    // Bob's desktop is the one session and is also in front on seat0, which makes it the tempting
    // but wrong fallback for the other names.
    sessions.AddDesktop("7", 1001);
    sessions.activeBySeat["seat0"] = "7";

    // Bob's console never gets alice's job.
    TargetSession t = ChooseTargetSession(sessions, "alice");
    EXPECT_EQ(t.mode, LaunchMode::None);
    EXPECT_EQ(ChooseTargetSession(sessions, "").mode, LaunchMode::None);
    EXPECT_EQ(ChooseTargetSession(sessions, "mallory").mode, LaunchMode::None);

    // Bob himself is found by the ordinary search, so his mode is UserSession and not the console
    // fallback.
    t = ChooseTargetSession(sessions, "bob");
    EXPECT_EQ(t.mode, LaunchMode::UserSession);
    EXPECT_EQ(t.session.id, "7");

    sessions.activeBySeat.clear();
    EXPECT_EQ(ChooseTargetSession(sessions, "alice").mode, LaunchMode::None);

    // Without a session manager nothing says which desktop is hers: never this process's own.
    sessions.available = false;
    EXPECT_EQ(ChooseTargetSession(sessions, "alice").mode, LaunchMode::None);
    // A missing session manager has a result of its own, so callers can tell it from a user who
    // merely has no desktop.
    EXPECT_EQ(Find("bob"), kNoSessionManager);
}

TEST_F(SessionChoice, TheConsoleStandsInOnlyForTheJobsOwnUser) {
    // The walk fails on another session, so alice's own console is the fallback.
    sessions.AddDesktop("1", 1001);
    sessions.AddDesktop("8", 1000);
    // This error stops the search for either user before session 8 is looked at, which is what
    // makes the fallback come into play.
    sessions.readErrors["1"] = 6;
    sessions.activeBySeat["seat0"] = "8";
    // Session 8 is in front on seat0 and belongs to alice, so the console mode applies, again
    // regardless of letter case. Bob's search fails on the same error, but the console is not his,
    // so he gets None.
    TargetSession t = ChooseTargetSession(sessions, "Alice");
    EXPECT_EQ(t.mode, LaunchMode::ConsoleSession);
    EXPECT_EQ(t.session.id, "8");
    EXPECT_EQ(ChooseTargetSession(sessions, "bob").mode, LaunchMode::None);
}

// A relative name is joined to the folder with a single slash, whether or not the folder already
// ends in one.
TEST(ProgramPath, AbsoluteStaysRelativeJoinsTheWorkingFolder) {
    EXPECT_EQ(ResolveProgramPath("/opt/App/ZeltoUI", "/elsewhere"), "/opt/App/ZeltoUI");
    EXPECT_EQ(ResolveProgramPath("ZeltoUI", "/opt/App"), "/opt/App/ZeltoUI");
    EXPECT_EQ(ResolveProgramPath("ZeltoUI", "/opt/App/"), "/opt/App/ZeltoUI");
}

// Gives the launch tests one ordinary desktop and one login screen. No manager folder is set here,
// so the client is started directly unless a test adds one.
class Launch : public ::testing::Test {
protected:
    Launch() {
        sessions.AddAccount("alice", 1000, 1000);
        sessions.AddAccount("gdm", 120, 120);
        sessions.AddDesktop("2", 1000);
        sessions.desktopEnvironment["2"] = {"DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1000"};
        sessions.AddDesktop("g1", 120).sessionClass = "greeter";
    }
    bool Run(const TargetSession& target) {
        return LaunchInSession(sessions, starter, "-fromspooler -pages 1 \"/f.pdf\" \"Doc\"", "/opt/zelto/ZeltoUI",
                               "/opt/zelto/", target);
    }
    // A user session is handed over as read. For the console mode everything but the id is wiped,
    // so LaunchInSession can get the user only by reading the session itself. An unknown id is
    // allowed too: the result of the read is ignored here, which lets a test name a session that
    // has ended.
    TargetSession InSession(LaunchMode mode, const std::string& id) {
        TargetSession t;
        t.mode = mode;
        sessions.ReadSession(id, t.session);
        if (mode == LaunchMode::ConsoleSession) t.session = platform::UserSession{id, 0, {}, {}, false, false};
        return t;
    }

    FakeSessionSource sessions;
    FakeProgramStarter starter;
};

TEST_F(Launch, StartsTheClientAsTheSessionsUserWithItsDesktopEnvironment) {
    EXPECT_TRUE(Run(InSession(LaunchMode::UserSession, "2")));
    ASSERT_EQ(starter.calls.size(), 1u);
    const auto& call = starter.calls[0];
    EXPECT_TRUE(call.asUser);
    EXPECT_EQ(call.account.name, "alice");
    EXPECT_EQ(call.account.userId, 1000u);
    // The whole command line travels as one argument after the program path; it is not split at
    // its blanks.
    EXPECT_EQ(call.argv, (std::vector<std::string>{"/opt/zelto/ZeltoUI", "-fromspooler -pages 1 \"/f.pdf\" \"Doc\""}));
    EXPECT_EQ(call.options.workingFolder, "/opt/zelto/");
    ASSERT_TRUE(call.options.environment);
    // The first two entries are the session's own from the fixture. USER is added on top for the
    // account that the client runs as.
    EXPECT_EQ(*call.options.environment,
              (std::vector<std::string>{"DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1000", "USER=alice"}));
}

TEST_F(Launch, TheConsoleSessionIsReadBeforeTheStart) {
    // The target carries no user, so alice's name in the recorded call proves that the session was
    // looked up during the launch.
    EXPECT_TRUE(Run(InSession(LaunchMode::ConsoleSession, "2")));
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.calls[0].account.name, "alice");

    // A login screen in front: no user to start for.
    EXPECT_FALSE(Run(InSession(LaunchMode::ConsoleSession, "g1")));
    // A text console in front: no desktop to show the client on.
    sessions.AddDesktop("t1", 1000).graphical = false;
    EXPECT_FALSE(Run(InSession(LaunchMode::ConsoleSession, "t1")));
    // The console session ended meanwhile.
    EXPECT_FALSE(Run(InSession(LaunchMode::ConsoleSession, "gone")));
    // The count is still the one from the first launch, so none of the three refusals reached the
    // starter.
    EXPECT_EQ(starter.calls.size(), 1u);
}

// Test builds only (the demo): the spooler's own context.
TEST_F(Launch, TheOwnContextStartsTheClientAsThisProcess) {
    // No session is filled in, because this mode does not use one: there is no account to switch
    // to and no environment to replace.
    TargetSession own;
    own.mode = LaunchMode::OwnContext;
    EXPECT_TRUE(Run(own));
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_FALSE(starter.calls[0].asUser);
    EXPECT_FALSE(starter.calls[0].options.environment) << "keeps this process's environment";
    EXPECT_EQ(starter.calls[0].options.workingFolder, "/opt/zelto/");
}

TEST_F(Launch, TheClientIsNeverStartedAsRoot) {
    sessions.AddAccount("root", 0, 0);
    sessions.AddDesktop("r1", 0);
    // With a manager folder for user id 0 both ways of starting would be open. The empty call list
    // shows that root is turned away before either is tried.
    sessions.managerFolders[0] = "/run/user/0";
    EXPECT_FALSE(Run(InSession(LaunchMode::UserSession, "r1")));
    EXPECT_FALSE(Run(InSession(LaunchMode::ConsoleSession, "r1")));
    EXPECT_TRUE(starter.calls.empty());
}

TEST_F(Launch, FailuresEndQuietly) {
    starter.failWith = "Cannot start /opt/zelto/ZeltoUI: No such file or directory";
    EXPECT_FALSE(Run(InSession(LaunchMode::UserSession, "2")));
    // The failed attempt is recorded as a call, so the count is 1. The two launches below must
    // leave it there: one finds no account for the session's user, and the other has a target for
    // which no session was chosen.
    EXPECT_EQ(starter.calls.size(), 1u);

    starter.failWith.clear();
    sessions.accounts.clear();  // the user was removed meanwhile
    EXPECT_FALSE(Run(InSession(LaunchMode::UserSession, "2")));
    EXPECT_FALSE(Run(TargetSession{}));
    EXPECT_EQ(starter.calls.size(), 1u);
}

// Other characters in the job id become underscores one for one, so "7/../x y;$(z)" turns into
// "7_.._x_y___z_", and dots stay. The id is cut to 32 characters, as the 36-digit case shows,
// which leaves the unique part after it intact.
TEST(TransientUnit, NameIsUniquePerJobAndHoldsOnlyUnitNameCharacters) {
    struct Case {
        const char* job;
        const char* unique;
        const char* name;
    };
    const Case cases[] = {
        {"42", "0123456789abcdef", "zelto-print-to-fax-job42-0123456789abcdef.service"},
        {"", "ff", "zelto-print-to-fax-job-ff.service"},  // no job found in the queue
        {"7/../x y;$(z)", "a b", "zelto-print-to-fax-job7_.._x_y___z_-a_b.service"},
        {"123456789012345678901234567890123456", "1",
         "zelto-print-to-fax-job12345678901234567890123456789012-1.service"},
    };
    for (const auto& c : cases) EXPECT_EQ(TransientUnitName(c.job, c.unique), c.name) << c.job;

    // Two draws must differ, which keeps two starts for the same job from asking for the same unit
    // name.
    std::string a = RandomUnitPart(), b = RandomUnitPart();
    EXPECT_TRUE(IsHex16(a)) << a;
    EXPECT_NE(a, b);
    EXPECT_NE(TransientUnitName("42", a), TransientUnitName("42", b));
}

const platform::UserAccount kAlice{1000, 1000, "alice", "/home/alice", "/bin/bash"};

TEST(TransientUnit, TheClientGetsOnlyTheDesktopsDisplayVariables) {
    // The input is deliberately mixed: display variables out of order, others that have no place
    // in the unit, one value with a line break and one that is empty. No runtime folder is listed,
    // so that entry must come from the separate argument.
    std::vector<std::string> desktop = {"HOME=/home/alice",
                                        "PATH=/usr/bin",
                                        "WAYLAND_DISPLAY=wayland-0",
                                        "ZELTO_TOKEN_GUESS=secret",
                                        "DISPLAY=:0",
                                        "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1",
                                        "XDG_CURRENT_DESKTOP=bad\nvalue",
                                        "QT_QPA_PLATFORM=",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"};
    auto request = MakeTransientUnitRequest("9", "ab", kAlice, "/run/user/1000", desktop, {"/opt/zelto/ZeltoUI", "x"},
                                            "/opt/zelto/");
    EXPECT_EQ(request.unitName, "zelto-print-to-fax-job9-ab.service");
    EXPECT_EQ(request.account.name, "alice");
    EXPECT_EQ(request.runtimeFolder, "/run/user/1000");
    // In a fixed order; the runtime folder filled in, a value the manager would refuse and an empty one left out.
    EXPECT_EQ(request.environment,
              (std::vector<std::string>{
                  "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1",
                  "XDG_RUNTIME_DIR=/run/user/1000", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}));

    // When the desktop names its own runtime folder, that value wins over the argument. It must
    // also be the single entry of that name, or the client would get two conflicting ones.
    desktop.push_back("XDG_RUNTIME_DIR=/run/user/1000/custom");
    request = MakeTransientUnitRequest("9", "ab", kAlice, "/run/user/1000", desktop, {"p"}, "/");
    EXPECT_NE(
        std::find(request.environment.begin(), request.environment.end(), "XDG_RUNTIME_DIR=/run/user/1000/custom"),
        request.environment.end());
    EXPECT_EQ(std::count_if(request.environment.begin(), request.environment.end(),
                            [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; }),
              1);
}

// systemd-run expands variables in the command it is given, so each dollar sign is doubled: $HOME
// is passed as $$HOME and reaches the client as $HOME. The "--" ends the tool's options, so
// nothing after it can be read as one. The working folder loses its closing slash, and each
// variable for the client becomes a pair of -E and its value.
TEST(TransientUnit, ArgumentVectorKeepsTheCommandLineOneArgumentAndUnexpanded) {
    const std::string arguments =
        "-fromspooler -pages 3 \"/var/spool/zelto/alice/ZeltoSpooler_07032024-140509-042.pdf\" "
        "\"Q3 $HOME ${PATH} report; rm -rf ~\"";
    auto request = MakeTransientUnitRequest("42", "0123456789abcdef", kAlice, "/run/user/1000",
                                            {"DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1000"},
                                            {"/opt/zelto/ZeltoUI", arguments}, "/opt/zelto/");
    EXPECT_EQ(TransientUnitArgv(request, "/usr/bin/systemd-run"),
              (std::vector<std::string>{
                  "/usr/bin/systemd-run", "--user", "--unit=zelto-print-to-fax-job42-0123456789abcdef.service",
                  "--description=Zelto Print to Fax", "--service-type=exec", "--collect", "--quiet",
                  "--no-ask-password", "--working-directory=/opt/zelto", "-E", "DISPLAY=:0", "-E",
                  "XDG_RUNTIME_DIR=/run/user/1000", "--", "/opt/zelto/ZeltoUI",
                  "-fromspooler -pages 3 \"/var/spool/zelto/alice/"
                  "ZeltoSpooler_07032024-140509-042.pdf\" \"Q3 $$HOME $${PATH} report; rm -rf ~\""}));
    // This is the environment of systemd-run itself, not of the client. The tool needs the runtime
    // folder to reach the user's manager, while the display variables travel in the -E options
    // instead.
    EXPECT_EQ(TransientUnitToolEnvironment(request),
              (std::vector<std::string>{"HOME=/home/alice", "USER=alice", "LOGNAME=alice", "PATH=/usr/bin:/bin",
                                        "XDG_RUNTIME_DIR=/run/user/1000"}));
}

TEST_F(Launch, WithAServiceManagerTheClientBecomesATransientUnitOfTheUser) {
    // This entry is what opens the unit route: a folder is known for user id 1000, the user of
    // session 2.
    sessions.managerFolders[1000] = "/run/user/1000";
    ServiceManagerLaunch unit;
    unit.tool = "/usr/bin/systemd-run";
    unit.jobId = "42";
    EXPECT_TRUE(LaunchInSession(sessions, starter, "-fromspooler -pages 1 \"/f.pdf\" \"Doc\"", "/opt/zelto/ZeltoUI",
                                "/opt/zelto/", InSession(LaunchMode::UserSession, "2"), unit));
    ASSERT_EQ(starter.calls.size(), 1u) << "no direct start beside the unit";
    const auto& call = starter.calls[0];
    // The request is run to its end under a time limit, unlike a direct start, because its result
    // decides whether a direct start has to follow.
    EXPECT_TRUE(call.waited);
    EXPECT_TRUE(call.asUser);
    EXPECT_EQ(call.account.name, "alice");
    EXPECT_EQ(call.limitMs, unit.limitMs);
    ASSERT_GE(call.argv.size(), 4u);
    EXPECT_EQ(call.argv[0], "/usr/bin/systemd-run");
    // The unit name holds a random part, so its form is checked and not its exact text. It stands
    // at index 2, after the tool and --user; the size check above covers that access.
    EXPECT_TRUE(IsUnitOption(call.argv[2], "zelto-print-to-fax-job42-")) << call.argv[2];
    EXPECT_EQ(std::vector<std::string>(call.argv.end() - 3, call.argv.end()),
              (std::vector<std::string>{"--", "/opt/zelto/ZeltoUI", "-fromspooler -pages 1 \"/f.pdf\" \"Doc\""}));
    EXPECT_NE(std::find(call.argv.begin(), call.argv.end(), "DISPLAY=:0"), call.argv.end());
    ASSERT_TRUE(call.options.environment);
    EXPECT_NE(
        std::find(call.options.environment->begin(), call.options.environment->end(), "XDG_RUNTIME_DIR=/run/user/1000"),
        call.options.environment->end());

    // The console's session goes the same way.
    starter.calls.clear();
    // Run passes no ServiceManagerLaunch, so this also shows that the unit route is taken with the
    // default settings.
    EXPECT_TRUE(Run(InSession(LaunchMode::ConsoleSession, "2")));
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_TRUE(starter.calls[0].waited);

    // The test builds' own context starts it directly, as this process.
    starter.calls.clear();
    // The manager folder is still set, yet the own context must not use it, since a unit would run
    // under the user's manager and not as this process.
    TargetSession own;
    own.mode = LaunchMode::OwnContext;
    EXPECT_TRUE(Run(own));
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_FALSE(starter.calls[0].waited);
}

TEST_F(Launch, WhenTheManagerCannotStartItTheClientIsStartedDirectly) {
    sessions.managerFolders[1000] = "/run/user/1000";
    struct Case {
        const char* name;
        // The values say whether the tool was started, whether it ended in time, its exit code,
        // and an error text. A killed tool therefore reads as ended with -1, while one still
        // running reads as started but not ended.
        platform::RunResult ran;
        size_t calls;  // the unit request, then perhaps the direct start
    };
    const Case cases[] = {
        {"the tool refused", {true, true, 1, {}}, 2},
        {"the tool was killed", {true, true, -1, {}}, 2},
        {"the tool is missing", {false, false, -1, "Cannot start /usr/bin/systemd-run: No such file or directory"}, 2},
        // Still busy: the manager may yet start the client, so no second one.
        {"the tool has not answered", {true, false, -1, {}}, 1},
    };
    for (const auto& c : cases) {
        starter.calls.clear();
        starter.runResult = c.ran;
        // The launch counts as successful in all four cases. In the last one that rests on a
        // request still under way, because a second start could open the client twice for one job.
        EXPECT_TRUE(Run(InSession(LaunchMode::UserSession, "2"))) << c.name;
        ASSERT_EQ(starter.calls.size(), c.calls) << c.name;
        EXPECT_TRUE(starter.calls[0].waited) << c.name;
        if (c.calls == 2) {
            // The direct start must look just as it would without a manager: same user, same
            // arguments, and the desktop's full environment in place of the unit's selected
            // variables.
            const auto& direct = starter.calls[1];
            EXPECT_FALSE(direct.waited) << c.name;
            EXPECT_TRUE(direct.asUser) << c.name;
            EXPECT_EQ(direct.argv,
                      (std::vector<std::string>{"/opt/zelto/ZeltoUI", "-fromspooler -pages 1 \"/f.pdf\" \"Doc\""}));
            ASSERT_TRUE(direct.options.environment);
            EXPECT_EQ(*direct.options.environment,
                      (std::vector<std::string>{"DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1000", "USER=alice"}));
        }
    }

    // No manager for this user: straight to the direct start.
    sessions.managerFolders.clear();
    // The result of the last case, a tool without an answer, is still set in the fake. It has no
    // effect here, as no tool is run for a user without a manager.
    starter.calls.clear();
    EXPECT_TRUE(Run(InSession(LaunchMode::UserSession, "2")));
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_FALSE(starter.calls[0].waited);
}

// The real starter: the request is made as the user, and a tool that fails leaves the
// client to the direct start. A stand-in records how it was started.
TEST(TransientUnitStart, RunsTheToolAsTheUserAndFallsBackWhenItFails) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    passwd* pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    TempDir dir;
    // The programs run as another user, who must be able to reach the tools in this folder and
    // create the record files in it.
    chmod(dir.path().c_str(), 0777);
    const std::string failingTool = dir / "failing-tool";
    WriteAll(failingTool, "#!/bin/sh\nexit 1\n");
    chmod(failingTool.c_str(), 0755);
    // A copy of the recorder takes the tool's place. It writes down how it was called and starts
    // no client, so the client's record can come only from the later direct start.
    const std::string recordingTool = dir / "systemd-run";
    std::filesystem::copy_file(ZELTO_RECORD_LAUNCH, recordingTool);
    chmod(recordingTool.c_str(), 0755);
    const std::string toolRecord = dir / "launch-record.txt";  // written next to the stand-in
    const std::string clientRecord = dir / "client.txt";

    FakeSessionSource sessions;
    sessions.AddAccount("nobody", pw->pw_uid, pw->pw_gid);
    sessions.AddDesktop("5", pw->pw_uid);
    sessions.desktopEnvironment["5"] = {"DISPLAY=:3", "ZELTO_RECORD_FILE=" + clientRecord};
    sessions.managerFolders[pw->pw_uid] = "/run/user/" + std::to_string(pw->pw_uid);
    TargetSession target;
    target.mode = LaunchMode::UserSession;
    ASSERT_EQ(sessions.ReadSession("5", target.session), 0);
    const std::string arguments = "-fromspooler -pages 2 \"/f/a b.pdf\" \"Doc\"";
    // Polls for up to ten seconds, 200 times 50 ms. It is needed for the client alone, whose
    // direct start is not waited for.
    auto awaitRecord = [](const std::string& path) {
        for (int i = 0; i < 200; ++i) {
            if (auto r = ReadLaunchRecord(path)) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::optional<LaunchRecord>();
    };

    ServiceManagerLaunch unit;
    unit.tool = recordingTool;
    unit.jobId = "8";
    EXPECT_TRUE(
        LaunchInSession(sessions, platform::SystemStarter(), arguments, ZELTO_RECORD_LAUNCH, dir.path(), target, unit));
    auto tool = ReadLaunchRecord(toolRecord);  // waited for: already there
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Item("uid"), std::to_string(pw->pw_uid));
    ASSERT_GE(tool->args.size(), 3u);
    EXPECT_EQ(tool->args[1], "--user");
    // The client's program and its command line must close the tool's argument list, the latter
    // still as one argument with its blanks and quotes.
    EXPECT_EQ(std::vector<std::string>(tool->args.end() - 2, tool->args.end()),
              (std::vector<std::string>{ZELTO_RECORD_LAUNCH, arguments}));
    EXPECT_EQ(tool->Env("XDG_RUNTIME_DIR"), "/run/user/" + std::to_string(pw->pw_uid));
    EXPECT_EQ(tool->Env("USER"), "nobody");
    EXPECT_FALSE(tool->Env("ZELTO_RECORD_FILE")) << "the tool gets no desktop variables of its own";

    // The same launch again with a tool that ends with 1, which counts as a refusal, so the client
    // has to be started directly.
    unit.tool = failingTool;
    EXPECT_TRUE(
        LaunchInSession(sessions, platform::SystemStarter(), arguments, ZELTO_RECORD_LAUNCH, dir.path(), target, unit));
    auto client = awaitRecord(clientRecord);
    ASSERT_TRUE(client) << "the direct start follows the refusal";
    EXPECT_EQ(client->Item("uid"), std::to_string(pw->pw_uid));
    EXPECT_EQ(client->args, (std::vector<std::string>{ZELTO_RECORD_LAUNCH, arguments}));
    // The display comes from the session's environment, so the fallback still puts the client on
    // the user's desktop.
    EXPECT_EQ(client->Env("DISPLAY"), ":3");
}

}  // namespace
