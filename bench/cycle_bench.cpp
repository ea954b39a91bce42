// One polling cycle over an answer that lists 10,000 waiting faxes, with the service
// answering from memory and the real ledger on disk:
//  - none of them for the entry's numbers (the scan and the filters alone);
//  - all of them for the entry, each already printed (every fax goes to the ledger and
//    is acknowledged again).

#include <benchmark/benchmark.h>

#include "ZeltoSRV/fax_to_print.h"
#include "common/ini.h"
#include "fake_clock.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

// Times CheckForPrint with its surroundings held fixed: one prepared answer, a fake clock and
// settings with a single entry. The benchmark argument picks the number written into the answer,
// which decides whether its faxes match that entry. For the matching case the ledger table is
// filled before the loop, so the timed cycles start with the faxes already recorded.
constexpr int kFaxes = 10'000;

class MemoryService : public IFaxHttp {
public:
    explicit MemoryService(std::string answer) : m_answer(std::move(answer)) {}
    void SetUserAgent(const std::string&) override {}
    void SetHeader(const std::string&, const std::string&) override {}
    FaxGetResult Get(const std::string&, uint64_t, long) override {
        FaxGetResult r;
        r.ok = true;
        r.status = 200;
        r.body = m_answer;
        return r;
    }
    int Put(const std::string&) override {
        ++puts;
        return 1;
    }
    long puts = 0;

private:
    std::string m_answer;
};

std::string Answer(const std::string& number) {
    std::string body = "{\"Success\":true,\"Response\":[";
    // IDs run from 500000 to 509999, the same range as the ledger rows inserted below; the comma
    // goes before each object but the first, as JSON allows none after the last.
    for (int i = 0; i < kFaxes; ++i)
        body += std::string(i ? "," : "") + "{\"ID\":" + std::to_string(500000 + i) + ",\"Number\":\"" + number +
                "\",\"NumberOfPages\":2,\"Date\":\"2024-01-05T06:03:07\"}";
    return body + "]}";
}

void BM_Cycle(benchmark::State& state) {
    const bool forEntry = state.range(0) != 0;
    TempDir dir;
    WriteAll(dir / "Settings.ini", "[Settings]\nCOUNT=1\nITEM0=1|" + EncodeToken("bench-token") +
                                       "|61711111111|P|1|2024-01-05T08%3A00%3A00|\n");
    FakeClock clock;
    ZeltoSrvGlobals g;
    MemoryService service(Answer(forEntry ? "61711111111" : "61799999999"));
    CFaxLedger ledger(dir / "Zelto");
    ledger.trace = [](std::string_view) {};
    CFaxToPrint core(g, service, ledger, clock);
    core.debugOut = [](std::string_view) {};
    core.SetApiBase("https://api.bench/v1/");
    g.g_programFolder = dir.path() + "/";
    g.g_settingsPath = dir / "Settings.ini";
    if (forEntry) {
        // The insert below spells this name in lower case; SQLite ignores case in table names, so
        // both mean one table.
        ledger.CreateTableIfMissing("TBbenchtoken");
        SqliteConnection con;
        con.Open(ledger.FileName());
        // One transaction holds all 10,000 rows; without it SQLite would commit each insert to
        // disk by itself.
        SqliteCommand(con, "begin;").ExecuteNonQuery();
        SqliteCommand insert(con, "insert into tbbenchtoken values(?1, '2024-01-05 09:03:07', 1);");
        for (int i = 0; i < kFaxes; ++i) {
            insert.Bind(1, std::to_string(500000 + i));
            insert.ExecuteNonQuery();
        }
        SqliteCommand(con, "commit;").ExecuteNonQuery();
    }
    for (auto _ : state) core.CheckForPrint();
    state.counters["faxes"] = kFaxes;
    // The service's count runs on over all iterations, so dividing gives one cycle's share: 10,000
    // when each fax is acknowledged once.
    state.counters["acks/cycle"] = static_cast<double>(service.puts) / static_cast<double>(state.iterations());
    state.SetLabel(forEntry ? "all for the entry, already printed" : "none for the entry");
}
BENCHMARK(BM_Cycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
