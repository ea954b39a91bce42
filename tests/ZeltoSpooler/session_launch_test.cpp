#include <gtest/gtest.h>

#include "ZeltoSpooler/session_launch.h"
#include "fake_sessions.h"

using namespace zelto;
using namespace zelto::spooler;

namespace {

class SessionChoice : public ::testing::Test {
protected:
    SessionChoice() {
        sessions.AddAccount("alice", 1000);
        sessions.AddAccount("bob", 1001);
        sessions.AddAccount("gdm", 120);
    }
    int Find(std::string_view user) {
        found = {};
        return FindUserSession(sessions, user, found);
    }

    FakeSessionSource sessions;
    platform::UserSession found;
};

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

TEST_F(SessionChoice, SkipsSessionsThatAreInactiveOrShowNoDesktop) {
    sessions.AddDesktop("3", 1000).active = false;         // another user's desktop is in front
    sessions.AddDesktop("4", 1000, "").graphical = false;  // a remote shell
    EXPECT_EQ(Find("alice"), -1);
    sessions.AddDesktop("5", 1000, "seat1");
    EXPECT_EQ(Find("alice"), 0);
    EXPECT_EQ(found.id, "5");
}

TEST_F(SessionChoice, AFailingQueryEndsTheWalkWithItsError) {
    sessions.AddDesktop("1", 1001);
    sessions.AddDesktop("2", 1000);
    sessions.readErrors["1"] = 6;
    EXPECT_EQ(Find("alice"), 6);
    sessions.readErrors.clear();
    sessions.AddDesktop("9", 4444);  // no account behind it
    EXPECT_EQ(Find("carol"), 2);
    sessions.listError = 13;
    EXPECT_EQ(Find("alice"), 13);
}

TEST_F(SessionChoice, FallsBackToTheConsoleThenToNothing) {
    sessions.AddDesktop("7", 1001);
    sessions.activeBySeat["seat0"] = "7";

    // Bob's console never gets alice's job.
    TargetSession t = ChooseTargetSession(sessions, "alice");
    EXPECT_EQ(t.mode, LaunchMode::None);
    EXPECT_EQ(ChooseTargetSession(sessions, "").mode, LaunchMode::None);
    EXPECT_EQ(ChooseTargetSession(sessions, "mallory").mode, LaunchMode::None);

    t = ChooseTargetSession(sessions, "bob");
    EXPECT_EQ(t.mode, LaunchMode::UserSession);
    EXPECT_EQ(t.session.id, "7");

    sessions.activeBySeat.clear();
    EXPECT_EQ(ChooseTargetSession(sessions, "alice").mode, LaunchMode::None);

    sessions.available = false;
    EXPECT_EQ(ChooseTargetSession(sessions, "alice").mode, LaunchMode::OwnContext);
    EXPECT_EQ(Find("bob"), kNoSessionManager);
}

TEST_F(SessionChoice, TheConsoleStandsInOnlyForTheJobsOwnUser) {
    // The walk fails on another session, so alice's own console is the fallback.
    sessions.AddDesktop("1", 1001);
    sessions.AddDesktop("8", 1000);
    sessions.readErrors["1"] = 6;
    sessions.activeBySeat["seat0"] = "8";
    TargetSession t = ChooseTargetSession(sessions, "Alice");
    EXPECT_EQ(t.mode, LaunchMode::ConsoleSession);
    EXPECT_EQ(t.session.id, "8");
    EXPECT_EQ(ChooseTargetSession(sessions, "bob").mode, LaunchMode::None);
}

TEST(ProgramPath, AbsoluteStaysRelativeJoinsTheWorkingFolder) {
    EXPECT_EQ(ResolveProgramPath("/opt/App/ZeltoUI", "/elsewhere"), "/opt/App/ZeltoUI");
    EXPECT_EQ(ResolveProgramPath("ZeltoUI", "/opt/App"), "/opt/App/ZeltoUI");
    EXPECT_EQ(ResolveProgramPath("ZeltoUI", "/opt/App/"), "/opt/App/ZeltoUI");
}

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
    EXPECT_EQ(call.argv, (std::vector<std::string>{"/opt/zelto/ZeltoUI", "-fromspooler -pages 1 \"/f.pdf\" \"Doc\""}));
    EXPECT_EQ(call.options.workingFolder, "/opt/zelto/");
    ASSERT_TRUE(call.options.environment);
    EXPECT_EQ(*call.options.environment,
              (std::vector<std::string>{"DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1000", "USER=alice"}));
}

TEST_F(Launch, TheConsoleSessionIsReadBeforeTheStart) {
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
    EXPECT_EQ(starter.calls.size(), 1u);
}

TEST_F(Launch, WithoutSessionManagerTheClientStartsAsThisProcess) {
    TargetSession own;
    own.mode = LaunchMode::OwnContext;
    EXPECT_TRUE(Run(own));
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_FALSE(starter.calls[0].asUser);
    EXPECT_FALSE(starter.calls[0].options.environment) << "keeps this process's environment";
    EXPECT_EQ(starter.calls[0].options.workingFolder, "/opt/zelto/");
}

TEST_F(Launch, FailuresEndQuietly) {
    starter.failWith = "Cannot start /opt/zelto/ZeltoUI: No such file or directory";
    EXPECT_FALSE(Run(InSession(LaunchMode::UserSession, "2")));
    EXPECT_EQ(starter.calls.size(), 1u);

    starter.failWith.clear();
    sessions.accounts.clear();  // the user was removed meanwhile
    EXPECT_FALSE(Run(InSession(LaunchMode::UserSession, "2")));
    EXPECT_FALSE(Run(TargetSession{}));
    EXPECT_EQ(starter.calls.size(), 1u);
}

}  // namespace
