// Peak memory of one polling cycle that downloads and prints a fax, for a 1 MiB and a
// 100 MiB fax, against the fax-sandbox program on loopback (a separate process, so
// that its memory is not counted).
//
//   download_bench [--runs N] [--in-memory]
//
// Each cycle runs in a fresh child process with its own ledger and download folder;
// its peak resident size comes from the kernel's accounting of that child (wait4).
// Prindle is replaced by a check that the file holds the whole fax, and the
// acknowledgement is not sent, so that every run finds the fax again.
// --in-memory adds, for comparison, the download as it was done before: the whole
// answer read into memory, the document taken out of it, decoded, then written.
// Exits non-zero when the target is missed: the 100 MiB fax's cycle peaks within
// 4 MiB of the 1 MiB fax's.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ZeltoSRV/fax_to_print.h"
#include "ZeltoSRV/srv_http.h"
#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "common/fax_api/headers.h"
#include "common/ini.h"
#include "common/text.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kFlatTargetMiB = 4.0;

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
    core.runProgram = [&](const std::vector<std::string>& argv) {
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

struct Run {
    double peakMiB = 0;
    bool ok = false;
};

Run RunChild(const std::vector<std::string>& argv) {
    Run run;
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;  // ru_maxrss is in KiB
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The sandbox program, seeded with one fax per account.
struct Sandbox {
    pid_t pid = -1;
    std::string base;

    bool Start(const std::string& program, const std::string& folder) {
        std::string seed = folder + "/seed.json";
        std::ofstream out(seed);
        out << R"({"accounts":[)";
        for (const FaxCase* c : {&kSmall, &kLarge})
            out << (c == &kSmall ? "" : ",") << R"({"token":")" << c->token << R"(","numbers":[")" << c->number
                << R"("]})";
        out << R"(],"inbox":[)";
        for (const FaxCase* c : {&kSmall, &kLarge})
            out << (c == &kSmall ? "" : ",") << R"({"token":")" << c->token << R"(","id":)" << c->id << R"(,"number":")"
                << c->number << R"(","pages":1,"file":"fax-)" << c->id << R"(.pdf"})";
        out << "]}";
        out.close();
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execl(program.c_str(), "fax-sandbox", "--seed", seed.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        char c;
        while (base.size() < 200 && read(pipeFds[0], &c, 1) == 1 && c != '\n') base += c;
        close(pipeFds[0]);
        return base.rfind("http://", 0) == 0;
    }
    ~Sandbox() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A PDF-sized file of incompressible bytes, written in steps so that this process,
// whose size every child starts from, stays small.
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

    int runs = 3;
    bool inMemory = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--in-memory")
            inMemory = true;
        else {
            std::fprintf(stderr, "usage: download_bench [--runs N] [--in-memory]\n");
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

    for (const FaxCase* c : {&kSmall, &kLarge}) WritePdf(folder + "/fax-" + c->id + ".pdf", c->bytes);
    Sandbox sandbox;
    if (!sandbox.Start(FAX_SANDBOX_PROGRAM, folder)) {
        std::fprintf(stderr, "download_bench: the sandbox did not start\n");
        return 1;
    }
    const std::string apiBase = sandbox.base + "v1/";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    struct Series {
        const char* mode;
        const char* label;
        double peak[2] = {0, 0};  // small, large
        bool ok = true;
    };
    std::vector<Series> series{{"--child-cycle", "cycle, streamed"}};
    if (inMemory) series.push_back({"--child-in-memory", "whole answer in memory"});

    int n = 0;
    for (int r = 0; r < runs; ++r) {
        for (auto& s : series) {
            for (int k = 0; k < 2; ++k) {
                const FaxCase& c = k == 0 ? kSmall : kLarge;
                Run run = RunChild({self, s.mode, apiBase, c.token, folder + "/run-" + std::to_string(n++)});
                s.ok = s.ok && run.ok;
                s.peak[k] = std::max(s.peak[k], run.peakMiB);
            }
        }
    }

    std::printf("== peak RSS of one download, max of %d runs each\n", runs);
    std::printf("%-26s %12s %12s %14s %8s\n", "", "1 MiB fax", "100 MiB fax", "difference", "status");
    for (const auto& s : series)
        std::printf("%-26s %9.1f MiB %9.1f MiB %10.1f MiB %8s\n", s.label, s.peak[0], s.peak[1], s.peak[1] - s.peak[0],
                    s.ok ? "ok" : "FAILED");
    const double difference = series[0].peak[1] - series[0].peak[0];
    const bool ok = series[0].ok && difference <= kFlatTargetMiB;
    std::printf("target: flat, the 100 MiB fax's cycle within %.0f MiB of the 1 MiB fax's: %s\n", kFlatTargetMiB,
                ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
