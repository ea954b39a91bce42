#pragma once

// What the benchmarks that measure a program in a child process share: running the
// child and reading its peak memory, the sandbox program as the service, a scratch
// folder and a PDF-sized file. A child's peak resident size starts from its parent's,
// so parents stay small and children are fresh programs (exec).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline constexpr double kMiB = 1024.0 * 1024.0;

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    double peakMiB = 0;
    bool ok = false;  // exited with status 0
};

// Starts `argv` (the program looked up in PATH) with standard output sent to
// /dev/null and waits for it; its peak resident size comes from wait4.
inline ChildRun RunChild(const std::vector<std::string>& argv) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ChildRun run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;  // ru_maxrss is in KiB
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The fax-sandbox program started with a seed file; stopped when this goes.
struct SandboxProgram {
    pid_t pid = -1;
    std::string base;  // "http://127.0.0.1:PORT/"

    bool Start(const std::string& program, const std::string& seedFile) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(program.c_str(), "fax-sandbox", "--seed", seedFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char c;
        while (base.size() < 200 && read(out[0], &c, 1) == 1 && c != '\n') base += c;
        close(out[0]);
        return base.rfind("http://", 0) == 0;
    }
    ~SandboxProgram() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A fresh folder below the temporary folder, removed with its contents.
struct ScratchFolder {
    std::string path;  // empty when it could not be made
    ScratchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelto-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The options both programs take: [--runs N] [--in-memory]. False, after the usage
// line on standard error, for anything else.
inline bool ReadOptions(int argc, char** argv, const char* program, int& runs, bool& inMemory) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--in-memory") {
            inMemory = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--in-memory]\n", program);
            return false;
        }
    }
    return true;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The load average over the last minute, printed next to every timing: the machine
// may be shared.
inline double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

inline std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Writes a PDF-sized file of incompressible bytes, in steps.
inline void WritePdf(const std::string& path, size_t bytesWanted) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(42);
    std::string block(1024 * 1024, '\0');
    for (size_t written = 0; written < bytesWanted; written += block.size()) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            uint64_t v = random();
            std::memcpy(block.data() + i, &v, 8);
        }
        if (written == 0) std::memcpy(block.data(), "%PDF-1.4\n", 9);
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytesWanted - written)));
    }
}

}  // namespace bench
