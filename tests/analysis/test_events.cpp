// Dips, swells and interruptions on constructed series: readings every 0.5 s at 230 V but for
// what each row changes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "analysis/Events.h"
#include "tests/analysis/AnalysisTesting.h"

namespace orvek::analysis {
namespace {

using testing::Values;

// One event as a case expects it. Times are seconds from the recording's start, phases and missing
// are letters such as "AB", and an empty text means no phase.
struct Expected {
    EventKind kind;
    double startS;
    double durationS;
    const char* phases;
    const char* missing;
    // In percent of nominal, the lowest voltage of a dip or interruption and the highest of a
    // swell, over all its phases; dividing volts by 2.3 gives it for 230 V.
    double extremePercent;
    Event::End ended;
};

// The expected events stand in order of their start; an empty list means that none may be found.
struct EventCase {
    const char* name;
    std::int64_t seconds;
    std::function<void(double s, Values& v)> script;
    std::vector<Expected> expected;
};

// The end is left out, so the reading at that second is already back to normal and closes the
// event.
bool in(double s, double from, double to) {
    return s >= from && s < to;
}

TEST(Events, ConstructedSeries) {
    using K = EventKind;
    using E = Event::End;
    const EventCase cases[] = {
        {"a dip of a few seconds on one phase",
         300,
         [](double s, Values& v) {
             // 180 V is 78 %. The last low reading is at 103.5 s, but the event runs to the first
             // good one at 104.0 s, which makes 4 s.
             if (in(s, 100, 104)) v.u[1] = 180;
         },
         {{K::Dip, 100, 4, "B", "", 180 / 2.3, E::Back}}},
        {"a short interruption, no dip around it",
         300,
         [](double s, Values& v) {
             if (in(s, 100, 160)) v.u = {0, 0, 0};
         },
         {{K::Interruption, 100, 60, "ABC", "", 0, E::Back}}},
        {"a long interruption",
         600,
         [](double s, Values& v) {
             // A few volts left on the phases are still an interruption; the extreme is the lowest
             // of the three.
             if (in(s, 100, 400)) v.u = {2, 1, 0};
         },
         {{K::Interruption, 100, 300, "ABC", "", 0, E::Back}}},
        {"a swell",
         300,
         [](double s, Values& v) {
             if (in(s, 100, 110)) v.u[0] = 260;
         },
         {{K::Swell, 100, 10, "A", "", 260 / 2.3, E::Back}}},
        {"hovering between 90 and 92 % after a dip does not end it; crossing 92 % does",
         300,
         [](double s, Values& v) {
             // 200 V (87 %) opens the dip, 208 V holds it and 212 V closes it at 200 s. The
             // extreme remains that of the first three seconds.
             if (in(s, 100, 103)) v.u[1] = 200;
             if (in(s, 103, 200)) v.u[1] = 208;  // 90.4 %
             if (in(s, 200, 300)) v.u[1] = 212;  // 92.2 %
         },
         {{K::Dip, 100, 100, "B", "", 200 / 2.3, E::Back}}},
        {"between 90 and 92 % without a dip before is none",
         300,
         [](double, Values& v) { v.u[1] = 208; },
         {}},
        {"a swell hovering between 108 and 110 % lasts until below 108 %",
         300,
         [](double s, Values& v) {
             // 255 V is 110.9 % and opens the swell; the return to 230 V at 90 s closes it after
             // 40 s.
             if (in(s, 50, 52)) v.u[2] = 255;
             if (in(s, 52, 90)) v.u[2] = 250;  // 108.7 %
         },
         {{K::Swell, 50, 40, "C", "", 255 / 2.3, E::Back}}},
        {"a missing phase is a dip to near zero on it",
         300,
         [](double s, Values& v) {
             // An interruption needs all three phases near zero, so one alone stays a dip and is
             // named as missing.
             if (in(s, 100, 120)) v.u[2] = 0.5;
         },
         {{K::Dip, 100, 20, "C", "C", 0.5 / 2.3, E::Back}}},
        {"a gap ends the event at the last reading before it, and is no interruption",
         300,
         [](double s, Values& v) {
             if (in(s, 100, 200)) v.u[0] = 180;
             // The last reading before the gap is at 109.5 s, hence 9.5 s. Voltage is normal again
             // when readings resume at 200 s, so no second dip follows.
             v.present = !in(s, 110, 200);
         },
         {{K::Dip, 100, 9.5, "A", "", 180 / 2.3, E::Gap}}},
        {"phases dipping one after the other make one dip",
         300,
         [](double s, Values& v) {
             // The two windows overlap from 105 to 110 s, so some phase is low all the way from
             // 100 to 120 s; the extreme is B's, the deeper one.
             if (in(s, 100, 110)) v.u[0] = 180;
             if (in(s, 105, 120)) v.u[1] = 150;
         },
         {{K::Dip, 100, 20, "AB", "", 150 / 2.3, E::Back}}},
        {"the dip around an interruption is listed for its parts outside it",
         300,
         [](double s, Values& v) {
             // 115 V is 50 %. The first part ends with the interruption as its reason, the second
             // starts where the interruption ends.
             if (in(s, 100, 105) || in(s, 135, 140)) v.u = {115, 115, 115};
             if (in(s, 105, 135)) v.u = {0, 0, 0};
         },
         {{K::Dip, 100, 5, "ABC", "", 50, E::Interruption},
          {K::Interruption, 105, 30, "ABC", "", 0, E::Back},
          {K::Dip, 135, 5, "ABC", "", 50, E::Back}}},
        {"an event still going at the end of the recording ends at its last reading",
         300,
         [](double s, Values& v) {
             // A's 250 V is 108.7 %, too little to start a swell, so only B and C are named. The
             // last reading is at 299.5 s.
             if (s >= 250) v.u = {250, 260, 270};
         },
         {{K::Swell, 250, 49.5, "BC", "", 270 / 2.3, E::RecordingEnd}}},
    };
    for (const EventCase& c : cases) {
        const Recording r = testing::buildRecording(
            testing::kDayStart, 500, c.seconds * 2,
            [&](std::int64_t t, Values& v) { c.script(static_cast<double>(t) / 1000.0, v); });
        const std::vector<Event> events = findEvents(r, {0, r.size()}, 230, 5000);
        // Fatal, because the loop below indexes both lists with one k.
        ASSERT_EQ(events.size(), c.expected.size()) << c.name;
        for (std::size_t k = 0; k < events.size(); ++k) {
            const Event& e = events[k];
            const Expected& x = c.expected[k];
            EXPECT_EQ(e.kind, x.kind) << c.name << " #" << k;
            EXPECT_EQ(e.start, testing::kDayStart + static_cast<std::int64_t>(x.startS * 1000))
                << c.name << " #" << k;
            EXPECT_DOUBLE_EQ(e.durationS(), x.durationS) << c.name << " #" << k;
            EXPECT_EQ(phaseNames(e.phases).toStdString(), x.phases) << c.name << " #" << k;
            EXPECT_EQ(phaseNames(e.missingPhases).toStdString(), x.missing) << c.name << " #" << k;
            // The columns hold floats, so the percentages are compared with a tolerance, while
            // times on the half-second grid match exactly.
            EXPECT_NEAR(e.extremePercent, x.extremePercent, 1e-4) << c.name << " #" << k;
            EXPECT_EQ(e.ended, x.ended) << c.name << " #" << k;
        }
    }
}

TEST(Events, ShortAndLongInterruptionsAreToldApartAtThreeMinutes) {
    // Exactly 180 s still counts as short; one second more is long.
    for (const auto& [seconds, isLong] : {std::pair{180, false}, std::pair{181, true}}) {
        const Recording r = testing::buildRecording(
            testing::kDayStart, 500, 2 * 400, [&](std::int64_t t, Values& v) {
                if (t >= 10'000 && t < 10'000 + seconds * 1000) v.u = {0, 0, 0};
            });
        const std::vector<Event> events = findEvents(r, {0, r.size()}, 230, 5000);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].longInterruption(), isLong) << seconds;
    }
}

TEST(Events, LineToLineVoltagesAreJudgedByTheirOwnNominal) {
    // 398 V line-to-line is 100 % of √3 × 230 V; 340 V is 85 %, a dip.
    const Recording r =
        testing::buildRecording(testing::kDayStart, 500, 2 * 60, [&](std::int64_t t, Values& v) {
            v.u = {398, 398, t < 20'000 ? 398.0 : 340.0};
        });
    // The caller passes the nominal. Against 230 V the 398 V would be 173 % and a swell.
    const std::vector<Event> events = findEvents(r, {0, r.size()}, 230 * std::sqrt(3.0), 5000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Dip);
    EXPECT_NEAR(events[0].extremePercent, 340 / (230 * std::sqrt(3.0)) * 100, 1e-4);
}

}  // namespace
}  // namespace orvek::analysis
