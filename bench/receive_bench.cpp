// The receive steps on a realistic stream (KkkFrame, status line, TechFrame, over and over) cut
// into chunks of a fixed size. The line delivers 11 520 B/s at 115200 baud; the handler must stay
// far above that, and its cost per byte must not grow with what was received before.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <vector>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "receive/FrameAssembler.h"
#include "receive/ReceivePath.h"
#include "tests/support/SampleFrames.h"

namespace {

using namespace orvek;

// The instrument's messages as it sends them, one after the other.
QByteArrayList messages(int cycles) {
    const QByteArrayList one{(samples::kkkFrame() + QStringLiteral("\r\n")).toLatin1(),
                             samples::statusLine().toLatin1(), samples::techFrame().toLatin1()};
    QByteArrayList out;
    for (int i = 0; i < cycles; ++i) out += one;
    return out;
}

void BM_ReceiveSteps(benchmark::State& state) {
    // 0: each message in a chunk of its own, as the handler reads a line that pauses between
    // messages; otherwise the stream cut into chunks of that many bytes, wherever they fall.
    const int chunkSize = static_cast<int>(state.range(0));
    const QByteArrayList parts = messages(50);
    const QByteArray bytes = parts.join();
    std::vector<QByteArray> chunks;
    if (chunkSize == 0)
        chunks.assign(parts.begin(), parts.end());
    else
        for (qsizetype i = 0; i < bytes.size(); i += chunkSize)
            chunks.push_back(bytes.mid(i, chunkSize));

    DisplayFields fields;
    PinState pin;
    pin.pinCaptureActive = state.range(1) != 0;
    qint64 decoded = 0;
    qint64 frameChars = 0;
    // Decoders that do what every real decode does with the store: join the chunks, use the
    // frame up.
    FrameAssembler assembler;
    qint64 commands = 0;
    ReceivePath path(fields, pin, assembler, [&](char) { ++commands; });
    path.setDecoder(
        [&](FrameKind, const QStringList& chunks, const DecodeInputs&, DecodeOutput& out) {
            frameChars += chunks.join(QString()).size();
            ++decoded;
            out.consumed = true;
        });

    for (auto _ : state) {
        for (const QByteArray& c : chunks) {
            ReceiveOutcome out = path.handleChunk(ReceivePath::chunkFromBytes(c));
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.counters["frames_per_pass"] =
        static_cast<double>(decoded) / static_cast<double>(state.iterations());
    state.counters["b_per_pass"] =
        static_cast<double>(commands) / static_cast<double>(state.iterations());
    state.counters["terminal_MB"] =
        static_cast<double>(fields.viewLog(View::TerminalView).size()) / 1e6;
    benchmark::DoNotOptimize(frameChars);
}

// Arguments: chunk size in bytes (0: one message a chunk), PIN capture on (1) or off (0).
BENCHMARK(BM_ReceiveSteps)->ArgNames({"chunk", "capture"})->ArgsProduct({{0, 1, 16, 256}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
