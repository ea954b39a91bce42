// FindUnprocessed on a ledger table of 1,000,000 rows, with and without the index on
// fileid. The file is real SQLite on disk; the connection opens and closes per call
// as the ledger always does.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "ZeltoSRV/ledger/fax_ledger.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

constexpr int kRows = 1'000'000;

// One ledger per variant, filled once for the whole run.
struct Filled {
    TempDir dir;
    std::unique_ptr<CFaxLedger> ledger;
};

Filled& Ledger(bool indexed) {
    static std::unique_ptr<Filled> made[2];
    auto& slot = made[indexed ? 1 : 0];
    if (slot) return *slot;
    slot = std::make_unique<Filled>();
    slot->ledger = std::make_unique<CFaxLedger>(slot->dir / "Zelto");
    CFaxLedger& l = *slot->ledger;
    l.trace = [](std::string_view) {};
    l.SetUseIndex(indexed);
    l.CreateTableIfMissing("TBbench");
    SqliteConnection con;
    con.Open(l.FileName());
    SqliteCommand(con, "begin;").ExecuteNonQuery();
    SqliteCommand insert(con, "insert into tbbench values(?1, '2024-01-05 09:03:07', ?2);");
    for (int i = 0; i < kRows; ++i) {
        insert.Bind(1, std::to_string(100000 + i));
        insert.Bind(2, i % 1000 == 0 ? 0 : 1);
        insert.ExecuteNonQuery();
    }
    SqliteCommand(con, "commit;").ExecuteNonQuery();
    return *slot;
}

void BM_FindUnprocessed(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    CFaxLedger& l = *Ledger(indexed).ledger;
    int i = 0;
    for (auto _ : state) {
        // Every 1000th fax is still unprocessed; look up a mix of both kinds.
        l.FindUnprocessed("TBbench", std::to_string(100000 + (i++ * 997) % kRows));
        benchmark::DoNotOptimize(l.Results().size());
    }
    state.SetLabel(indexed ? "with index on fileid" : "without index");
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_FindUnprocessed)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
