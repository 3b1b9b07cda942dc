// The trends window reviewing a week of readings logs (bench/make_week_logs FOLDER 7: 7 files,
// 1.2 million readings) at 900×600, as `orvek --review FOLDER` runs it: the files read, analysed
// and shown with their plots; a repaint at spans from the whole week to seconds, with the
// columns as they stand (a pointer's strip, a live frame) and made anew (the wheel's step); the
// pointer moving over the plots, the phasor diagram following it; and the process's resident
// memory with the week shown. Measure as on two cores (bench/review_window.sh does):
//   taskset -c 0,1 build/bench/review_window_bench FOLDER [benchmark options]
// The opening row is one run (its cold start is the figure); run it first, or alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <cstdio>
#include <cstring>
#include <memory>

#include "analysis/Load.h"
#include "app/TrendWindow.h"
#include "bench/PointerMoves.h"

namespace {

using namespace orvek;

QString folder;
std::unique_ptr<TrendWindow> shown;  // the week, opened by the first row and kept

double statusMb(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
    std::fclose(f);
    return kb / 1024;
}

// The files chosen to the window on screen with its plots drawn: what main does for --review.
void openWeek() {
    analysis::LoadResult loaded = analysis::load({folder});
    if (!loaded.ok()) {
        std::fprintf(stderr, "review_window_bench: %s\n", qPrintable(loaded.error));
        std::exit(2);
    }
    shown = std::make_unique<TrendWindow>();
    shown->resize(900, 600);
    shown->showRecordings(std::move(loaded));
    shown->show();
    QCoreApplication::processEvents();
    shown->repaint();
}

void BM_OpenWeekToPlots(benchmark::State& state) {
    for (auto _ : state) {
        shown.reset();
        QElapsedTimer clock;
        clock.start();
        openWeek();
        state.counters["to_plots_ms"] = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    QCoreApplication::processEvents();
    state.counters["readings"] = static_cast<double>(shown->shownRecording().size());
    state.counters["rss_MB"] = statusMb("VmRSS:");
    state.counters["peak_rss_MB"] = statusMb("VmHWM:");
}
BENCHMARK(BM_OpenWeekToPlots)->Iterations(1)->Unit(benchmark::kMillisecond);

TrendWindow& week() {
    if (!shown) openWeek();
    return *shown;
}

// The span of state.range(0) seconds (0: the whole week) about the middle of the week.
void showSpan(TrendWindow& w, qint64 seconds) {
    w.showWhole();
    const TrendRange whole = w.shownRange();
    if (seconds == 0) return;
    const qint64 middle = whole.start + whole.msecs() / 2;
    w.showSpan({middle, middle + seconds * 1000, false}, false);
}

// A repaint with the columns made: what a live frame, an expose or the pointer's strip costs.
void BM_RepaintWeek(benchmark::State& state) {
    TrendWindow& w = week();
    showSpan(w, state.range(0));
    QImage image(w.plot()->size(), QImage::Format_RGB32);
    w.plot()->render(&image);
    for (auto _ : state) w.plot()->render(&image);
}

// A repaint after the span changed: the columns made again from the pyramids, the axes and labels
// laid out again, then painted — each notch of the wheel.
void BM_ZoomStepWeek(benchmark::State& state) {
    TrendWindow& w = week();
    showSpan(w, state.range(0));
    QImage image(w.plot()->size(), QImage::Format_RGB32);
    const TrendRange start = w.shownRange();
    int k = 0;
    for (auto _ : state) {
        // In and out again about a quarter across, so the span stays about the same.
        w.zoom(0.25, (k++ % 2) ? -1 : 1);
        w.plot()->render(&image);
    }
    w.showSpan(start, false);
}

// All the default plots and twelve series more: voltages, currents, powers and their totals,
// frequency, unbalance and energy.
void BM_ZoomStepWeekManyPlots(benchmark::State& state) {
    TrendWindow& w = week();
    const std::vector<int> before = w.groups();
    std::vector<int> many;
    for (const char* key : {"voltages", "currents", "active", "activeTotal", "reactiveTotal",
                            "frequency", "voltageUnbalance", "activeEnergy"})
        many.push_back(trendGroupIndex(QString::fromLatin1(key)));
    w.setGroups(many);
    showSpan(w, state.range(0));
    QImage image(w.plot()->size(), QImage::Format_RGB32);
    w.plot()->render(&image);  // the derived columns and their pyramids are made once, here
    int k = 0;
    for (auto _ : state) {
        w.zoom(0.25, (k++ % 2) ? -1 : 1);
        w.plot()->render(&image);
    }
    w.setGroups(before);
}

// The pointer moving over the plots: the readout, the moment's reading, the diagram drawn at it
// and the two strips repainted, as the event loop runs them.
void BM_PointerDiagramWeek(benchmark::State& state) {
    TrendWindow& w = week();
    showSpan(w, state.range(0));
    QCoreApplication::processEvents();
    movePointerAcross(state, w.plot());
}

// Spans in seconds: the week, a day, an hour, a minute, ten seconds.
#define SPANS Arg(0)->Arg(86400)->Arg(3600)->Arg(60)->Arg(10)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RepaintWeek)->SPANS;
BENCHMARK(BM_ZoomStepWeek)->SPANS;
BENCHMARK(BM_ZoomStepWeekManyPlots)->SPANS;
BENCHMARK(BM_PointerDiagramWeek)->SPANS;

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: review_window_bench FOLDER [benchmark options]\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    benchmark::RunSpecifiedBenchmarks();
    shown.reset();
    return 0;
}
