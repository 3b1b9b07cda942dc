// Each decoder on one frame, the diagram's redraw included (ResetDiagram, six vectors,
// PresentDiagram on the 409 x 409 VectorDiagram). items_per_second is frames per second.
#include <benchmark/benchmark.h>

#include <QStringList>

#include "core/DisplayFields.h"
#include "decode/FrameDecoders.h"
#include "diagram/VectorDiagram.h"
#include "tests/support/SampleFrames.h"

namespace {

using namespace orvek;

const QString kKkkFrame = orvek::testing::kkkExample();
const QString kTechFrame = orvek::testing::techExample();

QStringList chunks(const QString& frame, int size) {
    if (size <= 0) return {frame};
    QStringList out;
    for (qsizetype i = 0; i < frame.size(); i += size) out << frame.mid(i, size);
    return out;
}

template <bool Kkk, bool Draw>
void decodeFrame(benchmark::State& state) {
    DisplayFields fields;
    VectorDiagram diagram(kDiagramSide, kDiagramSide);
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
