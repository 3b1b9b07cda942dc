#pragma once

#include <array>
#include <cstdint>

#include "analysis/Derived.h"
#include "analysis/Recording.h"

// Checks of how the instrument was connected, each a verdict with the figures behind it.
namespace orvek::analysis {

struct SequenceCheck {
    std::int64_t positive = 0;  // readings with all three voltages present, by sequence
    std::int64_t negative = 0;
    std::int64_t undetermined = 0;
    PhaseSequence verdict = PhaseSequence::Undetermined;  // what most of them say
};

// A current transformer the wrong way round: on its phase the active power has the opposite sign
// to the other two's (which agree) in most readings where all three have a clear sign (|P| above
// 1 % of the phase's S), or its median AngleUI lies beyond ±90° while the other two's are within.
// All three exporting (a generator) is no reversal.
struct ReversalCheck {
    std::array<std::int64_t, 3> opposite{};  // readings where that phase alone had the other sign
    std::int64_t compared = 0;               // readings where all three had a clear sign
    std::array<double, 3> medianAngleUI{};   // degrees, NaN when none
    std::array<bool, 3> reversed{};
};

// A phase whose voltage is near 0 (below 5 % of the nominal) while another's is not.
struct MissingPhaseCheck {
    std::array<std::int64_t, 3> missing{};  // readings
    std::int64_t readings = 0;              // with at least one voltage at 5 % or more
    std::array<bool, 3> missingMostly{};    // in more than half of them
    std::array<bool, 3> missingAtTimes{};   // in any
};

// The vector sum of the three currents against the measured N current (tech rows: a kkk row's N
// is the tech row's again). They agree when the median of |sum − N| is within the larger of
// 0.05 A and 5 % of the median of the phases' mean current: the instrument prints currents to 0.01
// A and its N may include harmonics that the fundamental's vector sum does not.
struct NeutralCheck {
    std::int64_t samples = 0;
    double medianSum = 0;         // A
    double medianMeasured = 0;    // A
    double medianDifference = 0;  // A, of |sum − N|
    double tolerance = 0;         // A
    bool agree = false;           // false also without samples
};

struct WiringChecks {
    SequenceCheck sequence;
    ReversalCheck reversal;
    MissingPhaseCheck missingPhase;
    NeutralCheck neutral;
};

WiringChecks checkWiring(const Recording& r, IndexRange range, double nominal,
                         MarkedReadings marked = MarkedReadings::LeftOut);

}  // namespace orvek::analysis
