// Real processes: the detached start, as this process and as another user, and reading
// the environment of a process that carries a display.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "launch_record.h"
#include "platform/posix/session_environment.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace {

// The started program is not waited for by the starter; the test waits for its record.
std::optional<LaunchRecord> AwaitRecord(const std::string& path) {
    // Waits up to 200 times 50 ms, about ten seconds, and returns as soon as a record can be read.
    // Running out of time gives an empty result, which the callers assert on.
    for (int i = 0; i < 200; ++i) {
        if (auto r = ReadLaunchRecord(path)) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

class DetachedStart : public ::testing::Test {
protected:
    DetachedStart() {
        // Reachable for another user too.
        chmod(dir.path().c_str(), 0777);
        std::filesystem::create_directory(work);
    }
    TempDir dir;
    std::string record = dir / "record.txt";
    std::string work = dir / "work folder";
};

TEST_F(DetachedStart, RunsOnItsOwnWithExactlyTheGivenArgumentsAndEnvironment) {
    // A descriptor without close-on-exec that the program must not inherit.
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);
    // Signal settings the program must not inherit either.
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A blocked signal and an ignored one both survive exec, so the starter has to reset them
    // itself. The old mask is saved to be put back after the start.
    sigprocmask(SIG_BLOCK, &usr1, &before);
    auto oldPipe = signal(SIGPIPE, SIG_IGN);
    platform::SpawnOptions options;
    options.workingFolder = work;
    // A given environment replaces this process's own completely, which is why the record path
    // must be in it.
    options.environment = std::vector<std::string>{"ZELTO_RECORD_FILE=" + record, "DISPLAY=:5"};
    // The second element holds blanks, quotes and shell characters in a single string. It must
    // arrive unchanged as one argument, which would fail if a shell or any splitting came between.
    auto started = platform::SpawnDetached(
        {ZELTO_RECORD_LAUNCH, "-fromspooler -pages 2 \"/f/a b.pdf\" \"Doc; rm -rf /\""}, options, nullptr);
    // The descriptors, the mask and the signal handler are restored before the first assertion,
    // because a failing ASSERT leaves the function at once and would pass the altered settings on
    // to later tests.
    close(leaked[0]);
    close(leaked[1]);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    signal(SIGPIPE, oldPipe);
    ASSERT_GT(started.pid, 0) << started.error;
    // The returned process is waited for and must end with 0. That is not taken as a sign that the
    // record is written, so the record is polled for below.
    EXPECT_EQ(platform::WaitForExit(started.pid), 0);

    auto r = AwaitRecord(record);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, (std::vector<std::string>{ZELTO_RECORD_LAUNCH,
                                                 "-fromspooler -pages 2 \"/f/a b.pdf\" \"Doc; rm -rf /\""}));
    EXPECT_EQ(r->env, (std::vector<std::string>{"ZELTO_RECORD_FILE=" + record, "DISPLAY=:5"}));
    EXPECT_EQ(r->Item("cwd"), work);
    EXPECT_EQ(r->Item("uid"), std::to_string(getuid()));
    EXPECT_EQ(r->Item("sid"), "own");
    // An empty list means that neither end of the pipe reached the program. The two signal lists
    // below must be empty in the same way, in spite of the settings made above.
    EXPECT_EQ(r->Item("fds"), "");
    EXPECT_EQ(r->Item("stdio"), "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(r->Item("sigblocked"), "");
    EXPECT_EQ(r->Item("sigignored"), "");
}

TEST_F(DetachedStart, WithoutEnvironmentItKeepsThisProcesssOwn) {
    setenv("ZELTO_RECORD_FILE", record.c_str(), 1);
    auto started = platform::SpawnDetached({ZELTO_RECORD_LAUNCH}, {}, nullptr);
    unsetenv("ZELTO_RECORD_FILE");
    ASSERT_GT(started.pid, 0) << started.error;
    platform::WaitForExit(started.pid);
    auto r = AwaitRecord(record);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Env("ZELTO_RECORD_FILE"), record);
}

TEST_F(DetachedStart, RunsAsTheGivenUserWithItsGroups) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    passwd* pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    // The numeric ids come from the system's account database because they differ between systems.
    // The home folder and the shell are fixed texts that this test does not check.
    platform::UserAccount nobody{pw->pw_uid, pw->pw_gid, "nobody", "/nonexistent", "/usr/sbin/nologin"};
    platform::SpawnOptions options;
    options.workingFolder = work;
    options.environment = std::vector<std::string>{"ZELTO_RECORD_FILE=" + record};
    auto started = platform::SpawnDetached({ZELTO_RECORD_LAUNCH, "x"}, options, &nobody);
    ASSERT_GT(started.pid, 0) << started.error;
    EXPECT_EQ(platform::WaitForExit(started.pid), 0);
    auto r = AwaitRecord(record);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Item("uid"), std::to_string(pw->pw_uid));
    EXPECT_EQ(r->Item("gid"), std::to_string(pw->pw_gid));
    // Exactly the account's groups: root's are gone.
    int n = 0;
    // With room for no entries, the first call just reports through n how many groups there are;
    // the second fills a list of that size. The result is joined with commas to match the form in
    // the record.
    getgrouplist("nobody", pw->pw_gid, nullptr, &n);
    std::vector<gid_t> expected(static_cast<size_t>(n));
    getgrouplist("nobody", pw->pw_gid, expected.data(), &n);
    std::string list;
    for (gid_t g : expected) list += (list.empty() ? "" : ",") + std::to_string(g);
    EXPECT_EQ(r->Item("groups"), list);
    EXPECT_EQ(r->Item("cwd"), work);
}

