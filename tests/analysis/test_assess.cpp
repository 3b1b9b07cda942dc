// The indicative EN 50160 verdicts and their counters on constructed days: readings every 0.5 s
// from midnight UTC, 230 V and 50 Hz but for what each row changes.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/Analysis.h"
#include "tests/analysis/AnalysisTesting.h"

namespace orvek::analysis {
namespace {

using testing::Values;

// A script's s counts seconds from midnight UTC, so 15 * kHour + 10 * kMinute is 15:10:00 on the
// first day.
constexpr double kMinute = 60;
constexpr double kHour = 3600;

// Half-open, so windows that meet share no reading and leave none out: in(s, 1000, 1010) takes the
// readings from 1000.0 to 1009.5 and not the one at 1010.0, which belongs to the next 10-second
// interval.
bool in(double s, double from, double to) {
    return s >= from && s < to;
}

// The count is the span divided by the step, 172,800 readings for one day at 500 ms, so the last
// reading falls one step before midnight and a day fills exactly 144 intervals of 10 minutes and
// 8640 of 10 seconds. The builder hands over milliseconds from the start; the scripts get seconds.
Recording day(const std::function<void(double s, Values& v)>& script, std::int64_t days = 1,
              std::int64_t stepMs = 500) {
    return testing::buildRecording(
        testing::kDayStart, stepMs, days * 86'400'000 / stepMs,
        [&](std::int64_t t, Values& v) { script(static_cast<double>(t) / 1000.0, v); });
}

// The criteria hold one assessment for each week as well as for the whole span, so both the span
// and the criterion are matched. The reference points into a, which must outlive it.
const Assessment& whole(const Analysis& a, Criterion c) {
    for (const Assessment& x : a.criteria)
        if (x.wholeSpan && x.criterion == c) return x;
    // ADD_FAILURE does not stop the test, so a missing assessment still needs an object that
    // outlives the call to refer to.
    static const Assessment none;
    ADD_FAILURE() << "no whole-span assessment";
    return none;
}

// The expected counters of one criterion over the whole day. n holds the values that are judged,
// so n + invalid + flagged is 144 for the voltages and the unbalance and 8640 for the frequency. A
// value beyond the wider limit counts in n1 and in n2, as the cases at 190 V show.
struct VerdictCase {
    const char* name;
    Criterion criterion;
    std::function<void(double s, Values& v)> script;
    std::int64_t n, n1, n2, invalid, flagged;
    Verdict verdict;
};

TEST(Assess, VerdictsAndCountersOnConstructedDays) {
    const VerdictCase cases[] = {
        {"steady 230 V passes", Criterion::VoltageA, [](double, Values&) {}, 144, 0, 0, 0, 0,
         Verdict::Pass},
        // One dip of 70 minutes by the threshold: longer than an interval, so its intervals count.
        {"7 of 144 values at 200 V (4.9 %) pass", Criterion::VoltageA,
         [](double s, Values& v) {
             // 200 V is 87 % of 230 V: below 207 V (−10 %) but above 195.5 V (−15 %), so the 4200
             // s give seven values in n1 and none in n2.
             if (s < 70 * kMinute) v.u[0] = 200;
         },
         144, 7, 0, 0, 0, Verdict::Pass},
        {"8 of 144 values at 200 V (5.6 %) fail by N1", Criterion::VoltageA,
         [](double s, Values& v) {
             // One interval more than the case above takes the share over the 5 % that may lie
             // outside ±10 %.
             if (s < 80 * kMinute) v.u[0] = 200;
         },
         144, 8, 0, 0, 0, Verdict::Fail},
        {"two values below −15 % fail by N2", Criterion::VoltageA,
         [](double s, Values& v) {
             // 190 V is 82.6 %. Two values of 144 are only 1.4 %, well within the 5 % allowed to
             // N1, so the verdict can only come from n2.
             if (s < 20 * kMinute) v.u[0] = 190;
         },
         144, 2, 2, 0, 0, Verdict::Fail},
        {"an overvoltage of two hours is one swell whose intervals count, and fails",
         Criterion::VoltageA,
         [](double s, Values& v) {
             // 264.5 V is 115 % of 230 V. Its twelve values are in both counters, because the
             // upper limit is the same for N1 and N2.
             if (in(s, 6 * kHour, 8 * kHour)) v.u = {264.5, 264.5, 264.5};
         },
         144, 12, 12, 0, 0, Verdict::Fail},
        {"too few readings everywhere: no data, not a pass", Criterion::VoltageA,
         [](double s, Values& v) { v.present = std::fmod(s, 600) < 300; }, 0, 0, 0, 144, 0,
         Verdict::NoData},
        // 10:00–10:30 without readings: three invalid values; a 5-second dip on B across 15:10
        // flags the values of 15:00 and 15:10.
        {"a gap's intervals are invalid, a dip's across a boundary flagged", Criterion::VoltageA,
         [](double s, Values& v) {
             // The window ends before 10:30:00, so that reading opens the next interval and
             // exactly three stay empty.
             v.present = !in(s, 10 * kHour, 10.5 * kHour);
             // The dip is on B while the criterion is phase A's: an event on one phase flags the
             // interval for the others too. That leaves 144 − 3 − 2 = 139 values.
             if (in(s, 15 * kHour + 9 * kMinute + 58, 15 * kHour + 10 * kMinute + 3)) v.u[1] = 180;
         },
         139, 0, 0, 3, 2, Verdict::Pass},
        {"the same for the 10-second frequency values", Criterion::Frequency,
         [](double s, Values& v) {
             v.present = !in(s, 10 * kHour, 10.5 * kHour);
             // Five seconds across 15:10:00 touch the 10-second values of 15:09:50 and 15:10:00,
             // and the half hour without readings takes out 180 more.
             if (in(s, 15 * kHour + 9 * kMinute + 58, 15 * kHour + 10 * kMinute + 3)) v.u[1] = 180;
         },
         8640 - 180 - 2, 0, 0, 180, 2, Verdict::Pass},
        {"43 of 8640 frequency values at +1.2 % (0.498 %) pass", Criterion::Frequency,
         [](double s, Values& v) {
             // 50.6 Hz is outside ±1 % but inside +4 %, so only n1 counts it. The 0.5 % allowed is
             // 43.2 values of 8640, which puts the limit between this case and the next.
             if (s < 430) v.frequency = 50.6;
         },
         8640, 43, 0, 0, 0, Verdict::Pass},
        {"44 of them (0.509 %) fail", Criterion::Frequency,
         [](double s, Values& v) {
             if (s < 440) v.frequency = 50.6;
         },
         8640, 44, 0, 0, 0, Verdict::Fail},
        {"one frequency value at +5 % fails by N2", Criterion::Frequency,
         [](double s, Values& v) {
             // The window lies on the 10-second grid, so one value takes all of it. 52.5 Hz is
             // beyond +4 %, where a single value is enough to fail.
             if (in(s, 1000, 1010)) v.frequency = 52.5;
         },
         8640, 1, 1, 0, 0, Verdict::Fail},
        // Vc 15 V low with the angles balanced: u2 = 15 / (690 − 15) = 2.22 %.
        {"u2 above 2 % in 7 of 144 values passes", Criterion::Unbalance,
         [](double s, Values& v) {
             // 215 V is 93.5 % of nominal, above the 90 % at which a dip starts, so no interval is
             // flagged and the unbalance is judged alone.
             if (s < 70 * kMinute) v.u[2] = 215;
         },
         144, 7, 0, 0, 0, Verdict::Pass},
        {"in 8 of them it fails", Criterion::Unbalance,
         [](double s, Values& v) {
             if (s < 80 * kMinute) v.u[2] = 215;
         },
         144, 8, 0, 0, 0, Verdict::Fail},
    };
    for (const VerdictCase& c : cases) {
        const Analysis a = analyse(day(c.script));
        const Assessment& x = whole(a, c.criterion);
        EXPECT_EQ(x.n, c.n) << c.name;
        EXPECT_EQ(x.n1, c.n1) << c.name;
        EXPECT_EQ(x.n2, c.n2) << c.name;
        EXPECT_EQ(x.invalid, c.invalid) << c.name;
        EXPECT_EQ(x.flagged, c.flagged) << c.name;
        EXPECT_EQ(x.verdict, c.verdict) << c.name;
        // With no valid value there is no share to give: the percentage is NaN, and the expected
        // one would divide by zero.
        if (c.n > 0)
            EXPECT_NEAR(x.percentWithin, 100.0 * static_cast<double>(c.n - c.n1) / c.n, 1e-9)
                << c.name;
        else
            EXPECT_TRUE(std::isnan(x.percentWithin)) << c.name;
    }
}

TEST(Assess, Percentile95ByNearestRank) {
    // 20 values 1 … 20: rank ceil(0.95 × 20) = 19; 21 values: ceil(19.95) = 20.
    std::vector<double> twenty, twentyOne;
    // Filled from 20 down to 1, so the right answer also shows that percentile does not depend on
    // the order it is given.
    for (int k = 20; k >= 1; --k) twenty.push_back(k);
    for (int k = 1; k <= 21; ++k) twentyOne.push_back(k);
    EXPECT_EQ(percentile(twenty, 95), 19);
    EXPECT_EQ(percentile(twentyOne, 95), 20);
    // The 95th percentile of a day at 230 V with 8 intervals at 250 V is still 230 V (rank 137
    // of 144), with 10 intervals it is 250 V.
    for (const auto& [minutes, p95] : {std::pair{70.0, 230.0}, std::pair{80.0, 250.0}}) {
        // 70 minutes raise 7 intervals and leave 137 at 230 V, so rank ceil(0.95 × 144) = 137 is
        // the last of those; 80 minutes raise 8, and the same rank is the first at 250 V. 250 V is
        // 108.7 %, below the swell threshold.
        const Analysis a = analyse(day([m = minutes](double s, Values& v) {
            if (s < m * kMinute) v.u[0] = 250;
        }));
        EXPECT_NEAR(whole(a, Criterion::VoltageA).p95, p95, 1e-3) << minutes;
    }
}

TEST(Assess, WeeksRunFromTheFirstInterval) {
    // Eight days of readings every 10 s, the first week at 230 V and the eighth day at 200 V.
    const Recording r = day(
        [](double s, Values& v) {
            // The drop starts exactly where the second week does, so none of it may show in the
            // first.
            if (s >= 7 * 86400) v.u[0] = 200;
        },
        8, 10'000);
    const Analysis a = analyse(r);
    // Five criteria for each of three spans: week one, the begun week two and the whole. Index 5
    // is therefore the first criterion of week two.
    ASSERT_EQ(a.criteria.size(), 15u);
    const Assessment& week1 = a.criteria[0];
    const Assessment& week2 = a.criteria[5];
    EXPECT_FALSE(week1.wholeSpan);
    EXPECT_EQ(week1.from, testing::kDayStart);
    EXPECT_EQ(week1.to, testing::kDayStart + 7 * 86'400'000LL);
    EXPECT_EQ(week1.n, 7 * 144);
    EXPECT_EQ(week1.verdict, Verdict::Pass);
    EXPECT_EQ(week2.from, week1.to);
    EXPECT_EQ(week2.n, 144);
    EXPECT_EQ(week2.n1, 144);
    EXPECT_EQ(week2.verdict, Verdict::Fail);
    EXPECT_EQ(whole(a, Criterion::VoltageA).n, 8 * 144);
    EXPECT_EQ(whole(a, Criterion::VoltageA).n1, 144);
}

TEST(Assess, AReadingAYearOffListsNoYearOfEmptyIntervals) {
    // A PC whose clock was a year behind for its first reading: the intervals of that gap are not
    // listed (a year of 10-second values would take gigabytes), the rest are as without it.
    Recording r = day([](double, Values&) {});
    Recording early = testing::buildRecording(testing::kDayStart - 365 * 86'400'000LL, 500, 1,
                                              [](std::int64_t, Values&) {});
    // An index stands for one reading in each column, so the early reading has to go in front of
    // every one of them.
    for (std::size_t k = 0; k < r.values.size(); ++k)
        r.values[k].insert(r.values[k].begin(), early.values[k][0]);
    r.time.insert(r.time.begin(), early.time[0]);
    r.offset.insert(r.offset.begin(), 0);
    r.flags.insert(r.flags.begin(), 0);
    r.wiring.insert(r.wiring.begin(), kWiringUnknown);
    r.deviceClock.insert(r.deviceClock.begin(), kNoDeviceClock);
    const Analysis a = analyse(r);
    // The day's 144 intervals and the one that holds the early reading, which is invalid with its
    // single reading.
    EXPECT_EQ(a.intervals.voltage[0].values.size(), 145u);
    EXPECT_EQ(whole(a, Criterion::VoltageA).n, 144);
    EXPECT_EQ(whole(a, Criterion::VoltageA).invalid, 1);
}

TEST(Assess, LineToLineWiringFromTheMarkOrTheVoltageLevel) {
    const Recording lineToLine = day([](double, Values& v) { v.u = {400, 401, 399}; });
    // A half-open range of indexes; it serves the marked recording below as well, which has as
    // many readings.
    const IndexRange all{0, lineToLine.size()};
    WiringUse w = wiringUse(lineToLine, all, 230, WiringChoice::Auto);
    EXPECT_TRUE(w.lineToLine);
    EXPECT_EQ(w.basis, WiringBasis::Inferred);
    EXPECT_NEAR(w.nominal, 398.37, 0.01);
    EXPECT_DOUBLE_EQ(w.medianVoltage, 400);
    // Judged by √3·Un, 400 V is within ±10 %: the voltage verdict passes.
    EXPECT_EQ(whole(analyse(lineToLine), Criterion::VoltageA).verdict, Verdict::Pass);

    Recording marked = day([](double, Values&) {});
    EXPECT_FALSE(wiringUse(marked, all, 230, WiringChoice::Auto).lineToLine);
    // The voltages stay at 230 V, so only the mark can turn the answer to line-to-line.
    std::fill(marked.wiring.begin(), marked.wiring.end(), kWiringLineToLine);
    w = wiringUse(marked, all, 230, WiringChoice::Auto);
    EXPECT_TRUE(w.lineToLine);
    EXPECT_EQ(w.basis, WiringBasis::Mark);
    // A choice given by the caller goes before the mark, which is still set here.
    w = wiringUse(marked, all, 230, WiringChoice::PhaseToNeutral);
    EXPECT_FALSE(w.lineToLine);
    EXPECT_EQ(w.basis, WiringBasis::Given);
}

}  // namespace
}  // namespace orvek::analysis
