#pragma once

#include <array>
#include <cstddef>

#include "analysis/Recording.h"

// Quantities derived from one reading's magnitudes and angles.
//
// Angles are the instrument's, in degrees as received: phasor angles counter-clockwise from phase
// A's voltage, which is 0 by definition. A positive-sequence supply reads 0, -120, +120 for the
// voltages of A, B and C (B lags A by 120°, as the simulated network prints them); a current's
// angle is its voltage's angle less AngleUI, so AngleUI > 0 is a lagging (inductive) current and
// P = S·cos(AngleUI), Q = S·sin(AngleUI). The RMS values and angles the instrument sends may hold
// harmonics, not only the fundamental: the unbalance from them is an approximation.
namespace orvek::analysis {

// Symmetrical components with a = e^(j·120°):
//   X1 = (Xa + a·Xb + a²·Xc)/3, X2 = (Xa + a²·Xb + a·Xc)/3, X0 = (Xa + Xb + Xc)/3,
// and the unbalance ratios u2 = |X2|/|X1| × 100 %, u0 = |X0|/|X1| × 100 % (NaN when X1 is 0).
struct Sequence {
    double positive = 0;  // |X1|
    double negative = 0;  // |X2|
    double zero = 0;      // |X0|
    double u2 = 0;        // %
    double u0 = 0;        // %
};
Sequence symmetricalComponents(const std::array<double, 3>& magnitude,
                               const std::array<double, 3>& angleDegrees);
// Of one reading's voltages (AngleU) or currents (AngleI); NaN members when a value is missing.
Sequence voltageSequence(const Recording& r, std::size_t i);
Sequence currentSequence(const Recording& r, std::size_t i);

// ABC when B lags A by 120° and C leads it by 120° (each within ±30°), ACB when the other way
// round; undetermined otherwise (a missing phase, angles that are no three-phase set).
enum class PhaseSequence { Positive, Negative, Undetermined };
PhaseSequence phaseSequence(double angleA, double angleB, double angleC);
PhaseSequence phaseSequence(const Recording& r, std::size_t i);

// The three phases together. S is the arithmetic sum of the phase S (what the instrument reports
// per phase), not the vector sum √(P² + Q²); the power factor is P/S of these totals.
struct PowerTotals {
    double p = 0;  // W
    double q = 0;  // var
    double s = 0;  // VA
    double powerFactor = 0;
};
PowerTotals powerTotals(const Recording& r, std::size_t i);

// |Ia + Ib + Ic| from the magnitudes and current angles: what the N current should read when
// every current returns through N.
double currentVectorSum(const std::array<double, 3>& magnitude,
                        const std::array<double, 3>& angleDegrees);
double currentVectorSum(const Recording& r, std::size_t i);

// The signed difference of two angles in degrees, in (-180, 180].
double angleDifference(double a, double b);

}  // namespace orvek::analysis
