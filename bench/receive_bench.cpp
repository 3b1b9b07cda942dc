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

QByteArray stream(int cycles) {
    const QByteArray one = (samples::kkkFrame() + QStringLiteral("\r\n") + samples::statusLine() +
                            samples::techFrame() + QStringLiteral("\r\n"))
                               .toLatin1();
    QByteArray out;
    for (int i = 0; i < cycles; ++i) out += one;
    return out;
}

void BM_ReceiveSteps(benchmark::State& state) {
    const int chunkSize = static_cast<int>(state.range(0));
    const QByteArray bytes = stream(50);
    std::vector<QByteArray> chunks;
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
    assembler.setDecode([&](FrameKind kind) -> std::optional<DecodeError> {
        frameChars += assembler.frameChunks().join(QString()).size();
        ++decoded;
        assembler.consume(kind);
        return std::nullopt;
    });
    qint64 commands = 0;
    ReceivePath path(fields, pin, assembler, [&](char) { ++commands; });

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

// Arguments: chunk size in bytes, PIN capture on (1) or off (0).
BENCHMARK(BM_ReceiveSteps)->ArgNames({"chunk", "capture"})->ArgsProduct({{1, 16, 256}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
