#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLayout>
#include <QTest>
#include <cmath>
#include <limits>
#include <string>

#include "record/TrendHistory.h"
#include "record/TrendScale.h"
#include "record/TrendWindow.h"
#include "tests/record/RecordTesting.h"

namespace orvek {
namespace {

// A failing row is named, not dumped as bytes.
template <class Row>
requires requires(const Row& r) {
    r.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kT0 = 1'797'400'000'000;  // 2026-12-16T05:46:40Z

// Every plot's phase A series gets `a`, B `b`, C `c`.
TrendSample sample(qint64 ms, double a, double b = 1, double c = 1) {
    TrendSample s;
    s.msecs = ms;
    for (int plot = 0; plot < 3; ++plot) {
        s.values[3 * plot] = a;
        s.values[3 * plot + 1] = b;
        s.values[3 * plot + 2] = c;
    }
    return s;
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

// The window as the integrator uses it, with its history filled one frame at a time.
class TrendWindowTest : public ::testing::Test {
  protected:
    TrendWindow window;

    // Pixels of phase A's colour: the legend has some, plotted values add more.
    int phaseAPixels() {
        window.layout()->activate();  // a hidden window lays out only when asked
        QImage image(window.plot()->size(), QImage::Format_RGB32);
        window.plot()->render(&image);
        int n = 0;
        const QRgb a = trendPhaseColour(0).rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == a;
        return n;
    }
};

TEST_F(TrendWindowTest, IsASeparateWindowWithASpanControl) {
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Графики — ORVEK"));
    EXPECT_FALSE(window.isModal());
    QComboBox* box = window.spanBox();
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentText(), QStringLiteral("15 мин"));
    EXPECT_EQ(box->itemText(3), QStringLiteral("60 мин"));

    box->setCurrentIndex(0);
    EXPECT_EQ(window.history().spanMinutes(), 5);
    EXPECT_TRUE(window.setSpanMinutes(60));
    EXPECT_EQ(box->currentText(), QStringLiteral("60 мин"));
    EXPECT_EQ(window.history().spanMinutes(), 60);
    EXPECT_FALSE(window.setSpanMinutes(7));
    EXPECT_EQ(window.history().spanMinutes(), 60);
}

// Empty, a single point, a series with gaps, a changed span: each paints, and values show.
TEST_F(TrendWindowTest, PaintsEmptySinglePointGappedAndAfterASpanChange) {
    window.resize(900, 600);
    const int legendOnly = phaseAPixels();

    window.addSample(sample(kT0, 230));
    const int onePoint = phaseAPixels();
    EXPECT_GT(onePoint, legendOnly) << "a lone value must be seen";

    for (int i = 1; i < 600; ++i)
        window.addSample(sample(kT0 + i * 1000, i % 50 < 10 ? kGap : 220 + i % 7));
    const int gapped = phaseAPixels();
    EXPECT_GT(gapped, onePoint);

    ASSERT_TRUE(window.setSpanMinutes(5));
    EXPECT_GT(phaseAPixels(), legendOnly);
    // Every value of series A is a gap: nothing of A beyond the legend.
    for (int i = 600; i < 1000; ++i) window.addSample(sample(kT0 + i * 1000, kGap));
    EXPECT_EQ(phaseAPixels(), legendOnly);
}

// Counts paint events reaching a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A frame asks for a repaint and the event loop merges them; a hidden window paints nothing.
TEST_F(TrendWindowTest, RepaintsAreCoalescedAndNoneWhileHidden) {
    PaintCounter counter;
    window.plot()->installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    counter.paints = 0;
    for (int i = 0; i < 20; ++i) window.addSample(sample(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    window.hide();
    QCoreApplication::processEvents();
    counter.paints = 0;
    for (int i = 20; i < 40; ++i) window.addSample(sample(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(window.history().samples().size(), 40u);
}

}  // namespace
}  // namespace orvek
