#pragma once

#include <array>
#include <cstdint>

#include "analysis/Recording.h"

// Active and reactive energy, imported and exported, integrated over time by the trapezoid
// between consecutive readings. P > 0 is import and P < 0 export (Q likewise); where the power
// changes sign between two readings the trapezoid is cut where the line between them crosses 0,
// so an import never cancels an export. A spacing longer than the gap threshold (Spacing) is
// not bridged: nothing is known of the energy in it. Wh.
//
// Incremental, so the recorder can feed readings as they come and read totals at any time; the
// batch analysis feeds the same integrator, and both give the same number.
namespace orvek::analysis {

struct EnergyTotals {
    // Per phase (0 = A) and, at [3], the total: the three-phase power P = PA + PB + PC
    // integrated, as a three-phase meter counts; an export on one phase while the others import
    // more nets out there, but not in the per-phase figures.
    std::array<double, 4> activeImport{};    // Wh
    std::array<double, 4> activeExport{};    // Wh, positive
    std::array<double, 4> reactiveImport{};  // varh
    std::array<double, 4> reactiveExport{};  // varh, positive
    double coveredSeconds = 0;               // the time integrated (gaps left out)
};

class EnergyIntegrator {
  public:
    explicit EnergyIntegrator(std::int64_t gapMs);

    // One reading: its time (ms UTC) and its phase P (W) and Q (var); NaN: none on that phase.
    // A reading at the instant of the last one is left out; one before it (the PC clock set
    // back) starts again from it without adding anything.
    void add(std::int64_t timeMs, const std::array<float, 3>& p, const std::array<float, 3>& q);
    void add(const Recording& r, std::size_t i);

    const EnergyTotals& totals() const { return totals_; }

  private:
    std::int64_t gapMs_;
    bool havePrevious_ = false;
    std::int64_t previousTime_ = 0;
    std::array<double, 4> previousP_{};
    std::array<double, 4> previousQ_{};
    EnergyTotals totals_;
};

// The readings of `range` through one integrator; a marked reading left out is bridged by the
// trapezoid between the good readings around it, as any reading that did not come.
EnergyTotals integrateEnergy(const Recording& r, IndexRange range, std::int64_t gapMs,
                             MarkedReadings marked = MarkedReadings::LeftOut);

}  // namespace orvek::analysis
