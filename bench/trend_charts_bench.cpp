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
#include <QDateTime>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/PlotSeries.h"
#include "record/TrendScale.h"

namespace {

using namespace orvek;
using analysis::Quantity;

constexpr qint64 kStart = 1'797'400'000'000;  // 2026-12-16T05:46:40Z
constexpr qint64 kEvery = 500;                // two frames a second
constexpr int kColumns = 830;                 // about the hand-drawn plot's width inside its frames
const Quantity kPlotted[9] = {Quantity::VoltageA, Quantity::VoltageB, Quantity::VoltageC,
                              Quantity::CurrentA, Quantity::CurrentB, Quantity::CurrentC,
                              Quantity::PowerPA,  Quantity::PowerPB,  Quantity::PowerPC};
const char* const kNames[9] = {"Ua", "Ub", "Uc", "Ia", "Ib", "Ic", "Pa", "Pb", "Pc"};

// The values of trend_window_bench's frames: slow swings with a little noise.
void appendFrame(analysis::Recording& r, qint64 n) {
    r.time.push_back(kStart + n * kEvery);
    r.flags.push_back(0);
    const double t = (n % 1024) * 2 * M_PI / 1024;
    for (int phase = 0; phase < 3; ++phase) {
        const double noise = ((n * 7919 + phase * 104729) % 21 - 10) / 100.0;
        const double swing = std::sin(t + phase);
        r.column(kPlotted[phase]).push_back(float(std::round((220 + 3 * swing + noise) * 10) / 10));
        r.column(kPlotted[3 + phase]).push_back(float(std::round((5 + swing + noise) * 100) / 100));
        r.column(kPlotted[6 + phase]).push_back(float(std::round((1100 + 200 * swing) * 10) / 10));
    }
}

struct Charts {
    QWidget widget;
    analysis::Recording recording;
    analysis::PlotSeries plotted{recording, 5000};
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
                line->setName(QString::fromLatin1(kNames[3 * k + s]));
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
        for (qint64 k = 0; k <= span / kEvery; ++k) appendFrame(recording, n++);
        feed();
        QCoreApplication::processEvents();
    }
    void addFrame() {
        appendFrame(recording, n++);
        feed();
    }
    // The columns to the series, and each chart's axes to its range: the same pixel columns as
    // the hand-drawn plots read.
    void feed() {
        const qint64 end = recording.time.back();
        const TrendGeometry g = trendGeometry({end - span, end, true}, 0, kColumns);
        std::vector<std::size_t> bounds;
        for (qint64 k = g.firstIndex - 1; k <= g.lastIndex() + 1; ++k)
            bounds.push_back(static_cast<std::size_t>(
                std::lower_bound(recording.time.begin(), recording.time.end(), g.columnStart(k)) -
                recording.time.begin()));
        QList<QPointF> points;
        for (int k = 0; k < 3; ++k) {
            double lo = 1e300, hi = -1e300;
            timeAxes[k]->setRange(QDateTime::fromMSecsSinceEpoch(end - span),
                                  QDateTime::fromMSecsSinceEpoch(end));
            for (int s = 3 * k; s < 3 * k + 3; ++s) {
                const analysis::SeriesColumns c = analysis::seriesColumns(
                    plotted, analysis::seriesOf(kPlotted[s]), bounds, kTrendSilenceMsecs);
                points.clear();
                for (std::size_t i = 0; i < c.cells.size(); ++i) {
                    const analysis::ColumnCell& cell = c.cells[i];
                    if (!cell.has) continue;
                    lo = std::min<double>(lo, cell.lo);
                    hi = std::max<double>(hi, cell.hi);
                    const double x = (g.firstIndex - 1 + double(i) + 0.5) * g.columnMsecs;
                    points << QPointF(x, cell.first) << QPointF(x, cell.lo) << QPointF(x, cell.hi)
                           << QPointF(x, cell.last);
                }
                series[static_cast<std::size_t>(s)]->replace(points);
            }
            valueAxes[k]->setRange(lo, hi);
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
