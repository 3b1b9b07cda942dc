#pragma once

#include <cstdint>
#include <vector>

#include "analysis/Recording.h"
#include "analysis/Spacing.h"

// How complete and trustworthy a recording is: readings expected and received per day, the gaps,
// the marked readings and the instrument's clock against the PC's. What loading found (rows that
// did not parse, failed decodes, duplicates) is added by analyse() from the load result.
namespace orvek::analysis {

struct DayQuality {
    std::int64_t day = 0;  // the local day: days since 1970-01-01 of the PC's local date
    std::int64_t received = 0;
    // The part of the day the recording spans (its first to its last reading) over the median
    // spacing: a day the recording starts at noon expects half a day's readings.
    double expected = 0;
    std::int64_t marked = 0;
};

struct Gap {
    std::int64_t start = 0;     // ms UTC, the last reading before it
    std::int64_t lengthMs = 0;  // to the first reading after it
};

// The instrument's clock (TechFrame date and time, the instrument's local time) against the PC's
// local time at the same reading: offset = device − PC, in seconds, and its least-squares line.
struct ClockCheck {
    std::int64_t samples = 0;   // tech rows with a readable device date and time
    double offsetAtStartS = 0;  // the line at the first of them
    double offsetAtEndS = 0;    // and at the last (NaN without samples)
    double medianOffsetS = 0;
    double driftSPerDay = 0;  // the line's slope (NaN with fewer than two instants)
};

struct Quality {
    Spacing spacing;               // of all readings
    std::vector<DayQuality> days;  // local days, in order
    std::vector<Gap> gaps;
    std::int64_t gapMs = 0;  // all of them together
    std::int64_t readings = 0;
    std::int64_t marked = 0;
    ClockCheck clock;
    // From loading (analyse() fills them from an InstrumentLoad).
    std::int64_t rowsFailed = 0;
    std::int64_t failedDecodes = 0;
    std::int64_t duplicates = 0;
};

// Per local day: the PC's local date of each reading (what a client reads on the clock), by the
// UTC offset the PC wrote with it.
Quality assessQuality(const Recording& r, IndexRange range, const Spacing& spacing);
ClockCheck checkClock(const Recording& r, IndexRange range);

}  // namespace orvek::analysis
