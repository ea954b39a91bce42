#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/system.h"
#include "temp_dir.h"

namespace {

TEST(Process, ArgumentsReachTheProgramUnchangedAndTheExitCodeComesBack) {
    TempDir dir;
    // Shell metacharacters in an argument must stay plain text.
    const std::string arg = "a b;$(touch " + (dir / "pwned") + ")\"'";
    int code = platform::RunAndWait({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"; exit 3", "sh", arg, dir / "out"});
    EXPECT_EQ(code, 3);
    EXPECT_EQ(ReadAll(dir / "out"), arg);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    platform::SpawnOptions opts;
    opts.workingFolder = dir.path();
    opts.environment = std::vector<std::string>{"ZELTO_X=42"};
    EXPECT_EQ(platform::RunAndWait({"/bin/sh", "-c", "[ \"$ZELTO_X\" = 42 ] && pwd > here", "sh"}, opts), 0);
    EXPECT_EQ(ReadAll(dir / "here"), dir.path() + "\n");
}

TEST(Process, MissingProgramAndKilledProgramAreFailures) {
    auto r = platform::Spawn({"/nonexistent/program"});
    EXPECT_EQ(r.pid, -1);
    EXPECT_NE(r.error.find("/nonexistent/program"), std::string::npos);
    EXPECT_EQ(platform::RunAndWait({"/bin/sh", "-c", "kill -9 $$"}), -1);
}

TEST(Process, ListShowsOurOwnProgram) {
    auto list = platform::ListProcesses();
    auto self = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    std::string exe = platform::ExecutablePath();
    EXPECT_EQ(self->name, exe.substr(exe.rfind('/') + 1));
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstDies) {
    const std::string name = "test" + std::to_string(getpid()) + "OnMSGZelto";
    auto first = platform::InstanceLock::TryAcquire(name);
    ASSERT_TRUE(first);
    // Another process is refused while we hold it.
    pid_t child = fork();
    if (child == 0) _exit(platform::InstanceLock::TryAcquire(name) ? 1 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    first.reset();
    EXPECT_TRUE(platform::InstanceLock::TryAcquire(name));
}

TEST(FileAccess, ReadableAndExecutableFollowTheFilesPermissions) {
    TempDir dir;
    WriteAll(dir / "plain", "text");
    WriteAll(dir / "program", "#!/bin/sh\n");
    WriteAll(dir / "locked", "secret");
    ASSERT_EQ(chmod((dir / "plain").c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir / "program").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "program", dir / "link");
    const bool root = geteuid() == 0;  // root reads anything, but runs only what has an x bit

    struct Case {
        const char* name;
        bool readable;
        bool executable;
    };
    const Case cases[] = {
        {"plain", true, false},    {"program", true, true},  {"locked", root, false},
        {"missing", false, false}, {"folder", false, false}, {"link", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsReadableFile(dir / c.name), c.readable) << c.name;
        EXPECT_EQ(platform::IsExecutableFile(dir / c.name), c.executable) << c.name;
    }
}

// Runs StandardErrorIsTerminal in a child whose standard error is `fd`: 1 for true, 0 for false.
int TerminalAnswerWithStandardErrorOn(int fd) {
    pid_t child = fork();
    if (child == 0) {
        if (dup2(fd, STDERR_FILENO) < 0) _exit(2);
        _exit(platform::StandardErrorIsTerminal() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Terminal, OnlyATerminalOnStandardErrorCounts) {
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    EXPECT_EQ(TerminalAnswerWithStandardErrorOn(devNull), 0);
    close(devNull);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(TerminalAnswerWithStandardErrorOn(pipeEnds[1]), 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        GTEST_SKIP() << "no pseudo terminal on this machine";
    }
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    EXPECT_EQ(TerminalAnswerWithStandardErrorOn(terminal), 1);
    close(terminal);
    close(master);
}

}  // namespace
