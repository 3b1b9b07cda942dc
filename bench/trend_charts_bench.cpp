// What the trends window would cost drawn by Qt Charts instead of by hand: three QChartViews of
// three QLineSeries each, 900×600 in all, fed the same pixel columns as the hand-drawn plot (the
// first, lowest, highest and last value of each column, so a paint still reads one column per
// pixel), a QDateTimeAxis and a QValueAxis each. Compare with trend_window_bench's rows of the same
// names. The series have no gaps here, which a QLineSeries cannot draw: each stretch between two
// gaps would need a series of its own, so this is Qt Charts at its cheapest.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <memory>
#include <vector>

#include "record/TrendHistory.h"
#include "record/TrendScale.h"

namespace {

using namespace orvek;

constexpr qint64 kStart = 1'797'400'000'000;  // 2026-12-16T05:46:40Z
constexpr qint64 kEvery = 500;                // two frames a second
constexpr int kColumns = 830;                 // about the hand-drawn plot's width inside its frames

// The values of trend_window_bench's frames: slow swings with a little noise.
TrendSample frame(qint64 n) {
    TrendSample s;
    s.msecs = kStart + n * kEvery;
    const double t = (n % 1024) * 2 * M_PI / 1024;
    for (int phase = 0; phase < 3; ++phase) {
        const double noise = ((n * 7919 + phase * 104729) % 21 - 10) / 100.0;
        const double swing = std::sin(t + phase);
        s.values[phase] = std::round((220 + 3 * swing + noise) * 10) / 10;
        s.values[3 + phase] = std::round((5 + swing + noise) * 100) / 100;
        s.values[6 + phase] = std::round((1100 + 200 * swing) * 10) / 10;
    }
    return s;
}

struct Charts {
    QWidget widget;
    TrendHistory history;
    TrendColumns columns;
    qint64 span;
    qint64 n = 0;
    std::vector<QLineSeries*> series;
    std::vector<QDateTimeAxis*> timeAxes;
    std::vector<QValueAxis*> valueAxes;

    explicit Charts(int minutes) : span(minutes * 60'000LL) {
        auto* layout = new QVBoxLayout(&widget);
        for (int k = 0; k < 3; ++k) {
            auto* chart = new QChart;
            auto* time = new QDateTimeAxis;
            time->setFormat(QStringLiteral("hh:mm"));
            auto* value = new QValueAxis;
            chart->addAxis(time, Qt::AlignBottom);
            chart->addAxis(value, Qt::AlignLeft);
            for (int s = 0; s < 3; ++s) {
                auto* line = new QLineSeries;
                line->setName(trendSeriesName(3 * k + s));
                chart->addSeries(line);
                line->attachAxis(time);
                line->attachAxis(value);
                series.push_back(line);
            }
            timeAxes.push_back(time);
            valueAxes.push_back(value);
            layout->addWidget(new QChartView(chart));
        }
        widget.resize(900, 600);
        widget.show();
        for (qint64 k = 0; k <= span / kEvery; ++k) history.add(frame(n++));
        columns.rebuild(history.samples(), static_cast<double>(span) / (kColumns - 1),
                        kColumns + 1);
        feed();
        QCoreApplication::processEvents();
    }
    void addFrame() {
        history.add(frame(n++));
        columns.add(history.samples().back());
        feed();
    }
    // The columns to the series, and each chart's axes to its range.
    void feed() {
        const qint64 end = history.samples().back().msecs;
        QList<QPointF> points;
        for (int k = 0; k < 3; ++k) {
            const auto range = columns.range(
                columns.firstIndex(), columns.firstIndex() + columns.count() - 1, 3 * k, 3 * k + 3);
            valueAxes[k]->setRange(range->first, range->second);
            timeAxes[k]->setRange(QDateTime::fromMSecsSinceEpoch(end - span),
                                  QDateTime::fromMSecsSinceEpoch(end));
            for (int s = 3 * k; s < 3 * k + 3; ++s) {
                points.clear();
                for (int i = 0; i < columns.count(); ++i) {
                    const TrendCell& c = columns.cell(i, s);
                    if (!c.has) continue;
                    const double x = (columns.firstIndex() + i + 0.5) * columns.columnMsecs();
                    points << QPointF(x, c.first) << QPointF(x, c.lo) << QPointF(x, c.hi)
                           << QPointF(x, c.last);
                }
                series[static_cast<std::size_t>(s)]->replace(points);
            }
        }
    }
};

// One frame's whole cost: its values into the history and the columns, the series fed again and
// the charts drawn.
void BM_TrendAddFrameAndPaint(benchmark::State& state) {
    Charts c(static_cast<int>(state.range(0)));
    QImage image(c.widget.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        c.addFrame();
        c.widget.render(&image);
    }
}
BENCHMARK(BM_TrendAddFrameAndPaint)->Arg(60)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The paint alone, into an image.
void BM_TrendPaintPlots(benchmark::State& state) {
    Charts c(static_cast<int>(state.range(0)));
    QImage image(c.widget.size(), QImage::Format_RGB32);
    for (auto _ : state) c.widget.render(&image);
}
BENCHMARK(BM_TrendPaintPlots)->Arg(60)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace
