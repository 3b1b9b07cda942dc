#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/ColumnPyramid.h"
#include "analysis/LiveRecording.h"
#include "analysis/PlotSeries.h"
#include "tests/analysis/AnalysisTesting.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleReadings.h"

namespace orvek::analysis {
namespace {

using testing::kDayStart;

using orvek::testing::PrintTo;  // a table's row prints as its name

// A column as the plots see it, worked out reading by reading: the reference every pyramid's
// answer is held to.
struct Direct {
    bool has = false, scaled = false;
    float lo = 0, hi = 0, first = 0, last = 0, scaleLo = 0, scaleHi = 0;
};
Direct direct(const std::vector<float>& v, const std::vector<std::uint8_t>& flags, std::size_t b,
              std::size_t e) {
    Direct d;
    for (std::size_t i = b; i < e; ++i) {
        if (std::isnan(v[i])) continue;
        if (!d.has) d.lo = d.hi = d.first = v[i];
        d.has = true;
        d.lo = std::min(d.lo, v[i]);
        d.hi = std::max(d.hi, v[i]);
        d.last = v[i];
        if (flags[i] & Recording::kMarked) continue;
        if (!d.scaled) d.scaleLo = d.scaleHi = v[i];
        d.scaled = true;
        d.scaleLo = std::min(d.scaleLo, v[i]);
        d.scaleHi = std::max(d.scaleHi, v[i]);
    }
    return d;
}

// Values with stretches of no value and marked readings among them, a length that is no power
// of two, so the last block of every level is short.
struct Column {
    std::vector<float> values;
    std::vector<std::uint8_t> flags;
};
Column randomColumn(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> value(-50, 50);
    Column c;
    for (std::size_t i = 0; i < n; ++i) {
        const bool stretch = (i / 97) % 7 == 3;  // 97 readings without a value now and then
        c.values.push_back(stretch || g() % 11 == 0 ? kNoValue : value(g));
        c.flags.push_back(g() % 13 == 0 ? Recording::kMarked : 0);
    }
    // One marked value beyond all the others: drawn, but never the axis's.
    c.values[n / 2] = 1e6f;
    c.flags[n / 2] = Recording::kMarked;
    return c;
}

void expectSameCell(const ColumnCell& p, const Direct& d, const std::vector<float>& v) {
    ASSERT_EQ(p.has, d.has);
    if (!d.has) return;
    EXPECT_EQ(p.lo, d.lo);
    EXPECT_EQ(p.hi, d.hi);
    EXPECT_EQ(p.first, d.first);
    EXPECT_EQ(p.last, d.last);
    EXPECT_EQ(v[p.firstIndex], d.first);
    EXPECT_EQ(v[p.lastIndex], d.last);
    ASSERT_EQ(p.scaled, d.scaled);
    if (!d.scaled) return;
    EXPECT_EQ(p.scaleLo, d.scaleLo);
    EXPECT_EQ(p.scaleHi, d.scaleHi);
}

// Every block of every level summarises exactly its readings.
TEST(ColumnPyramid, EveryLevelsBlocksEqualTheirReadingsComputedDirectly) {
    const Column c = randomColumn(10'007, 1);
    ColumnPyramid p;
    p.build(c.values, c.flags, Recording::kMarked);
    ASSERT_GE(p.levels(), 9);  // 10 007 readings: blocks of 32 up to 8192, and the one on top
    EXPECT_EQ(p.level(p.levels() - 1).size(), 1u);
    for (int l = 0; l < p.levels(); ++l) {
        const std::size_t block = std::size_t(1) << (ColumnPyramid::kBaseShift + l);
        ASSERT_EQ(p.level(l).size(), (c.values.size() + block - 1) / block) << l;
        for (std::size_t k = 0; k < p.level(l).size(); ++k) {
            const std::size_t b = k * block;
            const Direct d = direct(c.values, c.flags, b, std::min(b + block, c.values.size()));
            const PyramidBlock& got = p.level(l)[k];
            SCOPED_TRACE(::testing::Message() << "level " << l << ", block " << k);
            ASSERT_EQ(!std::isnan(got.lo), d.has);
            if (d.has) {
                EXPECT_EQ(got.lo, d.lo);
                EXPECT_EQ(got.hi, d.hi);
            }
            ASSERT_EQ(!std::isnan(got.scaleLo), d.scaled);
            if (d.scaled) {
                EXPECT_EQ(got.scaleLo, d.scaleLo);
                EXPECT_EQ(got.scaleHi, d.scaleHi);
            }
        }
    }
}

// Any run of readings, long or short, aligned or not, comes out as if every reading had been read;
// and a pyramid extended reading by reading (as a live one is) answers as one built at once.
TEST(ColumnPyramid, AnyColumnEqualsItsReadingsComputedDirectly) {
    const Column c = randomColumn(20'011, 2);
    ColumnPyramid built;
    built.build(c.values, c.flags, Recording::kMarked);
    ColumnPyramid grown;
    Column part;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        part.values.push_back(c.values[i]);
        part.flags.push_back(c.flags[i]);
        if (i % 37 == 0 || i + 1 == c.values.size())
            grown.extend(part.values, part.flags, Recording::kMarked);
    }
    std::mt19937 g(3);
    for (int k = 0; k < 3000; ++k) {
        std::size_t b = g() % c.values.size();
        std::size_t e = b + (k % 3 == 0 ? g() % 40 : g() % 9000);
        e = std::min(e, c.values.size());
        SCOPED_TRACE(::testing::Message() << "[" << b << ", " << e << ")");
        const Direct d = direct(c.values, c.flags, b, e);
        expectSameCell(built.cell(c.values, c.flags, b, e), d, c.values);
        expectSameCell(grown.cell(c.values, c.flags, b, e), d, c.values);
    }
    expectSameCell(built.cell(c.values, c.flags, 0, c.values.size()),
                   direct(c.values, c.flags, 0, c.values.size()), c.values);
}

// A line joins two values only across readings that do not carry the series, and no further apart
// than the silence; a kkk row between two tech rows carries no frequency, so it is no gap there.
struct JoinRow {
    const char* name;
    std::vector<std::int64_t> times;  // ms
    std::vector<float> voltage;       // NaN: not a number
    std::vector<bool> tech;
    std::vector<std::uint8_t> joinedVoltage;
    std::vector<std::uint8_t> joinedFrequency;
};

class PlotSeriesJoin : public ::testing::TestWithParam<JoinRow> {};

TEST_P(PlotSeriesJoin, BreaksOnlyAtAGapOrASilence) {
    const JoinRow& row = GetParam();
    Recording r;
    r.resize(row.times.size());
    for (std::size_t i = 0; i < row.times.size(); ++i) {
        r.time[i] = row.times[i];
        r.flags[i] = row.tech[i] ? Recording::kTech : 0;
        r.column(Quantity::VoltageA)[i] = row.voltage[i];
        r.column(Quantity::Frequency)[i] = row.tech[i] ? 50.0f : kNoValue;
    }
    PlotSeries series(r, 5000);
    // One column a reading.
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i <= r.size(); ++i) bounds.push_back(i);
    const SeriesColumns u = seriesColumns(series, seriesOf(Quantity::VoltageA), bounds, 5000);
    EXPECT_EQ(u.joined, row.joinedVoltage);
    const SeriesColumns f = seriesColumns(series, seriesOf(Quantity::Frequency), bounds, 5000);
    EXPECT_EQ(f.joined, row.joinedFrequency);
}

INSTANTIATE_TEST_SUITE_P(Trends, PlotSeriesJoin,
                         ::testing::Values(JoinRow{"EveryHalfSecond",
                                                   {0, 500, 1000, 1500},
                                                   {1, 2, 3, 4},
                                                   {false, true, false, true},
                                                   {0, 1, 1, 1},
                                                   {0, 0, 0, 1}},
                                           JoinRow{"ANotANumberBreaksItsOwnSeriesOnly",
                                                   {0, 500, 1000, 1500},
                                                   {1, kNoValue, 3, 4},
                                                   {true, false, true, false},
                                                   {0, 0, 0, 1},
                                                   {0, 0, 1, 0}},
                                           JoinRow{"ASilenceBreaksThemAll",
                                                   {0, 500, 6500, 7000},
                                                   {1, 2, 3, 4},
                                                   {false, true, false, true},
                                                   {0, 1, 0, 1},
                                                   {0, 0, 0, 0}},
                                           JoinRow{"JustWithinTheSilence",
                                                   {0, 5000, 10000},
                                                   {1, 2, 3},
                                                   {true, true, true},
                                                   {0, 1, 1},
                                                   {0, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reading the plots show at a column: the nearest to its middle, while one lies in the
// column or a line runs through it; none in a pause or beyond the readings.
struct ReadoutRow {
    const char* name;
    std::int64_t at;  // the column's middle, ms; the column is [at - 150, at + 150)
    int reading;      // -1: none
};

class PlotSeriesReadout : public ::testing::TestWithParam<ReadoutRow> {};

// Readings every second from 0 to 20 s and from 80 to 90 s, a pause between.
TEST_P(PlotSeriesReadout, ReadsTheNearestOnTheLineAndNothingInAPause) {
    Recording r;
    for (int s = 0; s <= 90; ++s) {
        if (s > 20 && s < 80) continue;
        r.time.push_back(s * 1000);
    }
    const std::optional<std::size_t> i =
        readingAt(r, GetParam().at, GetParam().at - 150, GetParam().at + 150, 10'000);
    ASSERT_EQ(i.has_value(), GetParam().reading >= 0);
    if (i) {
        EXPECT_EQ(r.time[*i], GetParam().reading * 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Trends, PlotSeriesReadout,
                         ::testing::Values(ReadoutRow{"OnAReading", 5'000, 5},
                                           ReadoutRow{"BetweenTwoNearerTheFirst", 5'350, 5},
                                           ReadoutRow{"BetweenTwoNearerTheNext", 5'700, 6},
                                           ReadoutRow{"TheFirst", 0, 0},
                                           ReadoutRow{"TheNewest", 90'000, 90},
                                           ReadoutRow{"TheLastBeforeAPause", 20'000, 20},
                                           ReadoutRow{"InAPause", 50'000, -1},
                                           ReadoutRow{"JustIntoAPause", 20'700, -1},
                                           ReadoutRow{"AfterTheNewest", 95'000, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A span's figures against a computation of their own: the values of unmarked readings sorted, the
// 95th percentile the ceil(0.95 n)-th of them; marked ones counted and left out.
TEST(PlotSeriesStats, FiguresOfTheUnmarkedValuesOfTheSpan) {
    // 1 … 20 at readings 10 … 29, a marked 2306 among them (230.6 without its point), no value at
    // 15; the span is readings 10 … 30.
    Recording r;
    r.resize(40);
    std::vector<float> v(40, 7.0f);
    std::vector<double> taken;
    for (int i = 10; i < 30; ++i) v[i] = float(i - 9);
    v[15] = kNoValue;
    v[20] = 2306;
    r.flags[20] = Recording::kMarked;
    for (int i = 10; i <= 30; ++i)
        if (i != 15 && i != 20) taken.push_back(v[i]);
    const SeriesStats s = seriesStats(r, v, {10, 31}, false);
    std::sort(taken.begin(), taken.end());
    double sum = 0;
    for (double x : taken) sum += x;
    ASSERT_EQ(s.stats.count, taken.size());
    EXPECT_EQ(s.markedLeftOut, 1u);
    EXPECT_EQ(s.stats.minimum, taken.front());
    EXPECT_EQ(s.stats.maximum, taken.back());
    EXPECT_DOUBLE_EQ(s.stats.mean, sum / double(taken.size()));
    const std::size_t rank = static_cast<std::size_t>(std::ceil(0.95 * double(taken.size())));
    EXPECT_EQ(s.stats.p95, taken[rank - 1]);
    // By hand: 1 … 20 less 6 and 11, and 7 at reading 30: 19 values summing to 200, the 19th
    // (ceil 18.05) the largest.
    EXPECT_EQ(s.stats.count, 19u);
    EXPECT_DOUBLE_EQ(s.stats.mean, 200.0 / 19);
    EXPECT_EQ(s.stats.p95, 20);
    EXPECT_TRUE(std::isnan(s.added));
    EXPECT_EQ(seriesStats(r, v, {40, 40}, false).stats.count, 0u);
}

// Energy counts up over the recording: 3 × 1 kW for an hour, every second, is 3 kWh imported and
// nothing exported; over the span of its second half it added 1.5 kWh.
TEST(PlotSeriesStats, EnergyAddsUpTheHoursAtTheirPower) {
    const Recording r =
        testing::buildRecording(kDayStart, 1000, 3601, [](std::int64_t, testing::Values&) {});
    PlotSeries series(r, 5000);
    const auto& in = series.values(seriesOf(DerivedQuantity::ActiveImport));
    const auto& out = series.values(seriesOf(DerivedQuantity::ActiveExport));
    ASSERT_EQ(in.size(), r.size());
    EXPECT_FLOAT_EQ(in.front(), 0);
    EXPECT_FLOAT_EQ(in.back(), 3.0f);
    EXPECT_FLOAT_EQ(out.back(), 0);
    const SeriesStats half = seriesStats(r, in, {1800, 3601}, true);
    EXPECT_NEAR(half.added, 1.5, 1e-5);
    // The three phases' P together, reading by reading.
    EXPECT_FLOAT_EQ(series.values(seriesOf(DerivedQuantity::PowerP))[10], 3000);
}

// The live recording takes each reading's numbers into its columns: a text that is no number is
// a gap in its own column only, and a kkk frame carries no frequency.
struct LiveValueRow {
    const char* name;
    QString text;  // of CurrentB
    double value;  // NaN: none
};

class LiveRecordingValues : public ::testing::TestWithParam<LiveValueRow> {};

TEST_P(LiveRecordingValues, TakeTheNumberOrLeaveAGap) {
    DisplayFields fields = testing::techFields();
    fields.set(Field::CurrentB, GetParam().text);
    LiveRecording live;
    live.add(testing::readingFrom(FrameKind::Tech, testing::at(14, 30, 5), fields));
    live.add(testing::readingFrom(FrameKind::Kkk, testing::at(14, 30, 5, 500), fields,
                                  QStringLiteral("looks unusual")));
    const Recording& r = live.recording();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.time[0], testing::at(14, 30, 5).toMSecsSinceEpoch());
    EXPECT_EQ(r.offset[0], 180);
    EXPECT_EQ(r.device, QStringLiteral("000123"));
    EXPECT_TRUE(r.isTech(0));
    EXPECT_FALSE(r.isMarked(0));
    EXPECT_TRUE(r.isMarked(1));
    const float b = r.value(Quantity::CurrentB, 0);
    if (std::isnan(GetParam().value))
        EXPECT_TRUE(std::isnan(b)) << b;
    else
        EXPECT_EQ(b, static_cast<float>(GetParam().value));
    EXPECT_EQ(r.value(Quantity::VoltageA, 0), 220.1f);
    EXPECT_EQ(r.value(Quantity::CurrentC, 0), 5.03f);
    EXPECT_EQ(r.value(Quantity::Frequency, 0), 50.01f);
}

INSTANTIATE_TEST_SUITE_P(Trends, LiveRecordingValues,
                         ::testing::Values(LiveValueRow{"Number", "5.02", 5.02},
                                           LiveValueRow{"Negative", "-0.5", -0.5},
                                           LiveValueRow{"DecimalComma", "5,02", std::nan("")},
                                           LiveValueRow{"BeyondAFloat", "1E300", std::nan("")},
                                           LiveValueRow{"BeyondDouble", "1E400", std::nan("")}),
                         [](const auto& info) { return std::string(info.param.name); });

Reading readingAtTime(qint64 msecs, double voltage) {
    DisplayFields f;
    f.set(Field::VoltageA, FormatGeneral(static_cast<Extended>(voltage)));
    return testing::readingFrom(FrameKind::Kkk, QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone(0)),
                                f);
}

// However long the watch, it holds the last day, give or take the step it is trimmed in.
TEST(LiveRecording, KeepsTheLastDay) {
    LiveRecording live;
    bool trimmed = false;
    const qint64 end = kDayStart + 25 * 3'600'000LL;
    for (qint64 t = kDayStart; t <= end; t += 1000)
        trimmed = live.add(readingAtTime(t, 230)) == LiveRecording::Change::Trimmed || trimmed;
    EXPECT_TRUE(trimmed);
    const Recording& r = live.recording();
    EXPECT_EQ(r.time.back(), end);
    EXPECT_GE(r.time.front(), end - LiveRecording::kKeptMsecs - LiveRecording::kTrimMsecs);
    EXPECT_LE(r.time.front(), end - LiveRecording::kKeptMsecs);
    EXPECT_EQ(live.droppedByCount(), 0);
}

// Readings far faster than the instrument's fill it before a day: it stops near its bound, the
// oldest go first, and it says how many went.
TEST(LiveRecording, AFloodStaysBounded) {
    LiveRecording live;
    const qint64 flood = LiveRecording::kMaxReadings + 10'000;
    for (qint64 i = 0; i < flood; ++i)
        live.add(readingAtTime(kDayStart + i * 100, double(i % 1000)));
    const Recording& r = live.recording();
    EXPECT_LE(r.size(), LiveRecording::kMaxReadings + LiveRecording::kTrimReadings);
    EXPECT_GE(r.size(), LiveRecording::kMaxReadings);
    EXPECT_EQ(r.time.back(), kDayStart + (flood - 1) * 100);
    EXPECT_EQ(live.droppedByCount(), static_cast<qint64>(flood - r.size()));
    // The columns never hold twice what they use.
    EXPECT_LE(r.bytes(), (LiveRecording::kMaxReadings + LiveRecording::kTrimReadings + 1) *
                             Recording::bytesPerReading());
}

TEST(LiveRecording, AClockSetBackStartsAnew) {
    LiveRecording live;
    EXPECT_EQ(live.add(readingAtTime(kDayStart, 1)), LiveRecording::Change::Appended);
    EXPECT_EQ(live.add(readingAtTime(kDayStart + 1000, 2)), LiveRecording::Change::Appended);
    EXPECT_EQ(live.add(readingAtTime(kDayStart - 3'600'000, 3)), LiveRecording::Change::Restarted);
    ASSERT_EQ(live.recording().size(), 1u);
    EXPECT_EQ(live.recording().value(Quantity::VoltageA, 0), 3.0f);
}

}  // namespace
}  // namespace orvek::analysis
