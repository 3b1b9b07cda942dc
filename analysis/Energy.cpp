#include "analysis/Energy.h"

#include <cmath>

namespace orvek::analysis {
namespace {

constexpr double kMsPerHour = 3'600'000.0;

// The trapezoid from a to b over `hours`, its part above 0 to `import` and below to `exported`.
void trapezoid(double a, double b, double hours, double& import, double& exported) {
    if (std::isnan(a) || std::isnan(b)) return;
    if ((a >= 0) == (b >= 0)) {
        const double area = (a + b) / 2 * hours;
        if (area >= 0)
            import += area;
        else
            exported -= area;
        return;
    }
    // The line crosses 0 at the fraction a / (a − b) of the way.
    const double cross = a / (a - b) * hours;
    const double first = a / 2 * cross;
    const double second = b / 2 * (hours - cross);
    for (double part : {first, second}) {
        if (part >= 0)
            import += part;
        else
            exported -= part;
    }
}

}  // namespace

EnergyIntegrator::EnergyIntegrator(std::int64_t gapMs) : gapMs_(gapMs) {}

void EnergyIntegrator::add(std::int64_t timeMs, const std::array<float, 3>& p,
                           const std::array<float, 3>& q) {
    std::array<double, 4> pNow{p[0], p[1], p[2], double{p[0]} + p[1] + p[2]};
    std::array<double, 4> qNow{q[0], q[1], q[2], double{q[0]} + q[1] + q[2]};
    if (havePrevious_ && timeMs > previousTime_ && timeMs - previousTime_ <= gapMs_) {
        const double hours = static_cast<double>(timeMs - previousTime_) / kMsPerHour;
        for (std::size_t k = 0; k < 4; ++k) {
            trapezoid(previousP_[k], pNow[k], hours, totals_.activeImport[k],
                      totals_.activeExport[k]);
            trapezoid(previousQ_[k], qNow[k], hours, totals_.reactiveImport[k],
                      totals_.reactiveExport[k]);
        }
        totals_.coveredSeconds += static_cast<double>(timeMs - previousTime_) / 1000.0;
    }
    if (havePrevious_ && timeMs == previousTime_) return;  // a second row of the same instant
    havePrevious_ = true;
    previousTime_ = timeMs;
    previousP_ = pNow;
    previousQ_ = qNow;
}

void EnergyIntegrator::add(const Recording& r, std::size_t i) {
    add(r.time[i],
        {r.value(Quantity::PowerPA, i), r.value(Quantity::PowerPB, i),
         r.value(Quantity::PowerPC, i)},
        {r.value(Quantity::PowerQA, i), r.value(Quantity::PowerQB, i),
         r.value(Quantity::PowerQC, i)});
}

EnergyTotals integrateEnergy(const Recording& r, IndexRange range, std::int64_t gapMs,
                             MarkedReadings marked) {
    EnergyIntegrator e(gapMs);
    for (std::size_t i = range.begin; i < range.end; ++i)
        if (takesPart(r, i, marked)) e.add(r, i);
    return e.totals();
}

}  // namespace orvek::analysis
