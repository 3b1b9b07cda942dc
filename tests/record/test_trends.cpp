#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record/TrendHistory.h"
#include "record/TrendLayout.h"
#include "record/TrendScale.h"
#include "tests/record/RecordTesting.h"
#include "tests/record/TrendTesting.h"
#include "tests/support/SampleReadings.h"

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
    const TrendSample s =
        trendSample(testing::readingFrom(FrameKind::Tech, testing::at(14, 30, 5), fields));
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

// The window's spans, in minutes.
constexpr int kSpans[] = {5, 15, 30, 60, 360, 1440};
constexpr qint64 kEvery = 500;  // two frames a second, as the instrument sends them

// Two frames a second for `msecs`: the history keeps them all while they fit in a day.
TrendHistory filled(qint64 msecs) {
    TrendHistory history;
    for (qint64 t = 0; t <= msecs; t += kEvery) history.add(sample(kT0 + t, double(t)));
    return history;
}

// The samples a range shows: those within it, both ends included.
std::size_t shownCount(const TrendHistory& history, const TrendRange& r) {
    std::size_t n = 0;
    for (const TrendSample& s : history.samples()) n += s.msecs >= r.start && s.msecs <= r.end;
    return n;
}

// However long the watch, the history holds one day; each span shows its own minutes of it, and a
// short span takes nothing from a longer one.
TEST(TrendHistory, KeepsADayAndEachSpanShowsItsOwnMinutes) {
    const TrendHistory history = filled(25 * 3'600'000LL);
    EXPECT_EQ(history.size(), std::size_t(24 * 3600 * 2 + 1));
    EXPECT_EQ(history.samples().front().msecs, history.samples().back().msecs - 86'400'000);
    EXPECT_EQ(history.droppedByCount(), 0);
    for (int minutes : kSpans) {
        const TrendRange r = shownRange(history, minutes * 60'000LL);
        EXPECT_TRUE(r.scrolling) << minutes;
        EXPECT_EQ(shownCount(history, r), std::size_t(minutes * 120 + 1)) << minutes;
    }
}

// Frames far faster than the instrument's fill the history's count before a day: it stops there,
// the oldest go first, and it says how many went.
TEST(TrendHistory, AFloodOfFramesStaysBounded) {
    TrendHistory history;
    const qint64 flood = TrendHistory::kMaxSamples + 5000;
    for (qint64 i = 0; i < flood; ++i) history.add(sample(kT0 + i * 100, double(i)));
    EXPECT_EQ(history.size(), TrendHistory::kMaxSamples);
    EXPECT_EQ(history.samples().back().values[0], double(flood - 1));
    EXPECT_EQ(history.samples().front().values[0], 5000.0);
    EXPECT_EQ(history.droppedByCount(), 5000);
    // Five hours at ten frames a second, still younger than a day.
    EXPECT_LT(history.samples().back().msecs - history.samples().front().msecs, 86'400'000);
}

TEST(TrendHistory, FindsTheFirstSampleAtOrAfterATime) {
    const TrendHistory history = filled(10'000);  // kT0, kT0 + 500, …, kT0 + 10 000
    EXPECT_EQ(history.firstAtOrAfter(kT0 - 1), 0u);
    EXPECT_EQ(history.firstAtOrAfter(kT0), 0u);
    EXPECT_EQ(history.firstAtOrAfter(kT0 + 1), 1u);
    EXPECT_EQ(history.firstAtOrAfter(kT0 + 1000), 2u);
    EXPECT_EQ(history.firstAtOrAfter(kT0 + 10'001), history.size());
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

struct RangeRow {
    const char* name;
    qint64 historyMsecs;  // newest - oldest
    qint64 spanMsecs;
    TrendRange shown;  // from the oldest sample at 0
};

constexpr qint64 kMin = 60'000;
constexpr qint64 kHour = 60 * kMin;

class TrendShownRange : public ::testing::TestWithParam<RangeRow> {};

// A history shorter than the span fills most of the width from the left; one that covers the span
// scrolls with the newest sample at the right edge.
TEST_P(TrendShownRange, FitsAShortHistoryAndScrollsALongOne) {
    const RangeRow& r = GetParam();
    EXPECT_EQ(shownRange(kT0, kT0 + r.historyMsecs, r.spanMsecs),
              (TrendRange{kT0 + r.shown.start, kT0 + r.shown.end, r.shown.scrolling}));
}

INSTANTIATE_TEST_SUITE_P(
    Trends, TrendShownRange,
    ::testing::Values(
        RangeRow{"OneSampleOfADay", 0, 24 * kHour, {0, kMin, false}},
        RangeRow{"AMinuteOfADay", kMin, 24 * kHour, {0, 2 * kMin, false}},
        RangeRow{"FortyMinutesOfSixHours", 40 * kMin, 6 * kHour, {0, 50 * kMin, false}},
        RangeRow{"SevenHoursOfADay", 7 * kHour, 24 * kHour, {0, 8 * kHour, false}},
        RangeRow{"TheSpanCapsTheFit", 4 * kMin + 30'000, 5 * kMin, {0, 5 * kMin, false}},
        RangeRow{"ASpanOffTheSteps", 6 * kMin + 30'000, 7 * kMin, {0, 7 * kMin, false}},
        RangeRow{"JustUnderTheSpan", 15 * kMin - 1, 15 * kMin, {0, 15 * kMin, false}},
        RangeRow{"ExactlyTheSpan", 15 * kMin, 15 * kMin, {0, 15 * kMin, true}},
        RangeRow{"LongerThanTheSpan", 2 * kHour, 15 * kMin, {105 * kMin, 2 * kHour, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every length of history, every span: the newest sample is shown, the range is never longer than
// the span, and past three minutes the data fill at least three quarters of the width.
TEST(TrendShownRange, AlwaysHoldsTheNewestSampleAndFillsMostOfTheWidth) {
    for (int minutes : kSpans) {
        const qint64 span = minutes * kMin;
        for (qint64 length = 0; length <= span + kMin; length += 7'001) {
            const TrendRange r = shownRange(kT0, kT0 + length, span);
            SCOPED_TRACE(::testing::Message() << minutes << " min, history " << length << " ms");
            EXPECT_LE(r.msecs(), span);
            EXPECT_EQ(r.scrolling, length >= span);
            if (r.scrolling) {
                EXPECT_EQ(r.end, kT0 + length);
                continue;
            }
            EXPECT_EQ(r.start, kT0);
            EXPECT_LT(kT0 + length, r.end);
            if (length >= 3 * kMin) {
                EXPECT_GE(length * 4, r.msecs() * 3);
            }
        }
    }
}

// The oldest sample shown is in the first pixel, the newest in the last pixel (scrolling) or
// inside the frame (fitted), for every span, at a few widths: no sample falls off the plot.
TEST(TrendGeometry, PutsTheShownSamplesInsideTheFrame) {
    for (int minutes : kSpans) {
        for (int width : {50, 333, 840, 1599}) {
            for (qint64 length : {qint64(0), 61'000LL, minutes * kMin / 2, 3 * minutes * kMin}) {
                const qint64 newest = kT0 + 123'457 + length;
                const TrendRange r = shownRange(kT0 + 123'457, newest, minutes * kMin);
                const TrendGeometry g = trendGeometry(r, 40, width);
                SCOPED_TRACE(::testing::Message()
                             << minutes << " min, " << width << " px, history " << length);
                EXPECT_EQ(g.xOfTime(newest), r.scrolling ? 40 + width - 1 : g.xOfTime(newest));
                EXPECT_TRUE(g.inside(g.xOfTime(newest)));
                EXPECT_TRUE(g.inside(g.xOfTime(r.start + 1)) || g.xOfTime(r.start + 1) == 39);
                if (!r.scrolling) {
                    EXPECT_EQ(g.xOfTime(r.start), 40);
                }
                // Each pixel holds its column's time, so the readout and the plot agree.
                for (int x = 40; x < 40 + width; x += 17)
                    EXPECT_EQ(g.xOfTime(g.columnMiddle(g.indexAt(x))), x);
            }
        }
    }
}

struct LayoutCase {
    int minutes;
    qint64 length;  // of the history
    QSize size;
};

// Digits and punctuation narrower than letters, as in a proportional font.
TrendTextMetrics fakeMetrics() {
    return {[](const QString& text) {
                int w = 0;
                for (QChar c : text) w += c.isDigit() || c.isPunct() || c.isSpace() ? 7 : 10;
                return w;
            },
            16};
}

TrendLayout layoutFor(const LayoutCase& c,
                      std::array<std::optional<std::pair<double, double>>, 3> ranges) {
    TrendLayoutInput in;
    in.size = c.size;
    in.text = fakeMetrics();
    in.shown = shownRange(kT0, kT0 + c.length, c.minutes * kMin);
    in.ranges = ranges;
    in.offsetAt = [](qint64) { return 3 * 3600; };
    return layoutTrends(in);
}

// Every label whole inside the widget and none over another, value and time labels alike, for
// every span, history length and a few sizes; and enough of them left to read the plots by.
TEST(TrendLayout, EveryLabelIsWholeAndNoneOverlaps) {
    const std::array<std::optional<std::pair<double, double>>, 3> ranges{
        std::pair{219.3, 221.2}, std::pair{0.04, 5.03}, std::pair{-1200.0, 110'000.5}};
    for (int minutes : kSpans) {
        for (qint64 length : {qint64(0), 90'000LL, minutes * kMin / 3, 2 * minutes * kMin}) {
            for (QSize size :
                 {QSize(320, 300), QSize(600, 420), QSize(900, 600), QSize(1600, 1000)}) {
                const TrendLayout layout = layoutFor({minutes, length, size}, ranges);
                SCOPED_TRACE(::testing::Message() << minutes << " min, history " << length << ", "
                                                  << size.width() << "x" << size.height());
                const QRect widget(QPoint(0, 0), size);
                std::array<std::array<int, 4>, 3> kinds{};
                for (std::size_t i = 0; i < layout.labels.size(); ++i) {
                    const TrendLabel& a = layout.labels[i];
                    EXPECT_TRUE(widget.contains(a.rect)) << a.text.toStdString();
                    EXPECT_EQ(a.rect.width(), fakeMetrics().width(a.text)) << a.text.toStdString();
                    ++kinds[a.plot][static_cast<int>(a.kind)];
                    for (std::size_t j = 0; j < i; ++j)
                        EXPECT_FALSE(a.rect.intersects(layout.labels[j].rect))
                            << a.text.toStdString() << " / " << layout.labels[j].text.toStdString();
                }
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(kinds[k][int(TrendLabelKind::Legend)], 3) << k;
                    EXPECT_GE(kinds[k][int(TrendLabelKind::Value)], 2) << k;
                    EXPECT_GE(kinds[k][int(TrendLabelKind::Time)], 2) << k;
                    for (const QRect& stroke : layout.panels[k].strokes)
                        EXPECT_TRUE(widget.contains(stroke));
                }
            }
        }
    }
}

// A value label stands at its grid line, the axis's ends inside the frame; a plot with nothing in
// the span says so inside its frame and has no axis.
TEST(TrendLayout, ValueLabelsStandAtTheirStepsAndAnEmptyPlotSaysSo) {
    const TrendLayout layout =
        layoutFor({15, 20 * kMin, QSize(900, 600)},
                  {std::pair{219.3, 221.2}, std::nullopt, std::pair{1100.0, 1100.0}});
    const TrendPanel& u = layout.panels[0];
    ASSERT_TRUE(u.axis);
    EXPECT_EQ(u.stepY.front(), u.frame.bottom() - 1);
    EXPECT_EQ(u.stepY.back(), u.frame.top() + 1);
    for (const TrendLabel& l : layout.labels) {
        if (l.kind != TrendLabelKind::Value || l.plot != 0) continue;
        const auto at =
            std::find(u.stepY.begin(), u.stepY.end(), l.rect.top() + l.rect.height() / 2);
        EXPECT_NE(at, u.stepY.end()) << l.text.toStdString();
        EXPECT_LT(l.rect.right(), u.frame.left());
    }
    EXPECT_FALSE(layout.panels[1].axis);
    const auto empty = std::find_if(layout.labels.begin(), layout.labels.end(),
                                    [](const auto& l) { return l.kind == TrendLabelKind::NoData; });
    ASSERT_NE(empty, layout.labels.end());
    EXPECT_EQ(empty->plot, 1);
    EXPECT_TRUE(layout.panels[1].frame.contains(empty->rect));
    ASSERT_TRUE(layout.panels[2].axis);  // a flat line gets a range around its value
    EXPECT_LT(layout.panels[2].axis->lo, 1100);
    EXPECT_GT(layout.panels[2].axis->hi, 1100);
}

struct TickTextRow {
    const char* name;
    qint64 msecs;  // UTC
    qint64 step;
    QString text;  // at UTC+3
};

class TrendTickText : public ::testing::TestWithParam<TickTextRow> {};

TEST_P(TrendTickText, SecondsMinutesOrTheDate) {
    EXPECT_EQ(tickText(GetParam().msecs, GetParam().step, 3 * 3600), GetParam().text);
}

// kT0 is 08:46:40 at UTC+3; 2026-12-16T21:00Z is midnight there.
INSTANTIATE_TEST_SUITE_P(Trends, TrendTickText,
                         ::testing::Values(TickTextRow{"Seconds", kT0, 10'000, "08:46:40"},
                                           TickTextRow{"Minutes", kT0 + 200'000, 120'000, "08:50"},
                                           TickTextRow{"MidnightIsTheDate", 1'797'454'800'000,
                                                       3 * kHour, "17.12"},
                                           TickTextRow{"MidnightInSecondsStaysAClock",
                                                       1'797'454'800'000, 5'000, "00:00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A history with a gap in phase B at 10 s and a pause from 20 s to 80 s, shown over a minute and a
// half on 300 pixels (300 ms a column): samples every second, so most columns hold none.
class TrendReadoutTest : public ::testing::Test {
  protected:
    TrendHistory history;
    TrendGeometry g;
    void SetUp() override {
        for (int s = 0; s <= 90; ++s) {
            if (s > 20 && s < 80) continue;
            history.add(sample(kT0 + s * 1000, 200 + s, s == 10 ? kGap : 300 + s, 400 + s));
        }
        g = trendGeometry(shownRange(history, 15 * kMin), 50, 300);
    }
    int xAt(qint64 msecs) const { return g.xOfTime(kT0 + msecs); }
};

struct ReadoutRow {
    const char* name;
    qint64 pointerMsecs;  // after kT0; the pixel that holds it
    int sampleSecond;     // the sample read, -1: none
};

class TrendReadoutAt : public TrendReadoutTest, public ::testing::WithParamInterface<ReadoutRow> {};

TEST_P(TrendReadoutAt, ReadsTheNearestSampleOnTheLineAndNothingInAPause) {
    const TrendReadout r = trendReadout(history, g, xAt(GetParam().pointerMsecs));
    ASSERT_EQ(r.has, GetParam().sampleSecond >= 0);
    if (!r.has) return;
    EXPECT_EQ(r.sample.msecs, kT0 + GetParam().sampleSecond * 1000);
    EXPECT_EQ(r.sample.values[0], 200 + GetParam().sampleSecond);
    EXPECT_EQ(r.sample.values[8], 400 + GetParam().sampleSecond);
}

INSTANTIATE_TEST_SUITE_P(Trends, TrendReadoutAt,
                         ::testing::Values(ReadoutRow{"OnASample", 5'000, 5},
                                           ReadoutRow{"BetweenTwoSamplesNearerTheFirst", 5'350, 5},
                                           ReadoutRow{"BetweenTwoSamplesNearerTheNext", 5'700, 6},
                                           ReadoutRow{"TheFirst", 0, 0},
                                           ReadoutRow{"TheNewest", 90'000, 90},
                                           ReadoutRow{"TheLastBeforeAPause", 20'000, 20},
                                           ReadoutRow{"InAPause", 50'000, -1},
                                           ReadoutRow{"JustIntoAPause", 20'700, -1},
                                           ReadoutRow{"AfterTheNewest", 95'000, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrendReadoutTest, SaysWhatItReadsAndWhereThereIsNoNumberOrNoData) {
    const QTimeZone zone(3 * 3600);
    EXPECT_EQ(trendReadoutText(trendReadout(history, g, xAt(10'000)), zone),
              QStringLiteral("16.12.2026 08:46:50  Ua 210  Ub не число  Uc 410 В  ·  Ia 210  Ib "
                             "не число  Ic 410 А  ·  Pa 210  Pb не число  Pc 410 Вт"));
    EXPECT_EQ(trendReadoutText(trendReadout(history, g, xAt(50'000)), zone),
              QStringLiteral("16.12.2026 08:47:30  нет данных"));
    EXPECT_FALSE(trendReadout(history, g, 49).has) << "left of the frame";
    EXPECT_FALSE(trendReadout(history, g, 350).has) << "right of the frame";
}

// Exactly the log's bytes for the span asked: only its samples, both ends included, numbers as
// the frames gave them, a gap as an empty field.
TEST(TrendCsv, HoldsTheShownSpanInTheReadingsLogsFormat) {
    TrendHistory history;
    history.add(sample(kT0, 219.9));
    history.add(sample(kT0 + 500, 220.1, kGap, 0.05));
    TrendSample big = sample(kT0 + 1250, -1.5, 1E300, 1100.25);
    history.add(big);
    history.add(sample(kT0 + 2000, 221));
    EXPECT_EQ(trendCsv(history, kT0 + 500, kT0 + 1250, QTimeZone(3 * 3600)),
              QByteArray("PcTime,VoltageA,VoltageB,VoltageC,CurrentA,CurrentB,CurrentC,PowerPA,"
                         "PowerPB,PowerPC\r\n"
                         "2026-12-16T08:46:40.500+03:00,220.1,,0.05,220.1,,0.05,220.1,,0.05\r\n"
                         "2026-12-16T08:46:41.250+03:00,-1.5,1E300,1100.25,-1.5,1E300,1100.25,-1.5,"
                         "1E300,1100.25\r\n"));
    EXPECT_EQ(trendCsv(history, kT0 + 3000, kT0 + 9000, QTimeZone::utc()).count("\r\n"), 1)
        << "a span without samples is the header alone";
}

}  // namespace
}  // namespace orvek
