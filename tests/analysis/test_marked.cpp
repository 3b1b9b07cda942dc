// Marked readings (the log's Check column said why they look unusual) against hand-worked figures:
// left out by default, they create no event, end none, open no gap, move no 10-minute value and
// add no energy; taken, they count like any reading. Data quality counts them either way.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/Analysis.h"
#include "tests/analysis/AnalysisTesting.h"

namespace orvek::analysis {
namespace {

using testing::Values;

constexpr std::int64_t kStepMs = 500;

// Readings every 0.5 s for `seconds` from the day's start, `script` setting each; the readings at
// the seconds in `markedAt` carry the mark.
Recording recording(std::int64_t seconds, const std::function<void(double s, Values& v)>& script,
                    std::initializer_list<double> markedAt) {
    Recording r = testing::buildRecording(
        testing::kDayStart, kStepMs, seconds * 1000 / kStepMs,
        [&](std::int64_t t, Values& v) { script(static_cast<double>(t) / 1000.0, v); });
    for (double s : markedAt) {
        const auto i = static_cast<std::size_t>(s * 1000 / kStepMs);
        r.flags[i] |= Recording::kMarked;
    }
    return r;
}

Options taking(MarkedReadings m) {
    Options o;
    o.marked = m;
    return o;
}

TEST(MarkedReadings, ADroppedDecimalPointCreatesNoSwellAndMovesNoValue) {
    // 2306 V for 230.6 V on A at 300 s, in ten minutes of 230 V on every phase and 1 kW a phase.
    const Recording r = recording(600,
                                  [](double s, Values& v) {
                                      if (s == 300) v.u[0] = 2306;
                                  },
                                  {300});

    const Analysis left = analyse(r);
    EXPECT_TRUE(left.events.empty());
    ASSERT_EQ(left.intervals.voltage[0].values.size(), 1u);
    const AggregateValue& a = left.intervals.voltage[0].values[0];
    EXPECT_FLOAT_EQ(a.value, 230);
    EXPECT_EQ(a.readings, 1199);  // 1200 readings less the marked one
    EXPECT_FALSE(a.invalid);
    EXPECT_FALSE(a.flagged);
    // 3 kW from the first reading (0 s) to the last (599.5 s), the marked one bridged: no gap.
    EXPECT_NEAR(left.energy.activeImport[3], 3000.0 * 599.5 / 3600, 1e-6);
    EXPECT_DOUBLE_EQ(left.energy.coveredSeconds, 599.5);
    EXPECT_EQ(left.quality.marked, 1);
    EXPECT_FALSE(left.wiringChecks.missingPhase.missingAtTimes[0]);

    const Analysis taken = analyse(r, taking(MarkedReadings::Taken));
    ASSERT_EQ(taken.events.size(), 1u);
    EXPECT_EQ(taken.events[0].kind, EventKind::Swell);
    EXPECT_EQ(phaseNames(taken.events[0].phases), QStringLiteral("A"));
    EXPECT_NEAR(taken.events[0].extremePercent, 2306 / 2.3, 1e-3);
    // Now the value holds it, and the swell (shorter than the interval) flags it.
    const double rms = std::sqrt((1199 * 230.0 * 230.0 + 2306.0 * 2306.0) / 1200);
    EXPECT_NEAR(taken.intervals.voltage[0].values[0].value, rms, 1e-3);
    EXPECT_TRUE(taken.intervals.voltage[0].values[0].flagged);
    EXPECT_EQ(taken.quality.marked, 1);
}

TEST(MarkedReadings, AMarkedReadingInsideADipNeitherEndsItNorStartsAnother) {
    // B at 180 V from 100 s to 110 s; the reading at 105 s reads 230 V and is marked (its angle,
    // say, was beyond a full turn).
    const Recording r = recording(300,
                                  [](double s, Values& v) {
                                      if (s >= 100 && s < 110) v.u[1] = s == 105 ? 230 : 180;
                                  },
                                  {105});
    const Analysis left = analyse(r);
    ASSERT_EQ(left.events.size(), 1u);
    EXPECT_EQ(left.events[0].kind, EventKind::Dip);
    EXPECT_DOUBLE_EQ(left.events[0].durationS(), 10);
    EXPECT_NEAR(left.events[0].extremePercent, 180 / 2.3, 1e-3);

    const Analysis taken = analyse(r, taking(MarkedReadings::Taken));
    ASSERT_EQ(taken.events.size(), 2u);
    EXPECT_DOUBLE_EQ(taken.events[0].durationS(), 5);
    EXPECT_DOUBLE_EQ(taken.events[1].durationS(), 4.5);
}

TEST(MarkedReadings, LeftOutTheyLeaveTheirIntervalShortOfReadings) {
    // 1200 readings expected in ten minutes, 800 needed: 401 marked leave 799, too few.
    Recording r = recording(600, [](double, Values&) {}, {});
    for (std::size_t i = 0; i < 401; ++i) r.flags[i * 2] |= Recording::kMarked;

    const Analysis left = analyse(r);
    ASSERT_EQ(left.intervals.voltage[0].values.size(), 1u);
    EXPECT_EQ(left.intervals.voltage[0].values[0].readings, 799);
    EXPECT_TRUE(left.intervals.voltage[0].values[0].invalid);
    EXPECT_TRUE(left.intervals.unbalance.values[0].invalid);
    const Assessment& a = left.criteria.back();  // the whole span's unbalance
    EXPECT_EQ(a.criterion, Criterion::Unbalance);
    EXPECT_EQ(a.n, 0);
    EXPECT_EQ(a.invalid, 1);
    EXPECT_EQ(a.verdict, Verdict::NoData);
    EXPECT_EQ(left.quality.marked, 401);

    const Analysis taken = analyse(r, taking(MarkedReadings::Taken));
    EXPECT_FALSE(taken.intervals.voltage[0].values[0].invalid);
    EXPECT_EQ(taken.criteria.back().verdict, Verdict::Pass);
}

TEST(MarkedReadings, AMarkedFrequencyStaysOutOfItsTenSecondValue) {
    // The tech readings (every other one, at 0.5 s, 1.5 s, …) carry the frequency; the one at
    // 20.5 s reads 500 Hz and is marked.
    const Recording r = recording(60,
                                  [](double s, Values& v) {
                                      if (s == 20.5) v.frequency = 500;
                                  },
                                  {20.5});
    const Analysis left = analyse(r);
    ASSERT_GE(left.intervals.frequency.values.size(), 3u);
    EXPECT_FLOAT_EQ(left.intervals.frequency.values[2].value, 50);
    EXPECT_EQ(left.intervals.frequency.values[2].readings, 9);
    const Analysis taken = analyse(r, taking(MarkedReadings::Taken));
    EXPECT_NEAR(taken.intervals.frequency.values[2].value,
                std::sqrt((9 * 50.0 * 50.0 + 500.0 * 500.0) / 10), 1e-3);
}

}  // namespace
}  // namespace orvek::analysis
