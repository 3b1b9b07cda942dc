// The trends window, 900×600, its span full at two frames a second: a frame added and painted,
// the paint alone and the columns rebuilt after the window was hidden, for spans of 5 minutes to
// a day; and what a day of history costs in resident memory.
//
// The memory row reads the process's resident set before and after, so run it on its own, or the
// heap that another row freed flatters it:
//   build/bench/trend_window_bench --benchmark_filter=Resident_TrendDay/2
//   build/bench/trend_window_bench --benchmark_filter=Resident_TrendDay/10
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "app/TrendWindow.h"
#include "bench/PointerMoves.h"
#include "core/DisplayFields.h"
#include "core/ValueRules.h"
#include "tests/support/SampleReadings.h"

namespace {

using namespace orvek;

// The fields the plots show by default, phase by phase.
constexpr Field kPlotted[9] = {Field::VoltageA, Field::VoltageB, Field::VoltageC,
                               Field::CurrentA, Field::CurrentB, Field::CurrentC,
                               Field::PowerPA,  Field::PowerPB,  Field::PowerPC};

constexpr qint64 kStart = 1'797'400'000'000;  // 2026-12-16T05:46:40Z
constexpr qint64 kEvery = 500;                // two frames a second
constexpr double kMiB = 1024 * 1024;

// Readings as the decoders hand them on: slow swings with a little noise, as on a real supply, so
// the columns hold short ranges. 1024 frames' worth, repeated.
struct Frames {
    static constexpr int kCount = 1024;
    std::vector<Reading> readings;
    Frames() : readings(kCount) {
        DisplayFields fields;
        for (int n = 0; n < kCount; ++n) {
            const double t = n * 2 * M_PI / kCount;
            for (int phase = 0; phase < 3; ++phase) {
                const double noise = ((n * 7919 + phase * 104729) % 21 - 10) / 100.0;
                const double swing = std::sin(t + phase);
                fields.set(kPlotted[phase],
                           FormatGeneral(std::round((220 + 3 * swing + noise) * 10) / 10));
                fields.set(kPlotted[3 + phase],
                           FormatGeneral(std::round((5 + swing + noise) * 100) / 100));
                fields.set(kPlotted[6 + phase],
                           FormatGeneral(std::round((1100 + 200 * swing) * 10) / 10));
            }
            readings[n] = testing::readingFrom(FrameKind::Kkk, QDateTime(), fields);
        }
    }
    // The n-th reading, at `msecs`.
    const Reading& at(int n, qint64 msecs) {
        Reading& r = readings[n % kCount];
        r.pcTime = QDateTime::fromMSecsSinceEpoch(msecs);
        return r;
    }
};

// A shown 900×600 window whose span (state.range(0) minutes) is full at two frames a second.
struct FullWindow {
    TrendWindow window;
    Frames frames;
    int n = 0;
    explicit FullWindow(int minutes) {
        window.resize(900, 600);
        window.setSpanMinutes(minutes);
        window.show();
        QCoreApplication::processEvents();
        for (qint64 k = 0; k < minutes * 60 * 1000 / kEvery; ++k) addFrame();
        window.repaint();
    }
    void addFrame() {
        window.addReading(frames.at(n, kStart + n * kEvery));
        ++n;
    }
};

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * 4096 : 0;
}

// A day of frames at state.range(0) a second into a shown window, painted now and then as the
// event loop would; the resident set before (the window shown and painted empty) and after. At two
// a second, as the instrument sends them, the history holds all 172 800; at ten, it stops at its
// bound (analysis::LiveRecording::kMaxReadings), the most a history can cost.
void BM_Resident_TrendDay(benchmark::State& state) {
    const qint64 every = 1000 / state.range(0);
    for (auto _ : state) {
        auto frames = std::make_unique<Frames>();
        auto window = std::make_unique<TrendWindow>();
        window->resize(900, 600);
        window->setSpanMinutes(1440);
        window->show();
        QCoreApplication::processEvents();
        window->repaint();
        const qint64 before = residentBytes();
        const qint64 count = 24 * 3600 * 1000 / every;
        for (qint64 n = 0; n < count; ++n) {
            window->addReading(frames->at(static_cast<int>(n), kStart + n * every));
            if (n % 2000 == 0) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        window->repaint();
        const qint64 after = residentBytes();
        const double samples = static_cast<double>(window->live().recording().size());
        state.counters["samples"] = samples;
        state.counters["rss_before_MB"] = before / kMiB;
        state.counters["rss_after_MB"] = after / kMiB;
        state.counters["grown_MB"] = (after - before) / kMiB;
        state.counters["bytes_per_sample"] = (after - before) / samples;
        state.counters["reading_bytes"] = analysis::Recording::bytesPerReading();
    }
}
BENCHMARK(BM_Resident_TrendDay)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// One frame's whole cost: its values read into the live recording and the window repainted.
void BM_TrendAddFrameAndPaint(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.addFrame();
        w.window.repaint();
    }
    state.counters["samples"] = static_cast<double>(w.window.live().recording().size());
}
BENCHMARK(BM_TrendAddFrameAndPaint)
    ->Arg(5)
    ->Arg(60)
    ->Arg(360)
    ->Arg(1440)
    ->Unit(benchmark::kMicrosecond);

// The frame alone, without the paint: what a frame costs while the window waits for the loop.
void BM_TrendAddFrame(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) w.addFrame();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TrendAddFrame)->Arg(60)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The paint alone, into an image, as a repaint of the three plots.
void BM_TrendPaintPlots(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    QImage image(w.window.plot()->size(), QImage::Format_RGB32);
    for (auto _ : state) w.window.plot()->render(&image);
}
BENCHMARK(BM_TrendPaintPlots)->Arg(5)->Arg(60)->Arg(360)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The pointer moving over a full plot: the readout under the plots follows it, and the plot
// repaints what the pointer's line leaves and enters.
void BM_TrendPointerMove(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    movePointerAcross(state, w.window.plot());
}
BENCHMARK(BM_TrendPointerMove)->Arg(60)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The one-off when the window is shown after a while hidden: the columns rebuilt from the shown
// span of the history.
void BM_TrendShowAfterHidden(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    QImage image(w.window.plot()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        w.window.plot()->dataChanged();
        w.window.plot()->render(&image);
    }
}
BENCHMARK(BM_TrendShowAfterHidden)->Arg(60)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace
