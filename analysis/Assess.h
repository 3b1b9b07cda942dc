#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "analysis/Aggregate.h"
#include "analysis/Recording.h"

// The indicative EN 50160 assessment for low-voltage supply, from the aggregated values:
//   supply voltage, per phase: 95 % of the 10-minute values within Un ± 10 %, all within
//     Un +10 % / −15 %;
//   frequency: 99.5 % of the 10-second values within ±1 %, all within +4 % / −6 %;
//   unbalance: 95 % of the 10-minute u2 values ≤ 2 %.
// Only valid, unflagged values take part. Periods: each week, consecutive 7-day periods from the
// first 10-minute interval (the last one may be shorter), and the whole span. Indicative: our
// readings are no IEC 61000-4-30 Class A or S measurement.
namespace orvek::analysis {

enum class Verdict { NoData, Pass, Fail };

enum class Criterion { VoltageA, VoltageB, VoltageC, Frequency, Unbalance };
QString criterionName(Criterion c);  // "VoltageA", …, "Frequency", "Unbalance"

struct Band {
    double low = 0;  // -inf for none
    double high = 0;
};

struct Assessment {
    Criterion criterion = Criterion::VoltageA;
    bool wholeSpan = false;  // else one week
    std::int64_t from = 0;   // ms UTC, [from, to): the intervals starting in it
    std::int64_t to = 0;
    Band first;                  // the band the required share must keep to
    Band second;                 // the band all must keep to (none for the unbalance: ±inf)
    double requiredPercent = 0;  // within the first band: 95 or 99.5
    std::int64_t n = 0;          // valid, unflagged values
    std::int64_t n1 = 0;         // of them, outside the first band
    std::int64_t n2 = 0;         // outside the second band
    std::int64_t invalid = 0;    // left out: too few readings (an invalid one that is also
                                 // flagged counts here, once)
    std::int64_t flagged = 0;    // left out: an event touched it
    double percentWithin = 0;    // 100 (N − N1) / N; NaN with no value
    double p95 = 0;              // of the N values, by nearest rank (percentile())
    double minimum = 0;
    double maximum = 0;
    Verdict verdict = Verdict::NoData;  // pass: N1 ≤ (100 − required) % of N and N2 = 0
};

struct AssessOptions {
    double nominalVoltage = 230;  // the one the voltages are compared with (√3·Un line-to-line)
    double nominalFrequency = 50;
    std::int64_t weekMs = 7 * 86'400'000LL;
};

// Whether the share outside the first band is within what the criterion allows: N1 ≤ (100 −
// required) % of N, on integers. False with no value (N = 0).
bool firstBandKept(const Assessment& a);

// The five criteria per week, then for the whole span, each in Criterion order.
std::vector<Assessment> assess(const Aggregates& a, const AssessOptions& options);

// One criterion over the values of `series` starting in [from, to).
Assessment assessSeries(const AggregateSeries& series, Criterion c, std::int64_t from,
                        std::int64_t to, const AssessOptions& options);

// Whether the voltages are line-to-line, and how that was decided, so the report can say how.
enum class WiringBasis {
    Given,     // the caller said so
    Mark,      // the readings' wiring mark (captures carry it)
    Inferred,  // from the voltage level: logs carry no mark
};
enum class WiringChoice { Auto, PhaseToNeutral, LineToLine };
struct WiringUse {
    bool lineToLine = false;
    WiringBasis basis = WiringBasis::Inferred;
    double medianVoltage = 0;  // of all phase voltages in the range (NaN when none)
    double nominal = 0;        // Un, or √3·Un line-to-line
};
// Auto: the marks where the readings carry one (most of them decide), else line-to-line when the
// median of the phase voltages is above the midpoint between Un and √3·Un.
WiringUse wiringUse(const Recording& r, IndexRange range, double un, WiringChoice choice,
                    MarkedReadings marked = MarkedReadings::LeftOut);

}  // namespace orvek::analysis
