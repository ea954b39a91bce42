// Peak memory and wall time of a fax submission, side by side with the command-line
// curl uploading the same body from a file, on loopback against the fax-sandbox
// program (a separate process, so that its memory is not counted).
//
//   submission_bench [--runs N] [--in-memory]
//
// Three cases: a 20 MiB PDF to 1 and to 10 numbers, a 2 MiB PDF to 1 number. Each
// upload runs in a fresh child process; its peak resident size comes from the
// kernel's accounting of that child (wait4), its wall time from fork to exit.
// Exits non-zero when a target is missed: wall time at most 1.2 times curl's in every
// case, and peak memory below 3 times the PDF size for the 20 MiB document.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/fax_submission.h"

using namespace zelto;

namespace {

const char* kToken = "bench";
constexpr double kMiB = 1024.0 * 1024.0;

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Starts `argv` with standard output sent to /dev/null and waits for it.
Run RunChild(const std::vector<std::string>& argv) {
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
    Run run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;  // ru_maxrss is in KiB
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The sandbox program, started with a seed that sinks every SendFaxes body of kToken.
struct Sandbox {
    pid_t pid = -1;
    std::string base;

    bool Start(const std::string& program, const std::string& folder) {
        std::string seed = folder + "/seed.json";
        std::ofstream(seed) << R"({"accounts":[{"token":"bench","numbers":[]}],)"
                            << R"("behaviours":[{"token":"bench","request":"SendFaxes","kind":"sink"}]})";
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(program.c_str(), "fax-sandbox", "--seed", seed.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char c;
        while (base.size() < 200 && read(out[0], &c, 1) == 1 && c != '\n') base += c;
        close(out[0]);
        return base.rfind("http://", 0) == 0;
    }
    ~Sandbox() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> Numbers(int count) {
    std::vector<std::string> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back("6171111" + std::to_string(1000 + i));
    return numbers;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

FaxSubmission Submission(const std::string& base, const std::string& pdf, int numbers) {
    FaxSubmission s;
    s.token = kToken;
    s.baseUrl = base;
    s.pdfPath = pdf;
    s.documentName = "Benchmark";
    s.toNumbers = Numbers(numbers);
    s.toText = Join(s.toNumbers, ";");
    s.fromNumber = "+61 7 3000 1234";
    s.email = "bench@example.com";
    s.subject = "Benchmark";
    return s;
}

// Child: the submission as the dialog runs it.
int ChildStreamed(const std::string& base, const std::string& pdf, int numbers) {
    return SubmitFax(Submission(base, pdf, numbers)).Accepted() ? 0 : 1;
}

// Child: the same request with the whole body built in memory first, for comparison.
int ChildInMemory(const std::string& base, const std::string& pdf, int numbers) {
    FaxSubmission s = Submission(base, pdf, numbers);
    std::string data;
    if (!ReadFileAsBase64(s.pdfPath, data)) return 1;
    std::string body;
    {
        SendFaxesBody pieces(s.toNumbers,
                             {s.email, "", "false", s.clientReference, "0", s.subject, FaxFileName(s.documentName),
                              FaxCsid(s.fromNumber), ""},
                             data);
        body = pieces.Body().Join();
    }
    CVorelServer server;
    int r = server.PutRequest(base + "V1.1/SendFaxes?token=" + kToken, s.toText, body);
    return r == 1 && InterpretSendFaxesResponse(server.m_strResponse).Accepted() ? 0 : 1;
}

// Writes the body the submission sends, for curl to upload. Done in steps, so that
// this process stays small: a child's peak resident size starts from its parent's.
bool WriteBody(const std::string& path, const FaxSubmission& s) {
    auto size = ReadableFileSize(s.pdfPath);
    if (!size) return false;
    const Base64OfFile document{s.pdfPath, *size};
    SendFaxesBody body(s.toNumbers,
                       {s.email, "", "false", s.clientReference, "0", s.subject, FaxFileName(s.documentName),
                        FaxCsid(s.fromNumber), ""},
                       document);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk(3 * 256 * 1024, '\0'), encoded(Base64EncodedSize(chunk.size()), '\0');
    for (const auto& piece : body.Body().Pieces()) {
        if (!piece.file) {
            out.write(piece.text.data(), static_cast<std::streamsize>(piece.text.size()));
            continue;
        }
        std::ifstream in(piece.file->path, std::ios::binary);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            size_t n = Base64EncodeTo(encoded.data(), std::string_view(chunk.data(), static_cast<size_t>(in.gcount())));
            out.write(encoded.data(), static_cast<std::streamsize>(n));
        }
    }
    return static_cast<bool>(out);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
    Series(std::string n, std::function<Run()> r) : name(std::move(n)), run(std::move(r)) {}
    std::string name;
    std::function<Run()> run;
    std::vector<double> seconds, peaks;
    bool ok = true;
};

struct Case {
    int sizeMb;
    int numbers;
};

// Writes a PDF-sized file of incompressible bytes, in steps.
void WritePdf(const std::string& path, size_t bytesWanted) {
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

// Runs one case; true when its targets are met.
bool RunCase(const Case& c, const std::string& folder, const Sandbox& sandbox, int runs, bool inMemory) {
    const std::string tag = std::to_string(c.sizeMb) + "mb-" + std::to_string(c.numbers);
    const std::string pdf = folder + "/fax-" + tag + ".pdf";
    const size_t pdfBytes = static_cast<size_t>(c.sizeMb) * 1024 * 1024;
    WritePdf(pdf, pdfBytes);
    const std::string url = sandbox.base + "V1.1/SendFaxes?token=" + kToken;
    const std::string body = folder + "/body-" + tag + ".json";
    FaxSubmission s = Submission(sandbox.base, pdf, c.numbers);
    if (!WriteBody(body, s)) return false;
    const uint64_t bodyBytes = std::filesystem::file_size(body);

    const std::string self = SelfPath();
    const std::string count = std::to_string(c.numbers);
    std::vector<Series> series;
    const std::vector<std::string> curl = {"curl",
                                           "-sS",
                                           "-f",
                                           "-o",
                                           "/dev/null",
                                           "-T",
                                           body,
                                           "-X",
                                           "PUT",
                                           "-H",
                                           "cache-control: no-cache;",
                                           "-H",
                                           "faxes:" + s.toText,
                                           "-H",
                                           "content-type: application/json",
                                           "-H",
                                           "x-quorim-origin: printapp",
                                           "-H",
                                           "Expect:",
                                           url};
    series.emplace_back("curl -T body.json", [&] { return RunChild(curl); });
    series.emplace_back("SubmitFax (streamed)", [&] {
        return RunChild({self, "--child-streamed", sandbox.base, pdf, count});
    });
    if (inMemory)
        series.emplace_back("whole body in memory", [&] {
            return RunChild({self, "--child-in-memory", sandbox.base, pdf, count});
        });

    auto wholeUploads = [&] {
        auto state = nlohmann::json::parse(HttpGet(sandbox.base + "_sandbox/state").body, nullptr, false);
        size_t whole = 0;
        if (state.is_object())
            for (auto& r : state["requests"])
                if (r["kind"] == "SendFaxes" && r["body_size"] == bodyBytes) ++whole;
        return whole;
    };
    const size_t before = wholeUploads();
    // Interleaved, so that a passing disturbance on the machine hits every series alike.
    for (int r = 0; r < runs; ++r) {
        for (auto& x : series) {
            Run run = x.run();
            x.ok = x.ok && run.ok;
            x.seconds.push_back(run.seconds);
            x.peaks.push_back(run.peakMiB);
        }
    }
    // Every upload must have reached the sandbox whole.
    const size_t whole = wholeUploads() - before, expected = series.size() * static_cast<size_t>(runs);

    const double pdfMiB = static_cast<double>(pdfBytes) / kMiB;
    std::printf("== %d MiB document to %d number(s): body %.1f MiB, %d runs each, %zu of %zu uploads arrived whole\n",
                c.sizeMb, c.numbers, static_cast<double>(bodyBytes) / kMiB, runs, whole, expected);
    std::printf("%-24s %14s %20s %8s\n", "", "wall s (median)", "peak RSS MiB (max)", "status");
    for (auto& x : series)
        std::printf("%-24s %14.3f %20.1f %8s\n", x.name.c_str(), Median(x.seconds),
                    *std::max_element(x.peaks.begin(), x.peaks.end()), x.ok ? "ok" : "FAILED");

    auto peak = [](const Series& x) { return *std::max_element(x.peaks.begin(), x.peaks.end()); };
    double memoryRatio = peak(series[1]) / pdfMiB;
    double timeRatio = Median(series[1].seconds) / Median(series[0].seconds);
    const bool memoryCounts = c.sizeMb >= 20;  // below that, the program's own size dominates
    std::printf("peak memory / PDF size: streamed %.2fx%s", memoryRatio, memoryCounts ? " (target < 3x)" : "");
    if (inMemory) std::printf(", whole body in memory %.2fx", peak(series[2]) / pdfMiB);
    std::printf("\nwall time / curl: streamed %.2fx (target <= 1.2x)", timeRatio);
    if (inMemory) std::printf(", whole body in memory %.2fx", Median(series[2].seconds) / Median(series[0].seconds));
    std::printf("\n");

    bool ok = whole == expected && std::all_of(series.begin(), series.end(), [](auto& x) { return x.ok; }) &&
              (!memoryCounts || memoryRatio < 3.0) && timeRatio <= 1.2;
    std::printf("%s\n\n", ok ? "targets met" : "TARGETS MISSED");
    std::error_code ec;
    std::filesystem::remove(body, ec);
    std::filesystem::remove(pdf, ec);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && (std::string(argv[1]) == "--child-streamed" || std::string(argv[1]) == "--child-in-memory")) {
        int numbers = std::atoi(argv[4]);
        return std::string(argv[1]) == "--child-streamed" ? ChildStreamed(argv[2], argv[3], numbers)
                                                          : ChildInMemory(argv[2], argv[3], numbers);
    }

    int runs = 5;
    bool inMemory = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--in-memory")
            inMemory = true;
        else {
            std::fprintf(stderr, "usage: submission_bench [--runs N] [--in-memory]\n");
            return 2;
        }
    }

    std::string tmpl = (std::filesystem::temp_directory_path() / "zelto-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string folder = tmpl;
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } cleanup{folder};

    Sandbox sandbox;
    if (!sandbox.Start(FAX_SANDBOX_PROGRAM, folder)) {
        std::fprintf(stderr, "submission_bench: the sandbox did not start\n");
        return 1;
    }
    bool ok = true;
    for (const Case& c : {Case{20, 1}, Case{20, 10}, Case{2, 1}})
        ok = RunCase(c, folder, sandbox, runs, inMemory) && ok;
    std::printf("%s\n", ok ? "all targets met" : "SOME TARGETS MISSED");
    return ok ? 0 : 1;
}
