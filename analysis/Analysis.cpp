/*
 * Runs the analysis steps in dependency order over one range of readings. The wiring decision
 * yields the nominal voltage that event detection, the assessment and the wiring checks compare
 * with; the events then flag the aggregated intervals that the criteria judge.
 */
#include "analysis/Analysis.h"

namespace orvek::analysis {

Analysis analyse(const Recording& r, const Options& o) {
    Analysis a;
    a.range = indexRange(r, o.from, o.to);
    a.marked = o.marked;
    a.wiring = wiringUse(r, a.range, o.nominal, o.wiring, o.marked);
    a.spacing = readingSpacing(r, a.range);
    a.voltageSpacingMs = quantitySpacing(r, a.range, Quantity::VoltageA).medianMs;
    a.events = findEvents(r, a.range, a.wiring.nominal, a.spacing.gapMs, {}, o.marked);
    a.intervals = aggregate(r, a.range, a.events, o.marked);
    AssessOptions assessOptions;
    assessOptions.nominalVoltage = a.wiring.nominal;
    assessOptions.nominalFrequency = o.frequency;
    a.criteria = assess(a.intervals, assessOptions);
    a.energy = integrateEnergy(r, a.range, a.spacing.gapMs, o.marked);
    a.quality = assessQuality(r, a.range, a.spacing);
    a.wiringChecks = checkWiring(r, a.range, a.wiring.nominal, o.marked);
    return a;
}

Analysis analyse(const InstrumentLoad& load, const Options& o) {
    Analysis a = analyse(load.recording, o);
    // Set after the other overload returns: it assigns a.quality whole and would overwrite these
    // counts.
    a.quality.rowsFailed = load.rowsFailed;
    a.quality.failedDecodes = load.failedDecodes;
    a.quality.duplicates = load.duplicates;
    return a;
}

}  // namespace orvek::analysis
