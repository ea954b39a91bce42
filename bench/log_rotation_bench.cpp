// Peak memory of one trim rotation for logs of 10,000 and 1,000,000 records. Each
// rotation runs in a child process so that its peak resident size is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/logfile.h"

using namespace zelto;

namespace {

// Builds a log of the given record count by letting CLogFile write a genuine start and appending
// copies of one of its records. The arithmetic relies on a single WriteLog leaving two records of
// kLineBytes each in a new file.
void MakeLog(const std::string& path, long records) {
    CLogFile maker;
    maker.SetLabels("Print to Fax", "ZeltoUI");
    maker.SetLogFile(path);
    maker.WriteLog("first");
    std::string all;
    {
        std::ifstream in(path, std::ios::binary);
        all.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Drops the first record and keeps what follows, which must be exactly one record because the
    // writes below count in kLineBytes.
    std::string line = all.substr(CLogFile::kLineBytes);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    std::string block;
    // Writing in blocks of 1000 keeps this process equally small for both log sizes; the forked
    // child starts from its memory.
    for (int i = 0; i < 1000; ++i) block += line;
    // For 10,000 records, 9,998 remain: nine full blocks, then one of 998.
    long left = records - 2;
    while (left > 0) {
        long n = left < 1000 ? left : 1000;
        out.write(block.data(), static_cast<std::streamsize>(n * CLogFile::kLineBytes));
        left -= n;
    }
}

struct Figures {
    long maxRssKb;
    double seconds;
};

Figures RotateInChild(const std::string& path, long records) {
    pid_t pid = fork();
    if (pid == 0) {
        CLogFile log;
        // The limit equals the number of records already in the file, so the single WriteLog below
        // sets off the rotation.
        log.SetPolicy({LogPolicy::Style::Fixed, LogPolicy::Trigger::RecordsEqual, records});
        log.SetLabels("Print to Fax", "ZeltoUI");
        log.SetLogFile(path);
        log.WriteLog("after trim");
        // Skips the exit handlers, so output still buffered from the parent's printf is not
        // printed a second time.
        _exit(0);
    }
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    rusage usage{};
    // Reports the usage of this one child, so the larger run cannot inherit the peak of the
    // smaller.
    wait4(pid, &status, 0, &usage);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {usage.ru_maxrss, secs};
}

}  // namespace

int main() {
    std::string dir = std::filesystem::temp_directory_path() / ("zelto-logbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::printf("Trim rotation of a fixed-width log (peak resident memory of the rotating process):\n");
    long sizes[] = {10'000, 1'000'000};
    long peaks[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::string path = dir + "/trim.log";
        MakeLog(path, sizes[i]);
        auto size = std::filesystem::file_size(path);
        Figures f = RotateInChild(path, sizes[i]);
        bool ok = std::filesystem::file_size(path) == size;  // one record out, one in
        peaks[i] = f.maxRssKb;
        std::printf("  %9ld records (%7.1f MB): peak %6ld KiB, %.2f s%s\n", sizes[i], size / 1e6, f.maxRssKb, f.seconds,
                    ok ? "" : "  (unexpected size after rotation)");
        std::filesystem::remove(path);
    }
    // With 100 times the records, a ratio near 1 means that memory does not grow with the log.
    std::printf("  peak ratio 1,000,000 / 10,000 records: %.2f (target: about 1)\n",
                static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]));
    std::filesystem::remove_all(dir);
    return 0;
}
