// The fax history window against a journal of 10,000 sent and 10,000 received faxes:
// opening it until its first page is shown (offscreen), and one search over it. The
// journal is a real history file, built once for the whole run. Opening must stay under
// half a second; the program fails when it does not.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "ZeltoUI/history/history_window.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::ui;

namespace {

constexpr int kEntries = 10'000;
constexpr double kOpenTargetMs = 500;

std::string Time(int i) {
    // Spread over about a month, one entry every few minutes.
    int minutes = i * 4;
    char text[32];
    std::snprintf(text, sizeof text, "2026-11-%02d %02d:%02d:00", 1 + minutes / (24 * 60) % 28, minutes / 60 % 24,
                  minutes % 60);
    return text;
}

const std::string& Journal() {
    static TempDir dir;
    static const std::string file = [] {
        std::string name = dir / "History.db";
        FaxHistory history(name);
        for (int i = 0; i < 50; ++i)
            history.AddBookEntry({0, "Customer " + std::to_string(i), "6173000" + std::to_string(1000 + i)});
        for (int i = 0; i < kEntries; ++i) {
            SentFax fax;
            fax.time = Time(i);
            fax.documentName = "Invoice " + std::to_string(10000 + i);
            fax.pages = 1 + i % 7;
            fax.numbers = {"6173000" + std::to_string(1000 + i % 200)};
            if (i % 10 == 0) fax.numbers.push_back("61711111111");
            fax.subject = "Invoice " + std::to_string(10000 + i);
            fax.outcome = i % 17 == 0 ? SentOutcome::Refused : SentOutcome::Accepted;
            fax.detail = "Fax ID " + std::to_string(500000 + i);
            fax.source = i % 3 ? "dialog" : "zelto-send";
            history.AddSent(fax);
            ReceivedFax in;
            in.time = Time(i);
            in.faxId = std::to_string(900000 + i);
            in.number = "6125555" + std::to_string(1000 + i % 5);
            in.printer = "Office Laser";
            in.printed = true;
            history.AddReceived(in);
        }
        return name;
    }();
    return file;
}

HistoryEnvironment Environment() {
    HistoryEnvironment env;
    env.historyFile = Journal();
    return env;
}

void BM_OpenHistoryWindow(benchmark::State& state) {
    HistoryEnvironment env = Environment();
    for (auto _ : state) {
        CHistoryWindow window(env);
        if (!window.Load()) state.SkipWithError("the journal cannot be opened");
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());  // the first page, painted
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.counters["sent"] = kEntries;
    state.counters["received"] = kEntries;
}
BENCHMARK(BM_OpenHistoryWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A search as the typing pause ends: both lists read again through the store.
void BM_SearchHistoryWindow(benchmark::State& state) {
    CHistoryWindow window(Environment());
    if (!window.Load()) state.SkipWithError("the journal cannot be opened");
    window.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        window.SearchField()->setText(++i % 2 ? QStringLiteral("customer 1") : QStringLiteral("617300"));
        window.SearchNow();
        QApplication::processEvents();
    }
    state.counters["rows shown"] = window.SentModel().rowCount();
}
BENCHMARK(BM_SearchHistoryWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints as usual and keeps the slowest mean time of opening the window.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.benchmark_name().rfind("BM_OpenHistoryWindow", 0) == 0 && run.iterations > 0) {
                double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                            benchmark::GetTimeUnitMultiplier(run.time_unit);
                openMs = std::max(openMs, ms);
            }
    }
    double openMs = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.openMs < 0) return 0;  // filtered out
    std::printf("history window opens with %d + %d entries in %.1f ms (target: under %.0f ms)\n", kEntries, kEntries,
                reporter.openMs, kOpenTargetMs);
    return reporter.openMs < kOpenTargetMs ? 0 : 1;
}
