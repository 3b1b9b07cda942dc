#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Where a plot's axes get their ticks, as numbers, before anything is drawn.
namespace orvek::report {

// Round steps (1, 2, 2.5 or 5 times a power of ten) from below `low` to above `high`, at most
// `maxTicks` of them; a range of one value is widened around it first.
struct ValueAxis {
    double low = 0;  // the axis' ends, on ticks
    double high = 1;
    double step = 1;
    std::vector<double> ticks;
    int decimals = 0;  // what the step needs
};
ValueAxis valueAxis(double low, double high, int maxTicks);

// Time ticks over [from, to] (ms UTC) at a round local step (10 and 30 minutes, 1, 2, 3, 6 and 12
// hours, 1, 2 and 7 days), at most `maxTicks`, on the local clock of `offsetMinutes` (a tick at
// local midnight reads as one); each with its label: "14:00", or the date "06.01" for steps of a
// day or more.
struct TimeTick {
    std::int64_t utcMs = 0;
    QString label;
    bool midnight = false;
    QString date;  // "06.01" under the time, for the first tick and at midnight (steps < a day)
};
std::vector<TimeTick> timeTicks(std::int64_t from, std::int64_t to, int offsetMinutes,
                                int maxTicks);

}  // namespace orvek::report
