#pragma once

// Running the real programs in a temporary installation: start them with a chosen
// environment and output files, wait for them with a deadline, find them in /proc.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "temp_dir.h"

namespace e2e {

// Starts `argv` with exactly `env`, stdout and stderr appended to the given files;
// with `ownGroup` in a session of its own, so that it can be stopped as one group.
inline int Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
                 const std::string& err, bool ownGroup = false) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &fa, &attr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// The exit code, or nullopt when the process is still running at the deadline.
inline std::optional<int> WaitFor(int pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline void Kill(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(10));
}

// Polls `done` every 20 ms until it holds or the limit passes.
template <typename F>
bool Eventually(F done, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Processes whose program file is exactly `exe`.
inline std::vector<int> ProcessesOf(const std::string& exe) {
    std::vector<int> pids;
    for (const auto& p : platform::ListProcesses()) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec);
        if (!ec && target.string() == exe) pids.push_back(p.pid);
    }
    return pids;
}

// Output of a program run to its end (at most 30 s).
inline std::string Capture(const std::vector<std::string>& argv, const TempDir& dir) {
    const std::string out = dir / "capture.out";
    std::filesystem::remove(out);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path()};
    int pid = Start(argv, env, out, dir / "capture.err");
    if (pid < 0) return "<not started>";
    if (!WaitFor(pid, std::chrono::seconds(30))) {
        Kill(pid);
        return "<timed out>";
    }
    return ReadAll(out);
}

// `text` is `pattern` with every "#" a decimal digit.
inline bool MatchesPattern(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    return true;
}

// A ServerBin for a private cupsd: links to the system's filters and backends, and a
// "backend/" folder of its own where a test installs ours.
inline void LinkCupsServerBin(const std::string& systemServerBin, const std::string& serverBin) {
    namespace fs = std::filesystem;
    fs::create_directories(serverBin + "backend");
    for (const auto& entry : fs::directory_iterator(systemServerBin))
        if (entry.path().filename() != "backend")
            fs::create_symlink(entry.path(), serverBin + entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(systemServerBin + "/backend"))
        fs::create_symlink(entry.path(), serverBin + "backend/" + entry.path().filename().string());
}

// Width and height from a PNG's header; {0, 0} for anything else.
inline std::pair<int, int> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {be(16), be(20)};
}

}  // namespace e2e
