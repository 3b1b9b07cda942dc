// TerminalView takes every received chunk for the whole run and is never trimmed, so an append
// must cost the same whether the view is empty or already holds tens of megabytes, and whether
// it shows the text, the text with its times or the hex dump. Each chunk carries its time, as the
// receive path hands it over.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTabWidget>
#include <map>
#include <memory>

#include "app/LogView.h"
#include "app/TForm1.h"

namespace {

constexpr int kChunks = 10000;
constexpr int kChunkBytes = 64;

// 64 bytes as the instrument sends them: a frame line ending in CR LF, a few bytes above 0x7F.
QString chunk(int n) {
    QString c = QStringLiteral("%1 230.12 229.87 231.05 50.01 4.567 \xC0\xE9 kkk")
                    .arg(n % 100000, 5, 10, QLatin1Char('0'));
    c = c.leftJustified(kChunkBytes - 2, QLatin1Char('.'), true);
    return c + QStringLiteral("\r\n");
}

// One window per preload, shown offscreen on the "Терминал" tab and kept for every run.
orvek::TForm1& windowHolding(int megabytes) {
    static std::map<int, std::unique_ptr<orvek::TForm1>> windows;
    auto& form = windows[megabytes];
    if (!form) {
        form = std::make_unique<orvek::TForm1>();
        form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
        form->show();
        QString text;
        text.reserve(megabytes * 1024 * 1024 + kChunkBytes);
        for (int n = 0; text.size() < megabytes * 1024 * 1024; ++n) text += chunk(n);
        form->fields().appendView(orvek::View::TerminalView, text,
                                  QDateTime::currentMSecsSinceEpoch());
        form->flushViews();
        QCoreApplication::processEvents();
    }
    return *form;
}

// Args: megabytes already held, chunks between two flushes (10000: one flush for the lot;
// 4: about what 20 ms of a 115200-baud line brings), and how the view shows them (0: text, as
// the window starts; 1: with times; 2: hex).
void BM_AppendChunks(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const int perFlush = static_cast<int>(state.range(1));
    orvek::TForm1& form = windowHolding(megabytes);
    auto* terminal = form.findChild<orvek::LogView*>(QStringLiteral("RichEdit4"));
    terminal->setShowTimes(state.range(2) == 1);
    terminal->setHexView(state.range(2) == 2);
    QStringList chunks;
    for (int n = 0; n < kChunks; ++n) chunks << chunk(n);
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();

    for (auto _ : state) {
        for (int n = 0; n < kChunks; ++n) {
            form.fields().appendView(orvek::View::TerminalView, chunks[n], startMs + n);
            if ((n + 1) % perFlush == 0) {
                form.flushViews();
                QCoreApplication::processEvents();  // the repaint that the flush asks for
            }
        }
        form.flushViews();
        QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * kChunks * kChunkBytes);
    state.counters["held_MB"] = static_cast<double>(
        form.fields().viewLog(orvek::View::TerminalView).size() / (1024.0 * 1024.0));
}
BENCHMARK(BM_AppendChunks)
    ->ArgNames({"MB", "perFlush", "shown"})
    ->ArgsProduct({{0, 50}, {10000, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
