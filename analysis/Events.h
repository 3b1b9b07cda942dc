#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "analysis/Recording.h"

// Dips, swells and interruptions from the readings' phase voltages.
//
// Each phase has its own state with a hysteresis: in a dip from below 90 % of the nominal until
// back above 92 %, in a swell from above 110 % until back below 108 %. A dip (swell) event lasts
// while any phase is in one, so it starts when the first phase falls below the threshold and ends
// when the last is back; its phases are all that took part. An interruption lasts from the reading
// where all three are below 5 % until one is back above 7 %; the dip around it is listed only for
// its parts outside it. A phase below 5 % while another is at 5 % or more is a missing phase: a dip
// to near zero on that phase, marked as such.
//
// Times are those of readings: an event starts at the first reading past the threshold and ends
// at the first reading back, so one shorter than the spacing of the readings can be missed and one
// seen lasts at least a spacing. A gap in the readings (Spacing) ends every event at the last
// reading before it: what happened in it is unknown, and the gap is no interruption.
namespace orvek::analysis {

enum class EventKind { Dip, Swell, Interruption };

struct Event {
    enum class End {
        Back,          // at the first reading back past the end threshold
        Interruption,  // a dip whose rest is the interruption that follows
        Gap,           // at the last reading before a gap
        RecordingEnd,  // still going at the last reading
    };
    static constexpr double kShortInterruptionS = 180.0;  // longer is a long interruption

    EventKind kind = EventKind::Dip;
    std::int64_t start = 0;  // ms UTC
    std::int64_t end = 0;
    std::uint8_t phases = 0;         // bit 0: A, bit 1: B, bit 2: C
    std::uint8_t missingPhases = 0;  // of them, those below the interruption threshold alone
    double extremePercent = 0;       // of the nominal: the lowest (dip, interruption), the highest
                                     // (swell) of the phases taking part
    End ended = End::Back;

    double durationS() const { return static_cast<double>(end - start) / 1000.0; }
    bool longInterruption() const {
        return kind == EventKind::Interruption && durationS() > kShortInterruptionS;
    }
};

// Thresholds in % of the nominal voltage.
struct EventThresholds {
    double dip = 90;
    double dipEnd = 92;
    double swell = 110;
    double swellEnd = 108;
    double interruption = 5;
    double interruptionEnd = 7;
};

// The events in `range`, by start time; `nominal` in V (the line-to-line one for line-to-line
// voltages), `gapMs` the gap rule's threshold; marked readings passed over unless taken.
std::vector<Event> findEvents(const Recording& r, IndexRange range, double nominal,
                              std::int64_t gapMs, const EventThresholds& thresholds = {},
                              MarkedReadings marked = MarkedReadings::LeftOut);

// "A", "AC", "ABC".
QString phaseNames(std::uint8_t phases);

}  // namespace orvek::analysis
