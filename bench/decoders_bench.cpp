// Each decoder on one frame, the diagram's redraw included (ResetDiagram, six vectors,
// PresentDiagram on the 409 x 409 VectorDiagram). items_per_second is frames per second.
#include <benchmark/benchmark.h>

#include <QStringList>

#include "core/DisplayFields.h"
#include "decode/FrameDecoders.h"
#include "diagram/VectorDiagram.h"

namespace {

using namespace orvek;

QString crlf(const QStringList& lines) {
    QString out;
    for (const QString& l : lines) out += l + QStringLiteral("\r\n");
    return out;
}

const QString kKkkFrame = crlf(
    {"12:30:45", "kkk", "000123", "U I P Q", "S A B C", "line 6", "line 7", "220.1,221.4,219.8",
     "5.02,4.98,5.10", "1.105,1.102,1.121", "1.05,1.04,1.06", "0.34,0.35,0.37",
     "0.00,-120.15,119.85", "-24.5,95.3,190.25", "wiring scheme 4", "kkkend"});

const QString kTechFrame =
    "###\n12345\n" +
    crlf({"15.04.19 10:20:30", "220.1,221.2,219.8,50.01 0.5 1.5 100000,REC", "+", "ABC", "DEF",
          "5.01,5.02,4.99,0.12 N", "*", "1100.5,1110.2,1095.3", "1050.1,1060.7,1040.2",
          "330.1,340.2,320.3", "y", "0.0,-120.0,120.0", "-25.8,-145.5,95.3", "t 4",
          "25.8,25.5,24.7"}) +
    "techend";

QStringList chunks(const QString& frame, int size) {
    if (size <= 0) return {frame};
    QStringList out;
    for (qsizetype i = 0; i < frame.size(); i += size) out << frame.mid(i, size);
    return out;
}

template <bool Kkk, bool Draw>
void decodeFrame(benchmark::State& state) {
    DisplayFields fields;
    VectorDiagram diagram(409, 409);
    // Without a diagram the steps still reach the fields, which shows what decoding alone costs.
    DiagramCanvas* canvas = Draw ? &diagram : nullptr;
    const DecodeInputs in{true, true, diagram.radius()};
    const QStringList parts =
        chunks(Kkk ? kKkkFrame : kTechFrame, static_cast<int>(state.range(0)));
    bool ok = true;
    for (auto _ : state) {
        const DecodeOutput out = Kkk ? decodeKkkFrame(parts, in) : decodeTechFrame(parts, in);
        applyDecode(out, fields, canvas);
        ok = ok && out.ok();
    }
    if (!ok) state.SkipWithError("the frame did not decode");
    state.SetItemsProcessed(state.iterations());
}

// range(0): the size of the chunks the frame arrived in; 0 is the whole frame in one.
BENCHMARK(decodeFrame<true, true>)->Name("KkkFrame/with_diagram")->Arg(0)->Arg(16);
BENCHMARK(decodeFrame<false, true>)->Name("TechFrame/with_diagram")->Arg(0)->Arg(16);
BENCHMARK(decodeFrame<true, false>)->Name("KkkFrame/decode_only")->Arg(0)->Arg(16);
BENCHMARK(decodeFrame<false, false>)->Name("TechFrame/decode_only")->Arg(0)->Arg(16);

}  // namespace
