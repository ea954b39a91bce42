#include "platform/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "platform/posix/posix_util.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char* kOpener = "xdg-open";

// Exit statuses of the opener.
constexpr int kOpenerFileNotFound = 2;
constexpr int kOpenerNoTool = 3;

// Standard output of a short query program, at most `limit` bytes; nothing when it
// cannot be started, fails or does not end within `limitMs`.
bool CaptureOutput(const std::vector<std::string>& argv, std::string& out, size_t limit, int limitMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto args = posix::CStrings(argv);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[512];
    for (int reads = 0; reads < 64 && out.size() < limit; ++reads) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    std::optional<int> status = WaitForExitWithin(pid, limitMs);
    if (!status) {
        kill(pid, SIGKILL);
        WaitForExit(pid);
        return false;
    }
    return *status == 0;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty or relative entry would name the current folder: not trusted.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

OpenResult OpenWithDesktop(const std::string& target) {
    std::string opener = FindProgram(kOpener);
    if (opener.empty()) return {OpenOutcome::NoHandler, -1};
    int code = RunAndWait({opener, target});
    if (code == 0) return {OpenOutcome::Opened, 0};
    if (code == kOpenerFileNotFound) return {OpenOutcome::NotFound, code};
    if (code == kOpenerNoTool) return {OpenOutcome::NoHandler, code};
    return {OpenOutcome::Failed, code};
}

bool HandToDesktop(const std::string& file, int limitMs) {
    std::string opener = FindProgram(kOpener);
    if (opener.empty()) return false;
    SpawnResult started = Spawn({opener, file});
    if (started.pid < 0) return false;
    std::optional<int> code = WaitForExitWithin(started.pid, limitMs);
    // Still running: the opener waits for the program it handed the file to, which
    // is left to run (the system collects it once this program has ended).
    return !code || *code == 0;
}

bool DesktopHasHandlerFor(const std::string& mimeType) {
    std::string query = FindProgram("xdg-mime");
    if (query.empty()) return false;
    std::string out;
    if (!CaptureOutput({query, "query", "default", mimeType}, out, 4096, 5000)) return false;
    return out.find(".desktop") != std::string::npos;
}

std::string PackageOwning(const std::string& path) {
    std::string query = FindProgram("dpkg-query");
    if (query.empty()) return {};
    std::string out;
    if (!CaptureOutput({query, "--search", path}, out, 64 * 1024, 10000)) return {};
    // "package: path" lines; "diversion by ..." lines name no owner.
    const std::string tail = ": " + path;
    size_t start = 0;
    for (int lines = 0; lines < 256 && start < out.size(); ++lines) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
            line.rfind("diversion by ", 0) != 0) {
            std::string owner = line.substr(0, line.size() - tail.size());
            // Multi-arch names ("zelto:amd64") and shared files ("a, b") keep the first name.
            return owner.substr(0, owner.find_first_of(":, "));
        }
    }
    return {};
}

}  // namespace platform
