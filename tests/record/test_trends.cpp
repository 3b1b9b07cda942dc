#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record/TrendHistory.h"
#include "record/TrendScale.h"
#include "tests/record/RecordTesting.h"
#include "tests/record/TrendTesting.h"

namespace orvek {
namespace {

using testing::kGap;
using testing::kT0;
using testing::sample;

// A failing row is named, not dumped as bytes.
template <class Row>
requires requires(const Row& r) {
    r.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

struct ParseRow {
    const char* name;
    QString text;
    double value;  // NaN: a gap
};

class TrendSampleValues : public ::testing::TestWithParam<ParseRow> {};

// A text that is not a number is a gap in its own series only.
TEST_P(TrendSampleValues, ReadsTheTextOrLeavesAGap) {
    DisplayFields fields = testing::techFields();
    fields.set(Field::CurrentB, GetParam().text);
    const TrendSample s = trendSample(testing::at(14, 30, 5), fields);
    EXPECT_EQ(s.msecs, testing::at(14, 30, 5).toMSecsSinceEpoch());
    if (std::isnan(GetParam().value))
        EXPECT_TRUE(std::isnan(s.values[4])) << s.values[4];
    else
        EXPECT_EQ(s.values[4], GetParam().value);
    const double others[] = {220.1, 221.2, 219.3, 5.01, 0, 5.03, 1100.5, 1101.5, 1102.5};
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(s.values[i], others[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Trends, TrendSampleValues,
                         ::testing::Values(ParseRow{"Number", "5.02", 5.02},
                                           ParseRow{"Negative", "-0.5", -0.5},
                                           ParseRow{"DecimalComma", "5,02", kGap},
                                           ParseRow{"Empty", "", kGap},
                                           ParseRow{"DesignText", "Label10", kGap},
                                           ParseRow{"BeyondDouble", "1E400", kGap}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrendHistory, KeepsOnlyTheLastNMinutes) {
    TrendHistory history;  // 15 minutes by default
    EXPECT_EQ(history.spanMinutes(), 15);
    for (int s = 0; s <= 20 * 60; ++s) history.add(sample(kT0 + s * 1000, s));
    EXPECT_EQ(history.samples().size(), 15u * 60 + 1);
    EXPECT_EQ(history.samples().front().msecs, kT0 + 5 * 60'000);

    // A shorter span drops the older samples at once, not at the next frame.
    history.setSpanMinutes(5);
    EXPECT_EQ(history.samples().size(), 5u * 60 + 1);
    EXPECT_EQ(history.samples().back().msecs, kT0 + 20 * 60'000);
}

// However fast frames come, the history does not grow past its bound.
TEST(TrendHistory, AFloodOfFramesStaysBounded) {
    TrendHistory history(1);
    for (int i = 0; i < 5000; ++i) history.add(sample(kT0 + i, i));
    EXPECT_EQ(history.samples().size(), history.capacity());
    EXPECT_EQ(history.samples().back().values[0], 4999);
}

TEST(TrendHistory, AClockSetBackStartsAnew) {
    TrendHistory history;
    EXPECT_FALSE(history.add(sample(kT0, 1)));
    EXPECT_FALSE(history.add(sample(kT0 + 1000, 2)));
    EXPECT_TRUE(history.add(sample(kT0 - 3'600'000, 3)));
    ASSERT_EQ(history.samples().size(), 1u);
    EXPECT_EQ(history.samples().front().values[0], 3);
}

// The columns must draw the same picture as every sample: per column the range, the first and
// the last value; checked against the samples themselves.
TEST(TrendColumns, EachColumnHoldsTheRangeFirstAndLastOfItsSamples) {
    std::deque<TrendSample> samples;
    for (int i = 0; i < 1000; ++i)
        samples.push_back(sample(kT0 + i * 370, std::sin(i * 0.37) * 100 + i % 7));
    TrendColumns columns;
    const double columnMs = 1000;
    columns.rebuild(samples, columnMs, 10'000);
    ASSERT_EQ(columns.firstIndex(), columns.indexOf(kT0));
    for (int c = 0; c < columns.count(); ++c) {
        const qint64 index = columns.firstIndex() + c;
        std::vector<float> in;
        for (const TrendSample& s : samples)
            if (columns.indexOf(s.msecs) == index) in.push_back(float(s.values[0]));
        const TrendCell& cell = columns.cell(c, 0);
        ASSERT_EQ(cell.has, !in.empty()) << c;
        if (in.empty()) continue;
        EXPECT_EQ(cell.lo, *std::min_element(in.begin(), in.end())) << c;
        EXPECT_EQ(cell.hi, *std::max_element(in.begin(), in.end())) << c;
        EXPECT_EQ(cell.first, in.front()) << c;
        EXPECT_EQ(cell.last, in.back()) << c;
        EXPECT_EQ(cell.joined, c > 0) << c;
    }
}

struct JoinRow {
    const char* name;
    std::vector<TrendSample> samples;  // the last one starts a column of its own
    bool joined;
};

class TrendColumnsJoin : public ::testing::TestWithParam<JoinRow> {};

// A gap or a pause in reception breaks the line; nothing else does.
TEST_P(TrendColumnsJoin, TheLineBreaksOnlyAtAGapOrASilence) {
    TrendColumns columns;
    columns.reset(1000, 100);
    for (const TrendSample& s : GetParam().samples) columns.add(s);
    EXPECT_EQ(columns.cell(columns.count() - 1, 0).joined, GetParam().joined);
    EXPECT_TRUE(columns.cell(columns.count() - 1, 1).joined) << "series B has no gap";
}

INSTANTIATE_TEST_SUITE_P(
    Trends, TrendColumnsJoin,
    ::testing::Values(JoinRow{"NextSecond", {sample(kT0, 1), sample(kT0 + 1000, 2)}, true},
                      JoinRow{"AcrossEmptyColumns", {sample(kT0, 1), sample(kT0 + 9000, 2)}, true},
                      JoinRow{"AfterAGap",
                              {sample(kT0, 1), sample(kT0 + 500, kGap), sample(kT0 + 1000, 2)},
                              false},
                      JoinRow{"AfterASilence",
                              {sample(kT0, 1, 1), sample(kT0 + 5000, kGap, 1),
                               sample(kT0 + 5000 + kTrendSilenceMsecs, 2, 1)},
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrendColumns, HoldNoMoreThanTheirMaximum) {
    TrendColumns columns;
    columns.reset(100, 50);
    for (int i = 0; i < 10'000; ++i) columns.add(sample(kT0 + i * 37, i));
    EXPECT_EQ(columns.count(), 50);
    EXPECT_EQ(columns.firstIndex() + 49, columns.indexOf(kT0 + 9999 * 37));
    // A jump far ahead keeps only the newest column.
    columns.add(sample(kT0 + 100'000'000, 1));
    EXPECT_EQ(columns.count(), 1);
}

struct AxisRow {
    const char* name;
    double lo, hi;
    TrendAxis axis;
};

class TrendAxisSteps : public ::testing::TestWithParam<AxisRow> {};

TEST_P(TrendAxisSteps, WidensToWholeStepsOf125) {
    const TrendAxis a = niceAxis(GetParam().lo, GetParam().hi, 4);
    EXPECT_DOUBLE_EQ(a.lo, GetParam().axis.lo);
    EXPECT_DOUBLE_EQ(a.hi, GetParam().axis.hi);
    EXPECT_DOUBLE_EQ(a.step, GetParam().axis.step);
}

INSTANTIATE_TEST_SUITE_P(Trends, TrendAxisSteps,
                         ::testing::Values(AxisRow{"Voltages", 219.3, 221.2, {219, 221.5, 0.5}},
                                           AxisRow{"Currents", 0.04, 5.03, {0, 6, 2}},
                                           AxisRow{
                                               "NegativePower", -1200, 1100.5, {-2000, 2000, 1000}},
                                           AxisRow{"FlatLine", 230, 230, {226, 234, 2}},
                                           AxisRow{"FlatZero", 0, 0, {-1, 1, 0.5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrendTime, TicksFallOnWholeLocalTimesAndLeaveRoomForTheirLabels) {
    // 15 minutes over 900 pixels: 1 s per pixel, so labels 80 px apart need 2-minute steps.
    const int offset = 3 * 3600 + 1800;  // a half-hour zone: whole minutes differ from UTC's
    const qint64 end = kT0 + 123'456;
    const auto ticks = timeTicks(end - 900'000, end, 1000, 80, offset);
    ASSERT_EQ(ticks.size(), 8u);
    for (qint64 t : ticks) EXPECT_EQ((t + offset * 1000LL) % 120'000, 0) << t;
    EXPECT_GE(ticks.front(), end - 900'000);
    EXPECT_LT(ticks.front(), end - 900'000 + 120'000);
    EXPECT_LE(ticks.back(), end);
    EXPECT_EQ(clockText(ticks.front(), offset), "09:04:00");
    EXPECT_EQ(clockText(kT0 + 1234, 0), "05:46:41");
    EXPECT_EQ(clockText(kT0, -7 * 3600), "22:46:40");
}

}  // namespace
}  // namespace orvek
