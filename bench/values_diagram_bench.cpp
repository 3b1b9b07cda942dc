#include <benchmark/benchmark.h>

#include <QImage>

#include "core/ValueRules.h"
#include "diagram/VectorDiagram.h"

namespace {

using namespace orvek;

// One decoded frame's picture: the blank grid, three voltages, three currents, presented.
// Arg: 1 as the window draws it (the grid copied back, labels rendered once), 0 everything anew.
void BM_DiagramFrame(benchmark::State& state) {
    VectorDiagram diagram(kDiagramSide, kDiagramSide,
                          state.range(0) ? DiagramDrawing::Cached : DiagramDrawing::Uncached);
    qint64 presented = 0;
    diagram.onPresent = [&](const QImage& image) { presented += image.width(); };
    const int r = diagram.radius();
    const int half = RoundHalfEven(static_cast<Extended>(r) / 2);
    for (auto _ : state) {
        diagram.resetDiagram();
        diagram.drawVector(0, 1, VectorColor{255, 255, 0}, r, QStringLiteral("Ua"), true);
        diagram.drawVector(-120, 1, VectorColor{0, 128, 0}, r, QStringLiteral("Ub"), true);
        diagram.drawVector(120, 1, VectorColor{255, 0, 0}, r, QStringLiteral("Uc"), true);
        diagram.drawVector(-25, 3, VectorColor{255, 255, 0}, half, QStringLiteral("Ia"), true);
        diagram.drawVector(95, 3, VectorColor{0, 128, 0}, half, QStringLiteral("Ib"), true);
        diagram.drawVector(-170, 3, VectorColor{255, 0, 0}, half, QStringLiteral("Ic"), true);
        diagram.presentDiagram();
    }
    benchmark::DoNotOptimize(presented);
}
BENCHMARK(BM_DiagramFrame)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A reset after nothing was drawn: the cached one has nothing to copy back.
void BM_ResetDiagram(benchmark::State& state) {
    VectorDiagram diagram(kDiagramSide, kDiagramSide,
                          state.range(0) ? DiagramDrawing::Cached : DiagramDrawing::Uncached);
    for (auto _ : state) diagram.resetDiagram();
    benchmark::DoNotOptimize(diagram.workImage().constBits());
}
BENCHMARK(BM_ResetDiagram)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ParseFrameNumber(benchmark::State& state) {
    const QString texts[] = {QStringLiteral("220.1"), QStringLiteral("-120.15"),
                             QStringLiteral(" 0.00 "), QStringLiteral("1e3")};
    for (auto _ : state) {
        for (const QString& text : texts) benchmark::DoNotOptimize(ParseFrameNumber(text));
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ParseFrameNumber);

void BM_FormatGeneral(benchmark::State& state) {
    const Extended values[] = {120.5L, -169.75L, 2.0L / 3, 0.0000123L};
    for (auto _ : state) {
        for (const Extended v : values) benchmark::DoNotOptimize(FormatGeneral(v));
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_FormatGeneral);

// A cosine field as the decoders produce it: text in, text out.
void BM_CosineChain(benchmark::State& state) {
    const QString angle = QStringLiteral("-215.45");
    for (auto _ : state) {
        const QString difference =
            CutToThreeDecimals(FormatGeneral(WrapAngle(ParseFrameNumber(angle))));
        benchmark::DoNotOptimize(
            CutToThreeDecimals(FormatGeneral(PhaseCosine(ParseFrameNumber(difference)))));
    }
}
BENCHMARK(BM_CosineChain);

}  // namespace
