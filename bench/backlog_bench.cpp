// A backlog of waiting faxes against single prints: the real ZeltoSRV in a scratch
// installation, the fax service sandbox on 127.0.0.1 and a stand-in for Prindle that
// records each print.
//
//   backlog_bench [--runs N]
//
// Each run alternates two programs: ZeltoSRV printing one waiting fax (one cycle) and
// ZeltoSRV printing 50 waiting faxes (50 cycles), both with the default polling
// period of 60 s. A cycle prints at most one fax, so the backlog is printed at the
// printer's pace only when each cycle that printed starts the next at once. Every
// run is bounded: a program still running after kBoundSeconds is ended and the run
// fails. Exits non-zero when a target is missed: every fax printed exactly once, and
// the 50 faxes take at most 50 times one print (medians).

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "common/ini.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;
namespace fs = std::filesystem;

namespace {

constexpr int kBacklog = 50;
constexpr double kBoundSeconds = 120;
constexpr double kTarget = 1.0;

// Appends the PDF it was given to "prints" beside it, one line per print.
constexpr const char* kStandInPrindle = R"SH(#!/bin/sh
dir=$(cd "$(dirname "$0")" && pwd)
f=""
for a in "$@"; do case "$a" in -f*) f="${a#-f}";; esac; done
f="${f#\"}"; f="${f%\"}"
[ -s "$f" ] || exit 1
head -c 64 "$f" | tr -d '\n' >> "$dir/prints"
echo >> "$dir/prints"
exit 0
)SH";

struct Timed {
    double seconds = 0;
    bool ok = false;
};

// Runs `program` with `env` only; ends it after kBoundSeconds.
Timed RunBounded(const std::string& program, const std::vector<std::string>& env, const std::string& log) {
    Timed t;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* out = std::fopen(log.c_str(), "a");
        if (out) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    if (pid < 0) return t;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == pid) break;
        if (done < 0 || t.seconds > kBoundSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return t;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Installation {
    std::string root, install;

    bool Make(const std::string& folder) {
        root = folder;
        install = folder + "/install/";
        std::error_code ec;
        fs::create_directories(install + "Xtra/Prindle", ec);
        fs::create_directories(folder + "/run", ec);
        chmod((folder + "/run").c_str(), 0700);
        fs::copy_file(ZELTOSRV_PATH, install + "ZeltoSRV", ec);
        if (ec) return false;
        std::ofstream(install + "Xtra/Prindle/Prindle") << kStandInPrindle;
        chmod((install + "Xtra/Prindle/Prindle").c_str(), 0755);
        return true;
    }

    // One run of `cycles` cycles for `token`'s entry, with a data root of its own.
    Timed Run(const std::string& apiBase, const std::string& token, int cycles, const std::string& tag) {
        std::ofstream(install + "Settings.ini") << "[Settings]\nNOTIFY=0\nCOUNT=1\nITEM0=1|" << EncodeToken(token)
                                                << "|61700000001|Bench Printer|1|2024-01-05T08%3A00%3A00|\n";
        fs::remove(install + "Xtra/Prindle/prints");
        const std::string data = root + "/data-" + tag;
        fs::create_directories(data);
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + root,
                                        "XDG_RUNTIME_DIR=" + root + "/run",
                                        "ZELTO_DATA_ROOT=" + data,
                                        "ZELTO_API_BASE=" + apiBase,
                                        "ZELTO_CYCLES=" + std::to_string(cycles)};
        return RunBounded(install + "ZeltoSRV", env, root + "/srv-" + tag + ".log");
    }

    std::vector<std::string> Prints() const { return ReadLines(install + "Xtra/Prindle/prints"); }
};

std::string FaxPdf(const std::string& token, int n) { return "%PDF-1.4 " + token + " fax " + std::to_string(n); }

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool unused = false;
    if (!bench::ReadOptions(argc, argv, "backlog_bench", runs, unused)) return 2;

    bench::ScratchFolder scratch;
    Installation inst;
    if (scratch.path.empty() || !inst.Make(scratch.path)) {
        std::fprintf(stderr, "backlog_bench: no scratch installation\n");
        return 1;
    }
    FaxSandbox sandbox;
    if (!sandbox.Start()) {
        std::fprintf(stderr, "backlog_bench: the sandbox did not start: %s\n", sandbox.Error().c_str());
        return 1;
    }

    std::vector<double> one, backlog;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        const std::string single = "single-" + std::to_string(r), many = "backlog-" + std::to_string(r);
        sandbox.AddInboxFax(single, {"1", "61700000001", 1, FaxPdf(single, 1)});
        for (int n = 1; n <= kBacklog; ++n)
            sandbox.AddInboxFax(many, {std::to_string(1000 + n), "61700000001", 1, FaxPdf(many, n)});

        Timed t1 = inst.Run(sandbox.ApiBaseUrl(), single, 1, single);
        const bool printedOne = inst.Prints() == std::vector<std::string>{FaxPdf(single, 1)};
        Timed t50 = inst.Run(sandbox.ApiBaseUrl(), many, kBacklog, many);
        std::vector<std::string> prints = inst.Prints();
        std::vector<std::string> expected;
        for (int n = 1; n <= kBacklog; ++n) expected.push_back(FaxPdf(many, n));
        const bool printedAll = prints == expected;  // each once, in the service's order

        ok = ok && t1.ok && printedOne && t50.ok && printedAll;
        if (!t1.ok || !printedOne || !t50.ok || !printedAll)
            std::fprintf(stderr, "run %d: one print %s, backlog %s (%zu of %d printed)\n", r,
                         t1.ok && printedOne ? "ok" : "FAILED", t50.ok ? "ok" : "FAILED or past the bound",
                         prints.size(), kBacklog);
        one.push_back(t1.seconds);
        backlog.push_back(t50.seconds);
    }

    const double oneMedian = bench::Median(one), backlogMedian = bench::Median(backlog);
    const double ratio = backlogMedian / (kBacklog * oneMedian);
    std::printf("== backlog of %d faxes, polling period 60 s, %d runs each, load average %.2f\n", kBacklog, runs,
                bench::LoadAverage());
    std::printf("%-34s %10.3f s\n", "one waiting fax printed (median)", oneMedian);
    std::printf("%-34s %10.3f s  (%.3f s per fax; on the timer: %d min)\n", "50 waiting faxes printed (median)",
                backlogMedian, backlogMedian / kBacklog, kBacklog - 1);
    const bool met = ok && ratio <= kTarget;
    std::printf("backlog / (50 x one print): %.2fx (target <= %.1fx): %s\n", ratio, kTarget, met ? "met" : "MISSED");
    std::printf("%s\n", met ? "all targets met" : "SOME TARGETS MISSED");
    return met ? 0 : 1;
}
