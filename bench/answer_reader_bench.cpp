// The pending-fax answer reader on a large listing, with and without the optional
// keys of each fax: both must stay linear in the answer's length. And the fax document
// answer read in the pieces the network hands over, against two plain scans for its
// brace and quotes and a whole-text decode of the same bytes: the reading should cost
// little more than the decoding.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "common/fax_api/unretrieved_faxes.h"

namespace {

std::string Listing(int faxes, bool withOptionalKeys) {
    std::string text = "{\"Success\":true,\"Response\":[";
    for (int i = 0; i < faxes; ++i) {
        text += (i ? ",{" : "{") + std::string("\"ID\":") + std::to_string(100000 + i);
        if (withOptionalKeys) text += ",\"Number\":\"61711111111\",\"NumberOfPages\":2";
        text += ",\"Date\":\"2024-01-05T09:03:07\"}";
    }
    return text + "]}";
}

void BM_ScanPendingAnswer(benchmark::State& state) {
    const std::string answer = Listing(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(zelto::ScanPendingAnswer(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ScanPendingAnswer)
    ->ArgNames({"faxes", "keys"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({40000, 1})
    ->Args({40000, 0})
    ->Unit(benchmark::kMillisecond);

const std::string& DocumentAnswer() {
    static const std::string answer = [] {
        std::string pdf(32u << 20, '\0');
        std::mt19937_64 rng(3);
        for (size_t i = 0; i + 8 <= pdf.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(pdf.data() + i, &v, 8);
        }
        return R"({"Success":true,"Message":"","Response":")" + zelto::Base64Encode(pdf) + "\"}";
    }();
    return answer;
}

constexpr size_t kPiece = 256 * 1024;

void BM_DocumentAnswerReader(benchmark::State& state) {
    const std::string& answer = DocumentAnswer();
    for (auto _ : state) {
        uint64_t out = 0;
        zelto::DocumentAnswerReader reader([&out](std::string_view bytes) {
            out += bytes.size();
            return true;
        });
        for (size_t at = 0; at < answer.size(); at += kPiece) reader.Feed(std::string_view(answer).substr(at, kPiece));
        if (reader.Finish() != zelto::DocumentAnswer::Document) state.SkipWithError("no document read");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DocumentAnswerReader)->Unit(benchmark::kMillisecond);

// What the reader cannot do without: find the brace and the quotes, and decode.
void BM_DocumentScanAndDecodeOnly(benchmark::State& state) {
    const std::string& answer = DocumentAnswer();
    const size_t from = answer.find("\"Response\":\"") + 12, to = answer.rfind('"');
    std::string bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(answer.data() + from, '}', answer.size() - from));
        benchmark::DoNotOptimize(std::memchr(answer.data() + from, '"', answer.size() - from));
        zelto::Base64StreamDecoder decoder;
        for (size_t at = from; at < to; at += kPiece) {
            bytes.clear();
            decoder.Feed(std::string_view(answer).substr(at, std::min(kPiece, to - at)), bytes);
        }
        if (!decoder.Finish(bytes)) state.SkipWithError("the document is not Base64");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DocumentScanAndDecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
