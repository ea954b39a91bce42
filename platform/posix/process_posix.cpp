/*
 * Starts programs, waits for them and lists running processes on Linux. Spawn and SpawnWithOutput
 * share SpawnProgram and return a pid, whose exit is then collected by WaitForExit or
 * WaitForExitWithin. ReapEndedChildren takes the status of whichever child has ended, so a later
 * wait for that pid returns -1. The waits give an exit code of 0 to 255, or -1 for a child killed
 * by a signal or a wait that failed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include "platform/posix/posix_util.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

using posix::CStrings;

namespace {

// argv[0] is used as a path: PATH is not searched.
SpawnResult SpawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options,
                         const std::string& outputFile) {
    SpawnResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = "No program to start";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order they were added, before the program is loaded, so
    // relative paths for the output file and the program start from the working folder.
    if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);

    // Both arrays only point into `argv` and `options.environment`, which must stay unchanged
    // until posix_spawn returns.
    auto args = CStrings(argv);
    std::vector<char*> envp;
    if (options.environment) envp = CStrings(*options.environment);

    pid_t pid = -1;
    int rc =
        posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), options.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = std::string("Cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    result.pid = pid;
    return result;
}

}  // namespace

SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    return SpawnProgram(argv, options, {});
}

SpawnResult SpawnWithOutput(const std::vector<std::string>& argv, const std::string& outputFile) {
    return SpawnProgram(argv, {}, outputFile);
}

// Zero and negative pids are refused because waitpid would read them as "any child" or a whole
// process group.
int WaitForExit(int pid) {
    if (pid <= 0) return -1;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls every 10 ms; nullopt means the child still runs and can be waited for again. A limit of 25
// checks at 0, 10, 20 and 30 and then gives up; a limit of 0 checks once.
std::optional<int> WaitForExitWithin(int pid, int limitMs) {
    if (pid <= 0) return -1;
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (waited >= limitMs) return std::nullopt;
        usleep(kStepMs * 1000);
    }
}

void ReapEndedChildren() {
    for (int i = 0; i < 1024 && waitpid(-1, nullptr, WNOHANG) > 0; ++i) {
    }
}

int RunAndWait(const std::vector<std::string>& argv, const SpawnOptions& options) {
    SpawnResult started = Spawn(argv, options);
    return started.pid < 0 ? -1 : WaitForExit(started.pid);
}

// Has the kernel kill this process when its parent ends. Parent 1 means it had already been handed
// to init, so no signal would come.
bool EndWithParent() {
    pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The parent may have ended before the request was in place.
    return getppid() == parent && parent != 1;
}

// Returns only on failure; on success the new program takes over this process, with its pid and
// environment.
std::string ReplaceProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return "No program to start";
    auto args = CStrings(argv);
    execv(argv[0].c_str(), args.data());
    return std::strerror(errno);
}

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> list;
    DIR* proc = opendir("/proc");
    if (!proc) return list;
    while (dirent* d = readdir(proc)) {
        const char* n = d->d_name;
        // Only all-digit names in /proc are processes; "self" or "meminfo" are not.
        if (!*n || std::strspn(n, "0123456789") != std::strlen(n)) continue;
        ProcessInfo info;
        info.pid = std::atoi(n);
        std::string base = std::string("/proc/") + n;
        struct stat st {};
        // A process may end between the listing and this call; it is then left out.
        if (stat(base.c_str(), &st) != 0) continue;
        info.userId = static_cast<unsigned>(st.st_uid);
        char buf[4096];
        ssize_t len = readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
        if (len > 0) {
            std::string exe(buf, static_cast<size_t>(len));
            // The kernel adds this suffix once the program's file is removed or replaced, so
            // "/usr/bin/app (deleted)" still yields "app".
            const std::string deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
            info.name = exe.substr(exe.rfind('/') + 1);
        } else {
            // Other users' processes hide their exe link; comm is cut at 15 characters.
            std::ifstream comm(base + "/comm");
            if (!std::getline(comm, info.name)) continue;
        }
        list.push_back(std::move(info));
    }
    closedir(proc);
    return list;
}

}  // namespace platform