TEST_F(DetachedStart, FailuresComeBackAsErrors) {
    // A program that cannot be executed must be reported to the caller as pid -1 with its name in
    // the message, and not show up merely as a child that ended early.
    auto missing = platform::SpawnDetached({dir / "no-such-program"}, {}, nullptr);
    EXPECT_EQ(missing.pid, -1);
    EXPECT_NE(missing.error.find("no-such-program"), std::string::npos) << missing.error;

    platform::SpawnOptions options;
    options.workingFolder = dir / "no-such-folder";
    auto noFolder = platform::SpawnDetached({ZELTO_RECORD_LAUNCH}, options, nullptr);
    EXPECT_EQ(noFolder.pid, -1);
    EXPECT_NE(noFolder.error.find("working folder"), std::string::npos) << noFolder.error;

    // An empty argument list has no program to start and is refused as well.
    EXPECT_EQ(platform::SpawnDetached({}, {}, nullptr).pid, -1);
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(DesktopEnvironment, TheAccountDecidesWhoTheProgramIsAndGapsAreFilled) {
    platform::UserAccount alice{1000, 1000, "alice", "/home/alice", "/bin/zsh"};
    platform::DesktopDefaults defaults{"/run/user/1000", ":1", "unix:path=/run/user/1000/bus"};

    // HOME and USER are replaced where they stand, since the account overrules what the process
    // carried. PATH, which is already there, stays, and missing entries are appended. The default
    // DISPLAY=:1 is not added here, because WAYLAND_DISPLAY already names a display.
    auto env = platform::BuildDesktopEnvironment(
        {"HOME=/root", "USER=root", "PATH=/opt/bin:/usr/bin", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/x/auth"}, alice,
        defaults);
    EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/alice", "USER=alice", "PATH=/opt/bin:/usr/bin",
                                             "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/x/auth", "LOGNAME=alice",
                                             "SHELL=/bin/zsh", "XDG_RUNTIME_DIR=/run/user/1000",
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}));

    // No display process found: the account's basics and what the session manager knows.
    env = platform::BuildDesktopEnvironment({}, alice, defaults);
    // With nothing to start from, PATH gets a standard value, and DISPLAY=:1 is now filled in
    // because no display of either kind is known.
    EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/alice", "USER=alice", "LOGNAME=alice", "SHELL=/bin/zsh",
                                             "PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=/run/user/1000",
                                             "DISPLAY=:1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}));
}

TEST(DesktopEnvironment, IsTakenFromAProcessOfTheSessionThatCarriesADisplay) {
    // The length must be given, since a view made from the bare literal would end at its first
    // null byte. The entries take 4 + 5 + 9 + 3 = 21 bytes, and the literal's own terminator makes
    // 22. An entry without a name or without an equals sign is dropped, while an empty value is
    // kept.
    EXPECT_EQ(platform::ParseEnviron(std::string_view("A=1\0=bad\0noequals\0B=\0", 22)),
              (std::vector<std::string>{"A=1", "B="}));

    platform::SpawnOptions options;
    options.environment = std::vector<std::string>{"DISPLAY=:77", "XAUTHORITY=/tmp/zelto-test-auth"};
    // A sleeping process plays the desktop program: what counts is the environment it carries, not
    // what it does.
    auto desktop = platform::Spawn({"/bin/sleep", "30"}, options);
    ASSERT_GT(desktop.pid, 0) << desktop.error;
    int pid = desktop.pid;

    std::vector<std::string> found;
    for (int i = 0; i < 100 && found.empty(); ++i) {  // until exec has replaced the environment
        found = platform::FindDisplayEnvironment(getuid(), [pid](int p) { return p == pid; });
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Two counter-checks on the same live process: one filter accepts no process, the other
    // accepts it but asks for a different user id. They must run before the kill below, or they
    // would find nothing for the wrong reason.
    auto outside = platform::FindDisplayEnvironment(getuid(), [](int) { return false; });
    auto otherUser = platform::FindDisplayEnvironment(getuid() + 4242, [pid](int p) { return p == pid; });
    // Ending the process ahead of the expectations keeps it from sleeping out its 30 seconds, and
    // waiting for it leaves no zombie behind.
    kill(pid, SIGKILL);
    platform::WaitForExit(pid);

    EXPECT_EQ(found, *options.environment);
    EXPECT_TRUE(outside.empty());
    EXPECT_TRUE(otherUser.empty());
}

}  // namespace
