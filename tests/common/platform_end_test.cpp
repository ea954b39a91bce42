// Ending programs: requests from outside to end this one, and bounded waits for others.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/end_request.h"
#include "platform/process.h"

namespace {

TEST(Process, ABoundedWaitLeavesARunningProgramRunning) {
    auto running = platform::Spawn({"/bin/sleep", "30"});
    ASSERT_GT(running.pid, 0) << running.error;
    EXPECT_EQ(platform::WaitForExitWithin(running.pid, 0), std::nullopt);
    ASSERT_EQ(kill(running.pid, 0), 0) << "still there";
    kill(running.pid, SIGKILL);
    EXPECT_EQ(platform::WaitForExitWithin(running.pid, 60000), -1);

    auto ending = platform::Spawn({"/bin/sh", "-c", "exit 5"});
    ASSERT_GT(ending.pid, 0) << ending.error;
    EXPECT_EQ(platform::WaitForExitWithin(ending.pid, 60000), 5);
}

bool Readable(std::intptr_t fd) {
    pollfd p{static_cast<int>(fd), POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(EndRequest, SignalsWaitForTheLoopInsteadOfEndingTheProcess) {
    // Blocked by whoever started us: the listener must still hear them.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);
    {
        platform::EndRequestListener listener;
        ASSERT_TRUE(listener.IsListening());
        EXPECT_FALSE(Readable(listener.NativeHandle()));
        EXPECT_TRUE(listener.TakeAll().empty());

        // One listener per process: a second one is refused and the first keeps working.
        platform::EndRequestListener second;
        EXPECT_FALSE(second.IsListening());
        EXPECT_TRUE(second.TakeAll().empty());

        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_TRUE(Readable(listener.NativeHandle()));
        EXPECT_EQ(listener.TakeAll(), (std::vector<std::string>{"SIGTERM", "SIGHUP", "SIGTERM"}));
        EXPECT_FALSE(Readable(listener.NativeHandle()));
        EXPECT_TRUE(listener.TakeAll().empty());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST(EndRequest, ThePreviousHandlingComesBackAfterwards) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        { platform::EndRequestListener listener; }
        struct sigaction hup {};
        sigaction(SIGHUP, nullptr, &hup);
        if (hup.sa_handler != SIG_IGN) _exit(2);
        {
            // The slot is free again for a new listener.
            platform::EndRequestListener again;
            if (!again.IsListening()) _exit(3);
        }
        raise(SIGTERM);  // the default action: the process ends here
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
