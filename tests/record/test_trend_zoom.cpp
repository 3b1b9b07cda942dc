#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "record/TrendZoom.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

constexpr qint64 kT0 = 1'797'400'000'000;
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kWeek = 7 * kDay;
// A week of readings, as a review opens it.
const SpanLimits kWeekLimits{kT0, kT0 + kWeek};

TrendRange span(qint64 from, qint64 to) {
    return {kT0 + from, kT0 + to, false};
}

}  // namespace

void PrintTo(const TrendRange& r, std::ostream* os) {
    *os << "[kT0" << (r.start < kT0 ? " - " : " + ") << std::llabs(r.start - kT0) << ", kT0 + "
        << r.end - kT0 << "]";
}

namespace {

using orvek::testing::PrintTo;  // a table's row prints as its name

// A wheel step: the span, where the pointer is across it, how many notches, and the span it
// leaves (figures worked by hand: kZoomStep = 0.87, so a notch leaves 87 % of the length, the
// time under the pointer staying put).
struct WheelRow {
    const char* name;
    TrendRange before;
    double fraction;
    double steps;
    TrendRange after;
};

class TrendZoomWheel : public ::testing::TestWithParam<WheelRow> {};

TEST_P(TrendZoomWheel, KeepsTheTimeUnderThePointerAndStaysInTheRecording) {
    const WheelRow& r = GetParam();
    EXPECT_EQ(zoomAbout(r.before, r.fraction, r.steps, kWeekLimits), r.after);
}

INSTANTIATE_TEST_SUITE_P(
    Trends, TrendZoomWheel,
    ::testing::Values(
        // 10 h about its middle: 8.7 h, 0.65 h cut from either side.
        WheelRow{"InAboutTheMiddle", span(kDay, kDay + 10 * kHour), 0.5, 1,
                 span(kDay + 2'340'000, kDay + 2'340'000 + 31'320'000)},
        // The pointer at the left edge: the start stays, the end comes in.
        WheelRow{"InAtTheLeftEdge", span(kDay, kDay + 10 * kHour), 0, 1,
                 span(kDay, kDay + 31'320'000)},
        // A quarter across: 0.25 × 1.3 h = 1 170 s off the start.
        WheelRow{"InAQuarterAcross", span(kDay, kDay + 10 * kHour), 0.25, 1,
                 span(kDay + 1'170'000, kDay + 1'170'000 + 31'320'000)},
        // Two notches: 0.87² = 0.7569 of 10 h.
        WheelRow{"TwoNotches", span(kDay, kDay + 10 * kHour), 0, 2, span(kDay, kDay + 27'248'400)},
        // Out: 10 h / 0.87 = 41 379 310 ms, about the middle.
        WheelRow{"OutAboutTheMiddle", span(kDay, kDay + 10 * kHour), 0.5, -1,
                 span(kDay + 18'000'000 - 20'689'655, kDay + 18'000'000 - 20'689'655 + 41'379'310)},
        // Out at the start of the recording: it cannot go before the first reading, so it
        // grows to the right.
        WheelRow{"OutAtTheStartIsHeldInside", span(0, kHour), 0.5, -1, span(0, 4'137'931)},
        WheelRow{"OutAtTheEndIsHeldInside", span(kWeek - kHour, kWeek), 0.5, -1,
                 span(kWeek - 4'137'931, kWeek)},
        // Never wider than the recording, never narrower than a couple of readings.
        WheelRow{"OutPastTheWholeIsTheWhole", span(0, kWeek - kHour), 0.3, -5, span(0, kWeek)},
        WheelRow{"InPastTheShortestStopsThere", span(kDay, kDay + 3'000), 0.5, 10,
                 span(kDay + 500, kDay + 2'500)},
        // A touchpad's half notch: 0.87^0.5 = 0.932738 of 10 h, to the millisecond.
        WheelRow{"HalfANotch", span(kDay, kDay + 10 * kHour), 0, 0.5,
                 span(kDay, kDay + std::llround(36'000'000 * std::sqrt(0.87)))}),
    [](const auto& info) { return std::string(info.param.name); });

struct PanRow {
    const char* name;
    TrendRange before;
    double fraction;
    TrendRange after;
};

class TrendZoomPan : public ::testing::TestWithParam<PanRow> {};

TEST_P(TrendZoomPan, MovesByPartOfTheLengthAndStopsAtTheEnds) {
    const PanRow& r = GetParam();
    const TrendRange moved = panBy(r.before, r.fraction, kWeekLimits);
    EXPECT_EQ(moved, r.after);
    EXPECT_EQ(moved.msecs(), r.before.msecs()) << "a pan keeps the length";
}

INSTANTIATE_TEST_SUITE_P(
    Trends, TrendZoomPan,
    ::testing::Values(PanRow{"ATenthLater", span(kDay, kDay + kHour), 0.1,
                             span(kDay + 360'000, kDay + kHour + 360'000)},
                      PanRow{"ATenthEarlier", span(kDay, kDay + kHour), -0.1,
                             span(kDay - 360'000, kDay + kHour - 360'000)},
                      PanRow{"PastTheStart", span(600'000, 600'000 + kHour), -1, span(0, kHour)},
                      PanRow{"PastTheEnd", span(kWeek - 2 * kHour, kWeek - kHour), 5,
                             span(kWeek - kHour, kWeek)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrendZoom, ASelectionIsTheSpanBetweenItsEndsInEitherOrder) {
    EXPECT_EQ(spanBetween(kT0 + 5000, kT0 + 9000, kWeekLimits), span(5000, 9000));
    EXPECT_EQ(spanBetween(kT0 + 9000, kT0 + 5000, kWeekLimits), span(5000, 9000));
    // Narrower than the shortest: widened about its middle.
    EXPECT_EQ(spanBetween(kT0 + 10'000, kT0 + 10'400, kWeekLimits), span(9'200, 11'200));
    // Dragged past the recording's start: held inside.
    EXPECT_EQ(spanBetween(kT0 - 50'000, kT0 + 10'000, kWeekLimits), span(0, 60'000));
}

TEST(TrendZoom, PresetsEventsAndTheWhole) {
    EXPECT_EQ(wholeSpan(kWeekLimits), span(0, kWeek));
    // A preset about the middle of what is shown.
    EXPECT_EQ(spanAbout(span(kDay, kDay + 2 * kHour), 15 * 60'000, kWeekLimits),
              span(kDay + kHour - 450'000, kDay + kHour + 450'000));
    EXPECT_EQ(spanAbout(span(0, kHour), kDay, kWeekLimits), span(0, kDay));
    EXPECT_EQ(spanAtEnd(kHour, kWeekLimits), span(kWeek - kHour, kWeek));
    // An event of 4 s with half its length either side, but at least a second.
    EXPECT_EQ(spanAround(kT0 + kHour, kT0 + kHour + 4000, 0.5, kWeekLimits),
              span(kHour - 2000, kHour + 6000));
    EXPECT_EQ(spanAround(kT0 + kHour, kT0 + kHour + 400, 0.5, kWeekLimits),
              span(kHour - 1000, kHour + 1400));
    EXPECT_TRUE(reachesEnd(span(kWeek - kHour, kWeek), kWeekLimits));
    EXPECT_FALSE(reachesEnd(span(kWeek - kHour - 1, kWeek - 1), kWeekLimits));
}

// A recording shorter than the shortest span (one reading, or two a second apart) is shown in a
// span of the shortest length from its first reading, however it is zoomed or panned.
TEST(TrendZoom, ARecordingShorterThanTheShortestSpan) {
    const SpanLimits one{kT0, kT0};
    const TrendRange shortest = span(0, kShortestSpanMsecs);
    EXPECT_EQ(wholeSpan(one), shortest);
    EXPECT_EQ(zoomAbout(shortest, 0.5, 3, one), shortest);
    EXPECT_EQ(zoomAbout(shortest, 0.5, -3, one), shortest);
    EXPECT_EQ(panBy(shortest, 0.5, one), shortest);
    EXPECT_EQ(clampSpan(span(-kDay, kDay), one), shortest);
}

}  // namespace
}  // namespace orvek
