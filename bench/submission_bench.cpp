// Peak memory and wall time of zelto-send, side by side with the command-line curl
// uploading the same body from a file, on loopback against the fax-sandbox program
// (a separate process, so that its memory is not counted).
//
//   submission_bench [--runs N] [--in-memory]
//
// Four cases: a 20 MiB PDF to 1 and to 10 numbers, a 2 MiB and a 100 MiB PDF to 1
// number. Each upload runs in a fresh child process; its peak resident size comes
// from the kernel's accounting of that child (wait4), its wall time from fork to exit.
// Exits non-zero when a target is missed: wall time at most 1.2 times curl's in every
// case (medians), and peak memory below 3 times the PDF size from 20 MiB on.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "common/base64.h"
#include "common/fax_submission.h"
#include "common/ini.h"

using namespace zelto;

namespace {

const char* kToken = "bench";
using bench::kMiB;

// The sandbox program, started with a seed that sinks every SendFaxes body of kToken.
struct Sandbox : bench::SandboxProgram {
    bool Start(const std::string& program, const std::string& folder) {
        std::string seed = folder + "/seed.json";
        std::ofstream(seed) << R"({"accounts":[{"token":"bench","numbers":[]}],)"
                            << R"("behaviours":[{"token":"bench","request":"SendFaxes","kind":"sink"}]})";
        return SandboxProgram::Start(program, seed);
    }
};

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

// zelto-send with the values of Submission(), its settings file naming the sandbox.
std::vector<std::string> ZeltoSend(const std::string& settings, const std::string& pdf, int numbers) {
    return {ZELTO_SEND_PROGRAM,
            "--settings",
            settings,
            "--to",
            Join(Numbers(numbers), ";"),
            "--from",
            "+61 7 3000 1234",
            "--email",
            "bench@example.com",
            "--subject",
            "Benchmark",
            "--name",
            "Benchmark",
            pdf};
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

using bench::Median;

struct Series {
    Series(std::string n, std::function<bench::ChildRun()> r) : name(std::move(n)), run(std::move(r)) {}
    std::string name;
    std::function<bench::ChildRun()> run;
    std::vector<double> seconds, cpu, peaks;
    bool ok = true;
};

struct Case {
    int sizeMb;
    int numbers;
};

// Runs one case; true when its targets are met.
bool RunCase(const Case& c, const std::string& folder, const Sandbox& sandbox, int runs, bool inMemory) {
    const std::string tag = std::to_string(c.sizeMb) + "mb-" + std::to_string(c.numbers);
    const std::string pdf = folder + "/fax-" + tag + ".pdf";
    const size_t pdfBytes = static_cast<size_t>(c.sizeMb) * 1024 * 1024;
    bench::WritePdf(pdf, pdfBytes);
    const std::string url = sandbox.base + "V1.1/SendFaxes?token=" + kToken;
    const std::string body = folder + "/body-" + tag + ".json";
    FaxSubmission s = Submission(sandbox.base, pdf, c.numbers);
    if (!WriteBody(body, s)) return false;
    const uint64_t bodyBytes = std::filesystem::file_size(body);

    const std::string self = bench::SelfPath();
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
    series.emplace_back("curl -T body.json", [&] { return bench::RunChild(curl); });
    const std::string settings = folder + "/Settings.ini";
    std::ofstream(settings) << "[Settings]\nTOKEN=" << EncodeToken(kToken) << "\nHTTP_PRINT_SERVER=" << sandbox.base
                            << "\nISPRINTTOFAX=1\n";
    series.emplace_back("zelto-send", [&] { return bench::RunChild(ZeltoSend(settings, pdf, c.numbers)); });
    if (inMemory)
        series.emplace_back("whole body in memory", [&] {
            return bench::RunChild({self, "--child-in-memory", sandbox.base, pdf, count});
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
            bench::ChildRun run = x.run();
            x.ok = x.ok && run.ok;
            x.seconds.push_back(run.seconds);
            x.cpu.push_back(run.cpuSeconds);
            x.peaks.push_back(run.peakMiB);
        }
    }
    // Every upload must have reached the sandbox whole.
    const size_t whole = wholeUploads() - before, expected = series.size() * static_cast<size_t>(runs);

    const double pdfMiB = static_cast<double>(pdfBytes) / kMiB;
    std::printf(
        "== %d MiB document to %d number(s): body %.1f MiB, %d runs each, %zu of %zu uploads arrived whole, load "
        "average %.2f\n",
        c.sizeMb, c.numbers, static_cast<double>(bodyBytes) / kMiB, runs, whole, expected, bench::LoadAverage());
    std::printf("%-24s %16s %16s %20s %8s\n", "", "wall s (median)", "CPU s (median)", "peak RSS MiB (max)", "status");
    for (auto& x : series)
        std::printf("%-24s %16.3f %16.3f %20.1f %8s\n", x.name.c_str(), Median(x.seconds), Median(x.cpu),
                    *std::max_element(x.peaks.begin(), x.peaks.end()), x.ok ? "ok" : "FAILED");

    auto peak = [](const Series& x) { return *std::max_element(x.peaks.begin(), x.peaks.end()); };
    double memoryRatio = peak(series[1]) / pdfMiB;
    double timeRatio = Median(series[1].seconds) / Median(series[0].seconds);
    const bool memoryCounts = c.sizeMb >= 20;  // below that, the program's own size dominates
    std::printf("peak memory / PDF size: streamed %.2fx%s", memoryRatio, memoryCounts ? " (target < 3x)" : "");
    if (inMemory) std::printf(", whole body in memory %.2fx", peak(series[2]) / pdfMiB);
    std::printf("\nwall time / curl: zelto-send %.2fx (target <= 1.2x)", timeRatio);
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
    if (argc == 5 && std::string(argv[1]) == "--child-in-memory")
        return ChildInMemory(argv[2], argv[3], std::atoi(argv[4]));

    // A 2 MiB upload takes about 30 ms, mostly process start-up: fewer runs than this
    // leave its median at the mercy of one slow start.
    int runs = 15;
    bool inMemory = false;
    if (!bench::ReadOptions(argc, argv, "submission_bench", runs, inMemory)) return 2;

    bench::ScratchFolder scratch;
    if (scratch.path.empty()) return 1;
    const std::string folder = scratch.path;

    // zelto-send keeps its log below the scratch folder, not in the user's.
    setenv("ZELTO_DATA_ROOT", folder.c_str(), 1);
    Sandbox sandbox;
    if (!sandbox.Start(FAX_SANDBOX_PROGRAM, folder)) {
        std::fprintf(stderr, "submission_bench: the sandbox did not start\n");
        return 1;
    }
    bool ok = true;
    for (const Case& c : {Case{20, 1}, Case{20, 10}, Case{2, 1}, Case{100, 1}})
        ok = RunCase(c, folder, sandbox, runs, inMemory) && ok;
    std::printf("%s\n", ok ? "all targets met" : "SOME TARGETS MISSED");
    return ok ? 0 : 1;
}
