// One polling cycle that downloads and prints a fax, for a 1 MiB and a 100 MiB fax,
// against the fax-sandbox program on loopback (a separate process, so that its
// memory is not counted), alternating with the command-line curl fetching the same
// document answer into a file (curl -o).
//
//   download_bench [--runs N] [--in-memory]
//
// Each cycle runs in a fresh child process with its own ledger and download folder;
// its peak resident size, wall and CPU time come from the kernel's accounting of that
// child (wait4). Prindle is replaced by a check that the file holds the whole fax,
// and the acknowledgement is not sent, so that every run finds the fax again.
// --in-memory adds, for comparison, the download as it was done before: the whole
// answer read into memory, the document taken out of it, decoded, then written.
// Exits non-zero when a target is missed: the 100 MiB fax's cycle peaks within 4 MiB
// of the 1 MiB fax's, and takes at most 1.3 times curl's wall time and 1.5 times its
// CPU time (medians).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZeltoSRV/fax_to_print.h"
#include "ZeltoSRV/srv_http.h"
#include "bench/child_process.h"
#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "common/fax_api/headers.h"
#include "common/ini.h"
#include "common/text.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

constexpr double kFlatTargetMiB = 4.0;
constexpr double kWallTarget = 1.3;
constexpr double kCpuTarget = 1.5;

struct FaxCase {
    const char* token;
    const char* id;
    const char* number;
    size_t bytes;
};
const FaxCase kSmall{"bench-small", "101", "61700000001", 1u << 20};
const FaxCase kLarge{"bench-large", "201", "61700000002", 100u << 20};

// The service's requests, except that the acknowledgement is never sent.
class NoAcknowledgement final : public IFaxHttp {
public:
    void SetUserAgent(const std::string& agent) override { m_http.SetUserAgent(agent); }
    void SetHeader(const std::string& name, const std::string& value) override { m_http.SetHeader(name, value); }
    FaxGetResult Get(const std::string& url, uint64_t maxBodyBytes, long totalSeconds) override {
        return m_http.Get(url, maxBodyBytes, totalSeconds);
    }
    FaxGetResult GetStreamed(const std::string& url, const BodySink& sink, uint64_t maxBodyBytes,
                             long totalSeconds) override {
        return m_http.GetStreamed(url, sink, maxBodyBytes, totalSeconds);
    }
    int Put(const std::string&) override { return 1; }

private:
    CSrvFaxHttp m_http;
};

// Child: one cycle of ZeltoSRV for the entry of `token`. 0 when the fax was handed to
// the stand-in for Prindle whole.
int ChildCycle(const std::string& apiBase, const std::string& token, const std::string& number,
               const std::string& folder, uint64_t expectedBytes) {
    std::filesystem::create_directories(folder + "/install");
    std::ofstream(folder + "/install/Settings.ini") << "[Settings]\nNOTIFY=0\nCOUNT=1\nITEM0=1|" << EncodeToken(token)
                                                    << "|" << number << "|Bench Printer|1|2024-01-05T08%3A00%3A00|\n";
    ZeltoSrvGlobals g;
    NoAcknowledgement http;
    CFaxLedger ledger(folder + "/Zelto");
    ledger.trace = [](std::string_view) {};
    CFaxToPrint core(g, http, ledger, platform::SystemClock());
    core.debugOut = [](std::string_view) {};
    core.SetApiBase(apiBase);
    core.SetDownloadFolder(folder + "/Files/");
    bool whole = false;
    core.runProgram = [&](const std::vector<std::string>& argv, const std::string&) {
        std::string path = argv[1].substr(3, argv[1].size() - 4);
        std::error_code ec;
        whole = std::filesystem::file_size(path, ec) == expectedBytes && !ec;
        return ProgramOutcome{true, 0, {}};
    };
    core.InitPaths(folder + "/install/");
    core.CheckForPrint();
    return whole ? 0 : 1;
}

// Child: the download as it was done before, the whole answer in memory.
int ChildInMemory(const std::string& apiBase, const FaxCase& fax, const std::string& folder) {
    CSrvFaxHttp http;
    http.SetUserAgent(std::string(kReceiveUserAgent));
    for (const auto& h : kReceiveHeaders) http.SetHeader(std::string(h.name), std::string(h.value));
    FaxGetResult r = http.Get(FaxDocumentUrl(FaxAddress(ReceiveFaxBase(apiBase), fax.id), fax.token),
                              kMaxDocumentAnswerBytes, kDocumentAnswerSeconds);
    if (!r.ok) return 1;
    std::string text = Trim(r.body, kWhiteSpace);
    std::string document;
    if (!ExtractDocument(text, document)) return 1;
    auto bytes = TryBase64Decode(document);
    if (!bytes || bytes->size() != fax.bytes) return 1;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/fax.pdf", std::ios::binary);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    return out ? 0 : 1;
}

// The sandbox program, seeded with one fax per account.
bool StartSandbox(bench::SandboxProgram& sandbox, const std::string& folder) {
    std::string seed = folder + "/seed.json";
    std::ofstream out(seed);
    out << R"({"accounts":[)";
    for (const FaxCase* c : {&kSmall, &kLarge})
        out << (c == &kSmall ? "" : ",") << R"({"token":")" << c->token << R"(","numbers":[")" << c->number << R"("]})";
    out << R"(],"inbox":[)";
    for (const FaxCase* c : {&kSmall, &kLarge})
        out << (c == &kSmall ? "" : ",") << R"({"token":")" << c->token << R"(","id":)" << c->id << R"(,"number":")"
            << c->number << R"(","pages":1,"file":"fax-)" << c->id << R"(.pdf"})";
    out << "]}";
    out.close();
    return sandbox.Start(FAX_SANDBOX_PROGRAM, seed);
}

