// The pending-fax answer reader on a large listing, with and without the optional
// keys of each fax: both must stay linear in the answer's length.
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK_MAIN();
