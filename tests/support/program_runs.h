#pragma once

// Real program processes a test starts, waits for and, whatever happens, kills at its end.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "temp_dir.h"

class ProgramRuns {
public:
    ProgramRuns() = default;
    ProgramRuns(const ProgramRuns&) = delete;
    ProgramRuns& operator=(const ProgramRuns&) = delete;
    ~ProgramRuns() {
        for (int pid : m_running) {
            kill(pid, SIGKILL);
            platform::WaitForExit(pid);
        }
    }

    // Starts `argv` in `folder` with `env` and the variables PATH and the sanitizers need.
    int Start(const std::vector<std::string>& argv, const std::string& folder, std::vector<std::string> env) {
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        auto started = platform::Spawn(argv, {folder, env});
        if (started.pid > 0) m_running.push_back(started.pid);
        return started.pid;
    }

    // The exit code of a started process, or -2 when it is still running after 30 s.
    int Finish(int pid) {
        for (int i = 0; i < 300; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_running, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -2;
    }

    void Kill(int pid) {
        kill(pid, SIGKILL);
        platform::WaitForExit(pid);
        std::erase(m_running, pid);
    }

    // Waits up to 30 s for `text` to appear in the file at `path`.
    static bool WaitForLine(const std::string& path, const std::string& text) {
        for (int i = 0; i < 300; ++i) {
            if (std::filesystem::exists(path) && ReadAll(path).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::vector<int> m_running;
};
