// The report's rules that are plain numbers and texts: the times --from, --to and --at take, the
// PcTime form the JSON writes, the Russian figures and the plots' axes.
#include <gtest/gtest.h>

#include <QDateTime>

#include "report/PlotScale.h"
#include "report/ReportCommandLine.h"
#include "report/ReportData.h"

namespace orvek::report {
namespace {

// 2026-01-05 00:00:00 UTC.
constexpr std::int64_t kMonday = 1767571200000LL;

// Each good row names an instant and the UTC milliseconds it must give. A written offset is
// subtracted: 21:00:00.5 on 4 January at -03 is 00:00:00.5 UTC on the 5th, so kMonday + 500.
// Colons in the offset, its minutes and the seconds may be left out.
TEST(ReportTime, IsoDateTimesWithAndWithoutOffset) {
    // Taken from Qt in the machine's own zone, so the rows without an offset hold wherever the
    // test runs.
    const std::int64_t localMidnight =
        QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    const struct {
        const char* text;
        std::int64_t ms;
    } good[] = {
        {"2026-01-05T00:00:00Z", kMonday},
        {"2026-01-05T03:00:00+03:00", kMonday},
        {"2026-01-05T03:00+0300", kMonday},
        {"2026-01-05T05:45:00.250+05:45", kMonday + 250},
        {"2026-01-04T21:00:00.5-03", kMonday + 500},
        {"2026-01-05 00:00:01Z", kMonday + 1000},
        {"2026-01-05", localMidnight},  // the PC's local midnight
        {"2026-01-05T00:00", localMidnight},
    };
    for (const auto& g : good) {
        QString why;
        const std::optional<std::int64_t> ms = parseTime(QString::fromLatin1(g.text), why);
        // An assertion that stops the test, since the next line reads the optional's value.
        ASSERT_TRUE(ms.has_value()) << g.text << ": " << why.toStdString();
        EXPECT_EQ(*ms, g.ms) << g.text;
    }
    // A text of the right shape with an impossible value gets a reason of its own; a text of the
    // wrong shape, such as one with four fraction digits or an hour alone, gets the general one.
    const struct {
        const char* text;
        const char* why;
    } bad[] = {
        {"2026-02-30", "names no day of the calendar"},
        {"2026-01-05T24:00", "names no time of the day"},
        {"2026-01-05T12:61", "names no time of the day"},
        {"2026-01-05T12:00+24:00", "has no UTC offset that exists"},
        {"05.01.2026", "is not an ISO 8601"},
        {"2026-01-05T12", "is not an ISO 8601"},
        {"2026-01-05T12:00:00.1234", "is not an ISO 8601"},
        {"", "is not an ISO 8601"},
    };
    for (const auto& b : bad) {
        QString why;
        EXPECT_FALSE(parseTime(QString::fromLatin1(b.text), why).has_value()) << b.text;
        EXPECT_TRUE(why.contains(QLatin1String(b.why))) << b.text << ": " << why.toStdString();
    }
}

// The second number is the offset in minutes. For -210, 23:59:59.999 UTC less 3 h 30 min is
// 20:29:59.999, still on the 4th.
TEST(ReportTime, PcTimeFormAndLocalTexts) {
    EXPECT_EQ(isoTime({kMonday + 400, 180}), QStringLiteral("2026-01-05T03:00:00.400+03:00"));
    EXPECT_EQ(isoTime({kMonday, 0}), QStringLiteral("2026-01-05T00:00:00.000+00:00"));
    EXPECT_EQ(isoTime({kMonday - 1, -210}), QStringLiteral("2026-01-04T20:29:59.999-03:30"));
    EXPECT_EQ(localText({kMonday + 61'000, 60}), QStringLiteral("05.01.2026 01:01:01"));
    EXPECT_EQ(localDate({kMonday - 1, 0}), QStringLiteral("04.01.2026"));
    EXPECT_EQ(decimal(230.05, 1), QStringLiteral("230,1"));
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(decimal(-0.01, 1), QStringLiteral("0,0"));
    // The minus is U+2212, not the ASCII hyphen.
    EXPECT_EQ(decimal(-2.5, 2), QStringLiteral("\u22122,50"));
    EXPECT_EQ(decimal(std::nan(""), 2), QStringLiteral("—"));
}

// The step is widened until the ticks fit. For 195.5 to 258.1, steps of 10 would need 8 ticks from
// 190 to 260; steps of 20 need 5, from 180 to 260.
TEST(PlotScale, ValueAxesOnRoundSteps) {
    const struct {
        double low, high;
        int maxTicks;
        double axisLow, axisHigh, step;
        int decimals;
    } rows[] = {
        {195.5, 258.1, 6, 180, 260, 20, 0},
        {49.51, 50.49, 6, 49.5, 50.5, 0.25, 2},
        {0, 3.7, 6, 0, 4, 1, 0},
        {230, 230, 6, 226, 234, 2, 0},  // one value: widened by 1 % around it
        {-1250, 3000, 6, -2000, 3000, 1000, 0},
    };
    for (const auto& r : rows) {
        const ValueAxis a = valueAxis(r.low, r.high, r.maxTicks);
        EXPECT_DOUBLE_EQ(a.low, r.axisLow) << r.low << " " << r.high;
        EXPECT_DOUBLE_EQ(a.high, r.axisHigh) << r.low << " " << r.high;
        EXPECT_DOUBLE_EQ(a.step, r.step) << r.low << " " << r.high;
        EXPECT_EQ(a.decimals, r.decimals) << r.low << " " << r.high;
        EXPECT_LE(static_cast<int>(a.ticks.size()), r.maxTicks);
        // Rounding may only move the ends outwards, or data would fall off the plot.
        EXPECT_LE(a.low, r.low);
        EXPECT_GE(a.high, r.high);
    }
}

TEST(PlotScale, TimeTicksOnTheLocalClock) {
    // A day at +03:00 from 00:00:00.4 local: 3-hour steps from 03:00, the first dated.
    const std::int64_t from = kMonday - 3 * 3600'000 + 400;
    std::vector<TimeTick> t = timeTicks(from, from + 86'399'500, 180, 9);
    // Local midnight is 0.4 s before the start, so the ticks run from 03:00 to 21:00.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].label, QStringLiteral("03:00"));
    EXPECT_EQ(t[0].date, QStringLiteral("05.01"));
    EXPECT_EQ(t[0].utcMs, kMonday);
    EXPECT_EQ(t[6].label, QStringLiteral("21:00"));
    EXPECT_TRUE(t[6].date.isEmpty());
    // Two days: 6-hour steps, midnight dated.
    t = timeTicks(from, from + 2 * 86'400'000 - 1000, 180, 9);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[3].label, QStringLiteral("00:00"));
    EXPECT_TRUE(t[3].midnight);
    EXPECT_EQ(t[3].date, QStringLiteral("06.01"));
    // A week: a tick a day at local midnight, labelled by the date.
    t = timeTicks(from, from + 7 * 86'400'000 - 1000, 180, 9);
    // The midnights of 6 to 11 January; that of the 5th is missed by 0.4 s.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].label, QStringLiteral("06.01"));
    EXPECT_EQ(t[0].utcMs, kMonday + 21 * 3600'000);
}

}  // namespace
}  // namespace orvek::report
