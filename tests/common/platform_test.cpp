#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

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

}  // namespace
