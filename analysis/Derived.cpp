/*
 * Derives per-reading figures from the three phases: sequence components, phase order, power
 * totals and the current vector sum. The overloads that take a Recording fetch the phase values
 * and pass them to those working on plain numbers, where magnitude and angle become complex
 * phasors. A NaN input is carried through or ends as Undetermined, so callers test the result.
 */
#include "analysis/Derived.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace orvek::analysis {
namespace {

using Complex = std::complex<double>;

// std::polar wants a finite, non-negative magnitude; a missing value must come out as NaN.
Complex phasor(double magnitude, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return {magnitude * std::cos(radians), magnitude * std::sin(radians)};
}

std::array<double, 3> threeOf(const Recording& r, Quantity phaseA, std::size_t i) {
    return {r.value(phaseOf(phaseA, 0), i), r.value(phaseOf(phaseA, 1), i),
            r.value(phaseOf(phaseA, 2), i)};
}

constexpr double kSequenceTolerance = 30.0;

}  // namespace

double angleDifference(double a, double b) {
    // fmod leaves a value between -360 and 360, and the two steps bring it into (-180, 180]: 350
    // and 10 give 340, then -20; -180 becomes 180.
    double d = std::fmod(a - b, 360.0);
    if (d <= -180.0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    return d;
}

Sequence symmetricalComponents(const std::array<double, 3>& magnitude,
                               const std::array<double, 3>& angleDegrees) {
    const Complex a = phasor(1.0, 120.0);
    const Complex a2 = a * a;
    const Complex xa = phasor(magnitude[0], angleDegrees[0]);
    const Complex xb = phasor(magnitude[1], angleDegrees[1]);
    const Complex xc = phasor(magnitude[2], angleDegrees[2]);
    Sequence s;
    // Multiplying by `a` turns a phasor by 120°, so at angles 0, -120 and 120 B and C line up with
    // A here and cancel in the negative sum. With 230, 230 and 0 V at those angles, positive is
    // 153.3, negative 76.7 and u2 50 %.
    s.positive = std::abs((xa + a * xb + a2 * xc) / 3.0);
    s.negative = std::abs((xa + a2 * xb + a * xc) / 3.0);
    s.zero = std::abs((xa + xb + xc) / 3.0);
    // A positive sequence at the rounding noise of the sums (a set in the other order) has no
    // ratio worth the name.
    const double nan = std::nan("");
    const double scale = std::max({magnitude[0], magnitude[1], magnitude[2]});
    // False as well when all magnitudes are zero or the positive sequence is NaN, so both ratios
    // become NaN.
    const bool ratio = s.positive > 1e-9 * scale;
    s.u2 = ratio ? s.negative / s.positive * 100.0 : nan;
    s.u0 = ratio ? s.zero / s.positive * 100.0 : nan;
    return s;
}

Sequence voltageSequence(const Recording& r, std::size_t i) {
    return symmetricalComponents(threeOf(r, Quantity::VoltageA, i),
                                 threeOf(r, Quantity::AngleUA, i));
}

Sequence currentSequence(const Recording& r, std::size_t i) {
    return symmetricalComponents(threeOf(r, Quantity::CurrentA, i),
                                 threeOf(r, Quantity::AngleIA, i));
}

PhaseSequence phaseSequence(double angleA, double angleB, double angleC) {
    if (std::isnan(angleA) || std::isnan(angleB) || std::isnan(angleC))
        return PhaseSequence::Undetermined;
    const double b = angleDifference(angleB, angleA);
    const double c = angleDifference(angleC, angleA);
    const auto near = [](double x, double target) {
        return std::abs(angleDifference(x, target)) <= kSequenceTolerance;
    };
    // The angles are relative to A, so turning all three together changes nothing: 10, -115 and
    // 125 give -125 and 115, each 5° off, hence Positive.
    if (near(b, -120) && near(c, 120)) return PhaseSequence::Positive;
    if (near(b, 120) && near(c, -120)) return PhaseSequence::Negative;
    return PhaseSequence::Undetermined;
}

PhaseSequence phaseSequence(const Recording& r, std::size_t i) {
    return phaseSequence(r.value(Quantity::AngleUA, i), r.value(Quantity::AngleUB, i),
                         r.value(Quantity::AngleUC, i));
}

PowerTotals powerTotals(const Recording& r, std::size_t i) {
    PowerTotals t;
    for (int k = 0; k < 3; ++k) {
        t.p += r.value(phaseOf(Quantity::PowerPA, k), i);
        t.q += r.value(phaseOf(Quantity::PowerQA, k), i);
        t.s += r.value(phaseOf(Quantity::PowerSA, k), i);
    }
    // The sign of p carries over to the power factor.
    t.powerFactor = t.s != 0 ? t.p / t.s : std::nan("");
    return t;
}

double currentVectorSum(const std::array<double, 3>& magnitude,
                        const std::array<double, 3>& angleDegrees) {
    Complex sum = 0;
    for (int k = 0; k < 3; ++k) sum += phasor(magnitude[k], angleDegrees[k]);
    // The full sum, not a third of it as in Sequence::zero: balanced currents cancel, while 10 A
    // in two phases 120° apart leave 10 A.
    return std::abs(sum);
}

double currentVectorSum(const Recording& r, std::size_t i) {
    return currentVectorSum(threeOf(r, Quantity::CurrentA, i), threeOf(r, Quantity::AngleIA, i));
}

}  // namespace orvek::analysis
