// The analysis' steps on a day of readings logs at the instrument's pace (make the logs once with
// make_week_logs): the load on one thread and on all, and the whole analysis of what it loaded.
//   analysis_load_bench FOLDER [benchmark options]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "analysis/Analysis.h"

namespace {

QString folder;

void BM_Load(benchmark::State& state) {
    orvek::analysis::LoadOptions o;
    o.threads = static_cast<int>(state.range(0));
    std::int64_t rows = 0;
    for (auto _ : state) {
        const orvek::analysis::LoadResult r = orvek::analysis::load({folder}, o);
        if (!r.ok()) state.SkipWithError(qPrintable(r.error));
        for (const auto& in : r.instruments) rows = static_cast<std::int64_t>(in.recording.size());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Load)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Analyse(benchmark::State& state) {
    const orvek::analysis::LoadResult r = orvek::analysis::load({folder});
    if (!r.ok() || r.instruments.empty()) {
        state.SkipWithError("no readings loaded");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvek::analysis::analyse(r.instruments[0]));
}
BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: analysis_load_bench FOLDER [benchmark options]\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
