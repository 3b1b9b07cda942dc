// LogView over a ByteLog: the same stream of 64-byte chunks as terminal_view_bench, into an empty
// log and one holding 50 MB, with the view shown and painted as text, with times or as hex; a
// jump anywhere into 50 MB and its paint; and what a byte held costs in resident memory, its
// read's arrival time included (the QPlainTextEdit the window used before held some 46 bytes per
// byte).
//
// The memory row reads the process's resident set before and after, so run it on its own, or the
// heap that another row freed flatters it:
//   build/bench/log_view_bench --benchmark_filter=Resident_LogView
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <map>
#include <memory>

#include "app/Fonts.h"
#include "app/LogView.h"
#include "core/ByteLog.h"
#include "tests/support/SampleFrames.h"

namespace {

constexpr int kChunks = 10000;
constexpr int kChunkBytes = 64;
constexpr qint64 kMiB = 1024 * 1024;

// 64 bytes as the instrument sends them: a frame line ending in CR LF, a few bytes above 0x7F.
QByteArray chunk(int n) {
    QString c = QStringLiteral("%1 230.12 229.87 231.05 50.01 4.567 \xC0\xE9 kkk")
                    .arg(n % 100000, 5, 10, QLatin1Char('0'));
    c = c.leftJustified(kChunkBytes - 2, QLatin1Char('.'), true);
    return (c + QStringLiteral("\r\n")).toLatin1();
}

// The Terminal tab's view: its font and size, shown offscreen.
struct TerminalView {
    orvek::ByteLog log;  // declared first: it outlives the view
    orvek::LogView view;

    TerminalView() {
        view.setFont(orvek::designFont(orvek::Face::MsSansSerif, orvek::kPx8pt));
        view.resize(873, 377);
        view.setLog(&log);
        view.show();
        QCoreApplication::processEvents();
    }
};

// One view per preload, kept for every run. Never destroyed: main() ends QApplication first,
// and a widget deleted after it crashes the program on its way out.
TerminalView& viewHolding(int megabytes) {
    static auto& views = *new std::map<int, std::unique_ptr<TerminalView>>;
    auto& shown = views[megabytes];
    if (!shown) {
        shown = std::make_unique<TerminalView>();
        QByteArray text;
        text.reserve(megabytes * kMiB + kChunkBytes);
        for (int n = 0; text.size() < megabytes * kMiB; ++n) text += chunk(n);
        // As the terminal holds a run: a time for each read.
        const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
        for (qsizetype at = 0; at < text.size(); at += kChunkBytes)
            shown->log.append(
                QByteArrayView(text).sliced(at, std::min<qsizetype>(kChunkBytes, text.size() - at)),
                startMs + at / kChunkBytes);
        shown->view.logChanged();
        QCoreApplication::processEvents();
    }
    return *shown;
}

// How the view shows the log: 0 text, as the window starts; 1 with times; 2 hex.
void showAs(orvek::LogView& view, int64_t shown) {
    view.setShowTimes(shown == 1);
    view.setHexView(shown == 2);
}

// Args: megabytes already held, chunks between two passes of the event loop (10000: one repaint
// for the lot; 4: about what 20 ms of a 115200-baud line brings), how the view shows them.
void BM_AppendChunks(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const int perPaint = static_cast<int>(state.range(1));
    TerminalView& shown = viewHolding(megabytes);
    showAs(shown.view, state.range(2));
    std::vector<QByteArray> chunks;
    for (int n = 0; n < kChunks; ++n) chunks.push_back(chunk(n));
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();

    for (auto _ : state) {
        for (int n = 0; n < kChunks; ++n) {
            shown.log.append(chunks[n], startMs + n);
            shown.view.logChanged();
            if ((n + 1) % perPaint == 0) QCoreApplication::processEvents();  // the repaint
        }
        QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * kChunks * kChunkBytes);
    state.counters["held_MB"] = static_cast<double>(shown.log.size()) / kMiB;
}

// A reader dragging the scroll bar through a 50 MB history: each step jumps to another place and
// paints it at once. Arg: how the view shows the log.
void BM_ScrollHistory(benchmark::State& state) {
    TerminalView& shown = viewHolding(50);
    showAs(shown.view, state.range(0));
    QScrollBar* bar = shown.view.verticalScrollBar();
    constexpr int kSteps = 200;
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            // Spread over the whole range, back and forth, never twice the same place.
            bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) *
                                           ((i * 7919) % kSteps) / kSteps));
            shown.view.viewport()->repaint();
        }
    }
    state.counters["ms_per_jump"] =
        static_cast<double>(elapsed.nsecsElapsed()) / 1e6 / (kSteps * state.iterations());
    bar->setValue(bar->maximum());
    showAs(shown.view, 0);
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * 4096 : 0;
}

// What the instrument sends for hours: both frames and a status line, lines of 3..60 bytes
// ending mostly in CR LF, cut into 64-byte reads.
std::vector<QByteArray> instrumentReads() {
    using namespace orvek::samples;
    const QByteArray text =
        (kkkFrame() + QStringLiteral("\r\n") + techFrame() + QStringLiteral("\r\n") + statusLine())
            .toLatin1();
    std::vector<QByteArray> reads;
    for (qsizetype at = 0; at < text.size(); at += kChunkBytes)
        reads.push_back(text.mid(at, kChunkBytes));
    return reads;
}

// Resident memory grown per byte held, after the view took `megabytes` of instrument text read by
// read, painting now and then as the event loop would.
void BM_Resident_LogView(benchmark::State& state) {
    const qint64 target = state.range(0) * kMiB;
    const std::vector<QByteArray> reads = instrumentReads();
    for (auto _ : state) {
        auto shown = std::make_unique<TerminalView>();
        const qint64 before = residentBytes();
        const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
        for (qint64 n = 0; shown->log.size() < target; ++n) {
            // A time for each read, as the receive path gives the terminal.
            shown->log.append(reads[n % reads.size()], startMs + 25 * n);
            shown->view.logChanged();
            if (n % 1000 == 0) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const qint64 grown = residentBytes() - before;
        const double held = static_cast<double>(shown->log.size());
        state.counters["held_MB"] = held / kMiB;
        state.counters["rss_per_byte"] = grown / held;
        state.counters["heap_per_byte"] = shown->log.memoryUsed() / held;
        state.counters["lines"] = static_cast<double>(shown->log.lineCount());
        state.counters["timed_reads"] = static_cast<double>(shown->log.timedReads());
        shown->log.clear();
        shown->view.logChanged();
        QCoreApplication::processEvents();
        state.counters["kept_after_clear_MB"] =
            static_cast<double>(residentBytes() - before) / kMiB;
    }
}
BENCHMARK(BM_Resident_LogView)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

// After the memory rows, so that their resident figures start from a fresh heap in a full run.
BENCHMARK(BM_AppendChunks)
    ->ArgNames({"MB", "perPaint", "shown"})
    ->ArgsProduct({{0, 50}, {10000, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_ScrollHistory)
    ->ArgNames({"shown"})
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
