// The whole window's receive handler on a realistic stream (KkkFrame, status line, TechFrame, over
// and over), cut into chunks of a fixed size: reading the port, the terminal and frame views, the
// decoders, the labels, the diagram's redraw and the "b" the status line sends. The window is
// shown offscreen, and every 230 bytes (20 ms of a 115200-baud line, the views' flush delay) the
// views are flushed and the event loop paints, as it would between receive events. The line
// brings 11 520 B/s; the handler must stay well above that.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QList>
#include <memory>
#include <vector>

#include "app/TForm1.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

namespace {

using namespace orvek;

constexpr int kBytesPerFlush = 230;

// The instrument's messages, in the order it sends them.
QList<QByteArray> messages(int cycles) {
    const QList<QByteArray> one{(samples::kkkFrame() + QStringLiteral("\r\n")).toLatin1(),
                                samples::statusLine().toLatin1(),
                                (samples::techFrame() + QStringLiteral("\r\n")).toLatin1()};
    QList<QByteArray> out;
    for (int i = 0; i < cycles; ++i) out += one;
    return out;
}

// Chunks of `size` bytes. Aligned: each message is cut on its own, as when the line rests between
// messages and the handler has read everything before the next one starts. Otherwise the stream
// is cut regardless of where messages end, so one chunk may end a frame and start the next
// message (a busy handler falling behind); the per-chunk marker rules then take some such chunks
// for whole frames that do not decode.
std::vector<QByteArray> chunksOf(const QList<QByteArray>& msgs, int size, bool aligned) {
    std::vector<QByteArray> chunks;
    auto cut = [&](const QByteArray& bytes) {
        for (qsizetype i = 0; i < bytes.size(); i += size) chunks.push_back(bytes.mid(i, size));
    };
    if (aligned) {
        for (const QByteArray& m : msgs) cut(m);
    } else {
        QByteArray all;
        for (const QByteArray& m : msgs) all += m;
        cut(all);
    }
    return chunks;
}

struct Window {
    RecordingPort* port = nullptr;
    std::unique_ptr<TForm1> form;
};

// A connected window on a recording port, on the "Данные" tab where the fields and the diagram
// are painted. The pauses of the "b" command are not slept: the handler's own work is measured.
Window connectedWindow() {
    Window w;
    TForm1Deps deps;
    deps.message = [](const QString&, const QString&) {};
    deps.pause = [](int) {};
    deps.portMap = PortMap();
    deps.portMap.setPath(1, QStringLiteral("/dev/null"));
    deps.opener = [](const QString&) { return PortAccess::Free; };
    auto first = std::make_shared<RecordingPort*>(nullptr);
    deps.makePort = [first](const PortMap&) {
        auto p = std::make_unique<RecordingPort>();
        if (!*first) *first = p.get();  // ComPort1 is made first
        return std::unique_ptr<SerialPort>(std::move(p));
    };
    w.form = std::make_unique<TForm1>(std::move(deps));
    w.port = *first;
    // Each fed chunk is to be one receive event: no gathering wait that would merge them.
    w.form->session().setGatheringRule(GatheringRule::readAtOnce());
    w.form->show();
    w.form->Button2Click();
    QCoreApplication::processEvents();
    return w;
}

// Args: chunk size in bytes; messages cut on their own (1) or as one stream (0).
void BM_WindowReceive(benchmark::State& state) {
    const int chunkSize = static_cast<int>(state.range(0));
    const std::vector<QByteArray> chunks = chunksOf(messages(20), chunkSize, state.range(1) != 0);
    qsizetype bytes = 0;
    for (const QByteArray& c : chunks) bytes += c.size();
    const int chunksPerFlush = std::max(1, kBytesPerFlush / chunkSize);

    Window w = connectedWindow();
    if (!w.port || !w.port->isOpen()) {
        state.SkipWithError("the window did not connect");
        return;
    }
    const int failuresBefore = w.form->session().decodeFailures();
    for (auto _ : state) {
        for (size_t n = 0; n < chunks.size(); ++n) {
            w.port->feed(chunks[n]);
            if ((n + 1) % chunksPerFlush == 0) {
                w.form->flushViews();
                QCoreApplication::processEvents();
            }
        }
        w.form->flushViews();
        QCoreApplication::processEvents();
        w.port->clearWire();  // the recorded "b" commands would otherwise pile up
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["line_rate_x"] = benchmark::Counter(
        static_cast<double>(bytes) / 11520.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["failures_per_pass"] =
        static_cast<double>(w.form->session().decodeFailures() - failuresBefore) /
        static_cast<double>(state.iterations());
    state.counters["terminal_MB"] =
        static_cast<double>(w.form->fields().viewLog(View::TerminalView).size()) / 1e6;
}
BENCHMARK(BM_WindowReceive)
    ->ArgNames({"chunk", "aligned"})
    ->ArgsProduct({{1, 16, 256}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
