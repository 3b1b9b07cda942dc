#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record/TrendLayout.h"
#include "record/TrendScale.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

constexpr qint64 kT0 = 1'797'400'000'000;  // 2026-12-16T05:46:40Z

using orvek::testing::PrintTo;  // a table's row prints as its name

// The window's spans, in minutes.
constexpr int kSpans[] = {5, 15, 30, 60, 360, 1440};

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
    const char* const units[3] = {"В", "А", "Вт"};
    const char* const letters[3] = {"U", "I", "P"};
    for (int k = 0; k < 3; ++k) {
        TrendPanelInput panel;
        for (const char* phase : {"a", "b", "c"})
            panel.names.push_back(QString::fromLatin1(letters[k]) + QString::fromLatin1(phase));
        panel.unit = QString::fromUtf8(units[k]);
        panel.range = ranges[k];
        in.panels.push_back(panel);
    }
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
                    for (const QRect& stroke : layout.panels[k].strokes)
                        EXPECT_TRUE(widget.contains(stroke));
                }
                // One time axis, under the lowest plot and the events' strip.
                EXPECT_GE(kinds[2][int(TrendLabelKind::Time)], 2);
                EXPECT_EQ(kinds[0][int(TrendLabelKind::Time)] + kinds[1][int(TrendLabelKind::Time)],
                          0);
                EXPECT_GT(layout.marks.top(), layout.panels[2].frame.bottom());
                EXPECT_EQ(layout.marks.left(), layout.geometry.left);
                EXPECT_EQ(layout.marks.width(), layout.geometry.width);
                EXPECT_TRUE(widget.contains(layout.marks));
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

// An event's mark covers the pixels of its start to its end, clipped to the frame, and is at
// least a pixel wide however short it is; one wholly outside the shown range has none.
struct MarkRow {
    const char* name;
    qint64 from, to;  // after kT0
    std::optional<std::pair<int, int>> pixels;
};

class TrendMarkPixels : public ::testing::TestWithParam<MarkRow> {};

// 100 s over 101 pixels from x = 10: one second a pixel, kT0 at the first.
TEST_P(TrendMarkPixels, CoverTheirTimeOnTheAxis) {
    const TrendGeometry g = trendGeometry({kT0, kT0 + 100'000, false}, 10, 101);
    ASSERT_EQ(g.xOfTime(kT0), 10);
    ASSERT_EQ(g.xOfTime(kT0 + 100'000), 110);
    EXPECT_EQ(markPixels(g, kT0 + GetParam().from, kT0 + GetParam().to), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Trends, TrendMarkPixels,
    ::testing::Values(MarkRow{"Inside", 20'000, 29'999, std::pair{30, 39}},
                      MarkRow{"ShorterThanAPixel", 50'200, 50'300, std::pair{60, 60}},
                      MarkRow{"OverTheLeftEdge", -5'000, 3'000, std::pair{10, 13}},
                      MarkRow{"OverTheRightEdge", 98'000, 200'000, std::pair{108, 110}},
                      MarkRow{"GivenBackwards", 29'999, 20'000, std::pair{30, 39}},
                      MarkRow{"BeforeTheRange", -9'000, -1'000, std::nullopt},
                      MarkRow{"AfterTheRange", 101'000, 109'000, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvek
