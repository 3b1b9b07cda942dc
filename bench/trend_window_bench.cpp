#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <array>
#include <cmath>
#include <vector>

#include "app/TrendWindow.h"
#include "core/DisplayFields.h"
#include "core/ValueRules.h"

namespace {

using namespace orvek;

constexpr qint64 kStart = 1'797'400'000'000;  // 2026-12-16T05:46:40Z
constexpr qint64 kEvery = 500;                // two frames a second

// Texts as the decoders leave them: slow swings with a little noise, as on a real supply, so the
// columns hold short ranges. 1024 frames' worth, repeated.
struct Frames {
    static constexpr int kCount = 1024;
    DisplayFields fields;
    std::vector<std::array<QString, kTrendSeries>> texts;
    Frames() : texts(kCount) {
        for (int n = 0; n < kCount; ++n) {
            const double t = n * 2 * M_PI / kCount;
            for (int phase = 0; phase < 3; ++phase) {
                const double noise = ((n * 7919 + phase * 104729) % 21 - 10) / 100.0;
                const double swing = std::sin(t + phase);
                texts[n][phase] = FormatGeneral(std::round((220 + 3 * swing + noise) * 10) / 10);
                texts[n][3 + phase] = FormatGeneral(std::round((5 + swing + noise) * 100) / 100);
                texts[n][6 + phase] = FormatGeneral(std::round((1100 + 200 * swing) * 10) / 10);
            }
        }
    }
    const DisplayFields& at(int n) {
        for (int i = 0; i < kTrendSeries; ++i) fields.set(kTrendFields[i], texts[n % kCount][i]);
        return fields;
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
        window.addFrame(QDateTime::fromMSecsSinceEpoch(kStart + n * kEvery), frames.at(n));
        ++n;
    }
};

// One frame's whole cost: its nine values read into the history and the window repainted.
void BM_TrendAddFrameAndPaint(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.addFrame();
        w.window.repaint();
    }
    state.counters["samples"] = static_cast<double>(w.window.history().samples().size());
}
BENCHMARK(BM_TrendAddFrameAndPaint)->Arg(5)->Arg(60)->Unit(benchmark::kMicrosecond);

// The frame alone, without the paint: what a frame costs while the window waits for the loop.
void BM_TrendAddFrame(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) w.addFrame();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TrendAddFrame)->Arg(60)->Unit(benchmark::kMicrosecond);

// The paint alone, into an image, as a repaint of the three plots.
void BM_TrendPaintPlots(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    QImage image(w.window.plot()->size(), QImage::Format_RGB32);
    for (auto _ : state) w.window.plot()->render(&image);
}
BENCHMARK(BM_TrendPaintPlots)->Arg(5)->Arg(60)->Unit(benchmark::kMicrosecond);

// The one-off when the window is shown or resized: the columns rebuilt from the whole history.
void BM_TrendShowAfterHidden(benchmark::State& state) {
    FullWindow w(static_cast<int>(state.range(0)));
    QImage image(w.window.plot()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        w.window.plot()->spanChanged();
        w.window.plot()->render(&image);
    }
}
BENCHMARK(BM_TrendShowAfterHidden)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
