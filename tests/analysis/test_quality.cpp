// Data quality (readings per local day, gaps, the instrument's clock) and the wiring checks on
// constructed readings logs and series.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "analysis/Analysis.h"
#include "tests/analysis/AnalysisTesting.h"
#include "tests/support/LogWriter.h"

namespace orvek::analysis {
namespace {

using testing::LogReading;
using testing::Values;

TEST(Quality, LocalDaysGapsAndTheInstrumentsClock) {
    // 22:00 to 02:00 local time at +03:00, a minute without readings at 23:30, and a device clock
    // 30 s ahead at the start that gains 120 s a day (20 s in the 4 hours: its whole seconds
    // would hide a slower drift in so short a time).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    testing::Series s;
    s.offsetMinutes = 180;
    s.startUtcMs = testing::kDayStart + 19 * 3'600'000LL;  // 22:00 local
    s.seconds = 4 * 3600;
    s.script = [](std::int64_t sec, LogReading& r) {
        r.deviceOffsetMs = 30'000 + sec * 120'000 / 86400;
        r.check = sec % 600 == 0 ? "odd" : "";
    };
    std::string text = testing::logText(s);
    // Cut 23:30:00 to 23:30:59 out.
    const std::size_t from = text.find("T23:30:00.400");
    const std::size_t to = text.find("T23:31:00.400");
    ASSERT_NE(from, std::string::npos);
    text.erase(text.rfind("\r\n", from) + 2, text.rfind("\r\n", to) - text.rfind("\r\n", from));
    testing::writeFile(path, QByteArray::fromStdString(text));
    const LoadResult loaded = load({path});
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    const Analysis a = analyse(loaded.instruments.at(0));
    const Quality& q = a.quality;
    EXPECT_EQ(q.spacing.medianMs, 500);
    EXPECT_EQ(q.spacing.gapMs, 5000);
    ASSERT_EQ(q.gaps.size(), 1u);
    // From the last reading before (23:29:59.900) to the first after (23:31:00.400).
    EXPECT_EQ(q.gaps[0].lengthMs, 60'500);
    ASSERT_EQ(q.days.size(), 2u);
    // Two local hours each: 7200 s over 0.5 s; the first day lost the minute's 120 readings.
    EXPECT_EQ(q.days[0].received, 14400 - 120);
    EXPECT_EQ(q.days[1].received, 14400);
    EXPECT_NEAR(q.days[0].expected, 14400 - 1, 1.0);
    EXPECT_NEAR(q.days[1].expected, 14400 - 1, 1.0);
    EXPECT_EQ(q.marked, 2 * 23);  // both rows every 10 minutes, but for 23:30 that was cut
    EXPECT_EQ(q.readings, 4 * 7200 - 120);
    // The device prints whole seconds, cut down, so on average the offset reads half a second
    // less than it is.
    EXPECT_NEAR(q.clock.offsetAtStartS, 29.5, 0.6);
    EXPECT_NEAR(q.clock.offsetAtEndS, 49.5, 0.6);
    EXPECT_NEAR(q.clock.driftSPerDay, 120.0, 2.0);
    EXPECT_EQ(q.clock.samples, 4 * 3600 - 60);
}

TEST(Wiring, ChecksOnConstructedSeries) {
    QTemporaryDir dir;
    const auto analyseLog = [&](const std::function<void(LogReading&)>& script) {
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        testing::Series s;
        s.startUtcMs = testing::kDayStart;
        s.seconds = 600;
        s.script = [&](std::int64_t, LogReading& r) { script(r); };
        EXPECT_TRUE(testing::writeLog(path.toStdString(), s));
        const LoadResult loaded = load({path});
        EXPECT_TRUE(loaded.ok());
        return analyse(loaded.instruments.at(0)).wiringChecks;
    };

    WiringChecks w = analyseLog([](LogReading&) {});
    EXPECT_EQ(w.sequence.verdict, PhaseSequence::Positive);
    EXPECT_EQ(w.sequence.positive, 1200);
    EXPECT_EQ(w.reversal.reversed, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(w.missingPhase.missingAtTimes, (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(w.neutral.agree);
    EXPECT_LE(w.neutral.medianDifference, 0.01);

    w = analyseLog([](LogReading& r) { r.angleU = {0, 120, -120}; });
    EXPECT_EQ(w.sequence.verdict, PhaseSequence::Negative);

    // B's transformer turned round: its current 180° off, so its P is negative and its AngleUI
    // 25 − 180 = −155°.
    w = analyseLog([](LogReading& r) { r.phi = {25, -155, 25}; });
    EXPECT_EQ(w.reversal.reversed, (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(w.reversal.opposite[1], 1200);
    EXPECT_NEAR(w.reversal.medianAngleUI[1], -155, 1e-3);
    // All three exporting is a generator, no reversal.
    w = analyseLog([](LogReading& r) { r.phi = {-155, -155, -155}; });
    EXPECT_EQ(w.reversal.reversed, (std::array<bool, 3>{false, false, false}));

    w = analyseLog([](LogReading& r) { r.u[2] = 0.4; });
    EXPECT_EQ(w.missingPhase.missingMostly, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(w.missingPhase.missing[2], 1200);

    // An N current of 2 A where the currents' vector sum is 0.
    w = analyseLog([](LogReading& r) { r.n = 2.0; });
    EXPECT_FALSE(w.neutral.agree);
    EXPECT_NEAR(w.neutral.medianDifference, 2.0, 0.01);
    EXPECT_NEAR(w.neutral.medianMeasured, 2.0, 1e-6);
    EXPECT_NEAR(w.neutral.tolerance, 0.25, 1e-6);  // 5 % of 5 A
}

TEST(Analysis, RangeAndSpanHelpers) {
    const Recording r =
        testing::buildRecording(testing::kDayStart, 500, 20, [](std::int64_t t, Values& v) {
            v.u[0] = 220 + static_cast<double>(t) / 500;  // 220, 221, … 239
            if (t == 3000) v.u[0] = std::nan("");
        });
    // [1.0 s, 3.5 s): readings 2 to 6.
    const IndexRange range = indexRange(r, testing::kDayStart + 1000, testing::kDayStart + 3500);
    EXPECT_EQ(range.begin, 2u);
    EXPECT_EQ(range.end, 7u);
    // 222, 223, 224, 225 (226 is NaN): mean 223.5, nearest-rank 95th percentile the 4th.
    const SpanStats s = spanStats(r.column(Quantity::VoltageA), range);
    EXPECT_EQ(s.count, 4u);
    EXPECT_DOUBLE_EQ(s.minimum, 222);
    EXPECT_DOUBLE_EQ(s.mean, 223.5);
    EXPECT_DOUBLE_EQ(s.maximum, 225);
    EXPECT_DOUBLE_EQ(s.p95, 225);
    EXPECT_TRUE(indexRange(r, testing::kDayStart + 20'000, testing::kDayStart + 30'000).empty());

    Options o;
    o.from = testing::kDayStart + 1000;
    o.to = testing::kDayStart + 3500;
    const Analysis a = analyse(r, o);
    EXPECT_EQ(a.range.begin, 2u);
    EXPECT_EQ(a.quality.readings, 5);
}

}  // namespace
}  // namespace orvek::analysis
