#include "analysis/Wiring.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvek::analysis {
namespace {

constexpr double kMissingPercent = 5.0;   // the interruption threshold
constexpr double kClearSignShare = 0.01;  // |P| of S for a sign to count
constexpr double kNeutralToleranceA = 0.05;
constexpr double kNeutralToleranceShare = 0.05;

double median(std::vector<float>& v) {
    if (v.empty()) return std::nan("");
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

WiringChecks checkWiring(const Recording& r, IndexRange range, double nominal,
                         MarkedReadings marked) {
    WiringChecks w;
    // Floats: the figures are printed to a few digits, and a week's samples stay small.
    std::vector<float> sums, measured, differences, phaseCurrents;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (!takesPart(r, i, marked)) continue;
        std::array<double, 3> u{};
        bool allPresent = true;
        bool someoneThere = false;
        for (int k = 0; k < 3; ++k) {
            u[k] = r.value(phaseOf(Quantity::VoltageA, k), i);
            allPresent = allPresent && !std::isnan(u[k]);
            someoneThere = someoneThere || u[k] >= nominal * kMissingPercent / 100;
        }
        if (someoneThere) {
            ++w.missingPhase.readings;
            for (int k = 0; k < 3; ++k)
                if (u[k] < nominal * kMissingPercent / 100) ++w.missingPhase.missing[k];
        }
        if (allPresent && std::min({u[0], u[1], u[2]}) >= nominal * kMissingPercent / 100) {
            switch (phaseSequence(r, i)) {
                case PhaseSequence::Positive:
                    ++w.sequence.positive;
                    break;
                case PhaseSequence::Negative:
                    ++w.sequence.negative;
                    break;
                case PhaseSequence::Undetermined:
                    ++w.sequence.undetermined;
                    break;
            }
        }

        std::array<int, 3> sign{};
        bool clear = true;
        for (int k = 0; k < 3; ++k) {
            const double p = r.value(phaseOf(Quantity::PowerPA, k), i);
            const double s = r.value(phaseOf(Quantity::PowerSA, k), i);
            if (std::isnan(p) || std::isnan(s) || std::abs(p) <= kClearSignShare * std::abs(s) ||
                p == 0) {
                clear = false;
                continue;
            }
            sign[k] = p > 0 ? 1 : -1;
        }
        if (clear) {
            ++w.reversal.compared;
            for (int k = 0; k < 3; ++k) {
                const int o1 = sign[(k + 1) % 3];
                const int o2 = sign[(k + 2) % 3];
                if (o1 == o2 && sign[k] != o1) ++w.reversal.opposite[k];
            }
        }

        if (r.isTech(i)) {
            const double n = r.value(Quantity::CurrentN, i);
            const double sum = currentVectorSum(r, i);
            if (!std::isnan(n) && !std::isnan(sum)) {
                sums.push_back(static_cast<float>(sum));
                measured.push_back(static_cast<float>(n));
                differences.push_back(static_cast<float>(std::abs(sum - n)));
                double current = 0;
                for (int k = 0; k < 3; ++k) current += r.value(phaseOf(Quantity::CurrentA, k), i);
                phaseCurrents.push_back(static_cast<float>(current / 3));
            }
        }
    }

    const std::int64_t decided =
        w.sequence.positive + w.sequence.negative + w.sequence.undetermined;
    if (2 * w.sequence.positive > decided)
        w.sequence.verdict = PhaseSequence::Positive;
    else if (2 * w.sequence.negative > decided)
        w.sequence.verdict = PhaseSequence::Negative;

    std::array<bool, 3> beyond90{};
    std::vector<float> angles;
    angles.reserve(range.size());
    for (int k = 0; k < 3; ++k) {
        angles.clear();
        const std::vector<float>& column = r.column(phaseOf(Quantity::AngleUIA, k));
        for (std::size_t i = range.begin; i < range.end; ++i)
            if (hasValue(column[i]) && takesPart(r, i, marked)) angles.push_back(column[i]);
        w.reversal.medianAngleUI[k] = median(angles);
        beyond90[k] = std::abs(w.reversal.medianAngleUI[k]) > 90.0;
    }
    for (int k = 0; k < 3; ++k) {
        const bool bySign = 2 * w.reversal.opposite[k] > w.reversal.compared;
        const bool byAngle = beyond90[k] && !beyond90[(k + 1) % 3] && !beyond90[(k + 2) % 3];
        w.reversal.reversed[k] = bySign || byAngle;
        w.missingPhase.missingMostly[k] = 2 * w.missingPhase.missing[k] > w.missingPhase.readings;
        w.missingPhase.missingAtTimes[k] = w.missingPhase.missing[k] > 0;
    }

    NeutralCheck& n = w.neutral;
    n.samples = static_cast<std::int64_t>(differences.size());
    n.medianSum = median(sums);
    n.medianMeasured = median(measured);
    n.medianDifference = median(differences);
    const double current = median(phaseCurrents);
    n.tolerance =
        std::max(kNeutralToleranceA, std::isnan(current) ? 0.0 : kNeutralToleranceShare * current);
    n.agree = n.samples > 0 && n.medianDifference <= n.tolerance;
    return w;
}

}  // namespace orvek::analysis