const FaxCase* CaseFor(const std::string& token) {
    return token == kSmall.token ? &kSmall : token == kLarge.token ? &kLarge : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Children: --child-cycle|--child-in-memory API_BASE TOKEN FOLDER
    if (argc == 5 && (std::string(argv[1]) == "--child-cycle" || std::string(argv[1]) == "--child-in-memory")) {
        const FaxCase* fax = CaseFor(argv[3]);
        if (!fax) return 2;
        return std::string(argv[1]) == "--child-cycle"
                   ? ChildCycle(argv[2], fax->token, fax->number, argv[4], fax->bytes)
                   : ChildInMemory(argv[2], *fax, argv[4]);
    }

    int runs = 5;
    bool inMemory = false;
    if (!bench::ReadOptions(argc, argv, "download_bench", runs, inMemory)) return 2;

    bench::ScratchFolder scratch;
    if (scratch.path.empty()) return 1;
    const std::string folder = scratch.path;

    for (const FaxCase* c : {&kSmall, &kLarge}) bench::WritePdf(folder + "/fax-" + c->id + ".pdf", c->bytes);
    bench::SandboxProgram sandbox;
    if (!StartSandbox(sandbox, folder)) {
        std::fprintf(stderr, "download_bench: the sandbox did not start\n");
        return 1;
    }
    const std::string apiBase = sandbox.base + "v1/";
    const std::string self = bench::SelfPath();

    struct Series {
        const char* mode;
        const char* label;
        double peak[2] = {0, 0};        // small, large
        std::vector<double> wall = {}, cpu = {};  // of the large fax
        bool ok = true;
    };
    std::vector<Series> series{{"--child-cycle", "cycle, streamed"}};
    if (inMemory) series.push_back({"--child-in-memory", "whole answer in memory"});

    // curl fetches the large fax's answer with the headers the cycle sends.
    std::vector<std::string> curl = {
        "curl", "-sS", "-f", "-o", folder + "/curl-answer.json", "-A", std::string(kReceiveUserAgent)};
    for (const auto& h : kReceiveHeaders)
        curl.insert(curl.end(), {"-H", std::string(h.name) + ": " + std::string(h.value)});
    curl.insert(curl.end(), {"-H", std::string(kReceiveNoCacheLine)});
    curl.push_back(FaxDocumentUrl(FaxAddress(ReceiveFaxBase(apiBase), kLarge.id), kLarge.token));
    std::vector<double> curlWall, curlCpu;
    bool curlOk = true;

    int n = 0;
    // Interleaved, so that a passing disturbance on the machine hits every series alike.
    for (int r = 0; r < runs; ++r) {
        bench::ChildRun c = bench::RunChild(curl);
        curlOk = curlOk && c.ok;
        curlWall.push_back(c.seconds);
        curlCpu.push_back(c.cpuSeconds);
        for (auto& s : series) {
            for (int k = 0; k < 2; ++k) {
                const FaxCase& fax = k == 0 ? kSmall : kLarge;
                bench::ChildRun run =
                    bench::RunChild({self, s.mode, apiBase, fax.token, folder + "/run-" + std::to_string(n++)});
                s.ok = s.ok && run.ok;
                s.peak[k] = std::max(s.peak[k], run.peakMiB);
                if (k == 1) {
                    s.wall.push_back(run.seconds);
                    s.cpu.push_back(run.cpuSeconds);
                }
            }
        }
    }
    std::error_code ec;
    const bool curlWhole = std::filesystem::file_size(folder + "/curl-answer.json", ec) > kLarge.bytes && !ec;

    std::printf("== one download, %d runs each, load average %.2f\n", runs, bench::LoadAverage());
    std::printf("%-26s %12s %12s %14s %12s %12s %8s\n", "", "1 MiB fax", "100 MiB fax", "difference", "wall s", "CPU s",
                "status");
    std::printf("%-26s %12s %12s %14s %12.3f %12.3f %8s\n", "curl -o (100 MiB answer)", "", "", "",
                bench::Median(curlWall), bench::Median(curlCpu), curlOk && curlWhole ? "ok" : "FAILED");
    for (const auto& s : series)
        std::printf("%-26s %8.1f MiB %8.1f MiB %10.1f MiB %12.3f %12.3f %8s\n", s.label, s.peak[0], s.peak[1],
                    s.peak[1] - s.peak[0], bench::Median(s.wall), bench::Median(s.cpu), s.ok ? "ok" : "FAILED");
    const double difference = series[0].peak[1] - series[0].peak[0];
    const double wallRatio = bench::Median(series[0].wall) / bench::Median(curlWall);
    const double cpuRatio = bench::Median(series[0].cpu) / bench::Median(curlCpu);
    const bool flat = difference <= kFlatTargetMiB;
    const bool fast = wallRatio <= kWallTarget && cpuRatio <= kCpuTarget;
    std::printf("memory: the 100 MiB fax's cycle within %.0f MiB of the 1 MiB fax's: %.1f MiB, %s\n", kFlatTargetMiB,
                difference, flat ? "met" : "MISSED");
    std::printf("wall time / curl: %.2fx (target <= %.1fx); CPU time / curl: %.2fx (target <= %.1fx): %s\n", wallRatio,
                kWallTarget, cpuRatio, kCpuTarget, fast ? "met" : "MISSED");
    const bool ok = series[0].ok && curlOk && curlWhole && flat && fast;
    std::printf("%s\n", ok ? "all targets met" : "SOME TARGETS MISSED");
    return ok ? 0 : 1;
}
