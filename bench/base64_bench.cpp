// Base64 of a 30 MB buffer, ours against OpenSSL's block coder, with the ratio printed.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "common/base64.h"

using namespace zelto;

namespace {

// Measures how fast both coders encode and decode the same random data, and reduces the four
// results to two ratios. Plain() and Encoded() build the shared input on first use, and main calls
// them before the runs so that this work stays out of the timings. RatioReporter keeps throughput
// by benchmark name, and main looks the names up afterwards, so its strings must match the
// registered functions.
constexpr size_t kBytes = 30 * 1000 * 1000;  // a multiple of 3: no padding, as OpenSSL's block coder expects

const std::string& Plain() {
    static const std::string data = [] {
        std::string s(kBytes, '\0');
        // The fixed seed gives the same bytes in every run; each 64-bit draw is cut down to one
        // char.
        std::mt19937_64 rng(1);
        for (auto& c : s) c = static_cast<char>(rng());
        return s;
    }();
    return data;
}

const std::string& Encoded() {
    static const std::string data = Base64Encode(Plain());
    return data;
}

// Both coders write into a buffer made once, so the figures compare the coding and
// not the page faults of a fresh 40 MB allocation.
void Encode_Zelto(benchmark::State& state) {
    std::string out(Base64EncodedSize(kBytes), '\0');
    for (auto _ : state) {
        Base64EncodeTo(out.data(), Plain());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void Encode_OpenSSL(benchmark::State& state) {
    // Every 3 bytes become 4 characters, so 30,000,000 bytes give 40,000,000, and the extra byte
    // takes the NUL that EVP_EncodeBlock writes at the end.
    std::string out(kBytes / 3 * 4 + 1, '\0');
    for (auto _ : state) {
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(Plain().data()), static_cast<int>(kBytes));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void Decode_Zelto(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(Encoded()));
    // Counts the decoded bytes, not the 40 MB of text read, so that decode and encode figures use
    // the same measure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void Decode_OpenSSL(benchmark::State& state) {
    std::string out(kBytes + 3, '\0');
    for (auto _ : state) {
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(Encoded().data()),
                                static_cast<int>(Encoded().size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(Encode_Zelto)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_Zelto)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_OpenSSL)->Unit(benchmark::kMillisecond);

// Console output as usual, and the throughput of each run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            // Runs are keyed by name, so with repetitions the last one replaces those before it.
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rate;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Plain();
    Encoded();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs) {
        double a = reporter.rate[ours], b = reporter.rate[theirs];
        // A benchmark left out by a filter gets rate 0 from operator[], so its ratio prints as
        // 0.00 and nothing is divided by zero.
        return b > 0 ? a / b : 0.0;
    };
    std::printf("\nBase64 throughput, ours / OpenSSL (target >= 1.00):\n");
    std::printf("  encode: %.2f\n", ratio("Encode_Zelto", "Encode_OpenSSL"));
    std::printf("  decode: %.2f\n", ratio("Decode_Zelto", "Decode_OpenSSL"));
    benchmark::Shutdown();
    return 0;
}
