#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/Aggregate.h"
#include "analysis/Assess.h"
#include "analysis/Energy.h"
#include "analysis/Events.h"
#include "analysis/Load.h"
#include "analysis/Quality.h"
#include "analysis/Recording.h"
#include "analysis/Spacing.h"
#include "analysis/Wiring.h"

// One call from a recording to everything a report shows, so the report program is a thin layer
// over it.
namespace orvek::analysis {

struct Options {
    double nominal = 230;   // Un, phase-to-neutral, V
    double frequency = 50;  // Hz
    // Readings outside [from, to) (ms UTC) are left out.
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    WiringChoice wiring = WiringChoice::Auto;
    // Marked readings: left out of events, aggregation, energy and the wiring checks by default,
    // counted in data quality (Quality::marked) either way.
    MarkedReadings marked = MarkedReadings::LeftOut;
};

struct Analysis {
    IndexRange range;             // the readings taken
    WiringUse wiring;             // line-to-line or not, how decided, the nominal used
    Spacing spacing;              // of all readings: the gap rule
    double voltageSpacingMs = 0;  // events shorter than this cannot be seen
    std::vector<Event> events;
    Aggregates intervals;
    std::vector<Assessment> criteria;  // per week, then the whole span
    EnergyTotals energy;
    Quality quality;
    WiringChecks wiringChecks;
    MarkedReadings marked = MarkedReadings::LeftOut;  // as the options said
};

Analysis analyse(const Recording& r, const Options& options = {});
// The same, with what loading found in the data quality.
Analysis analyse(const InstrumentLoad& load, const Options& options = {});

}  // namespace orvek::analysis
