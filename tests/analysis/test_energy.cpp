// Energy against hand-worked areas: a constant load, an export, a sign change between two
// readings and a 10-minute gap; the live integrator against the batch one, and end to end from a
// readings log.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "analysis/Analysis.h"
#include "analysis/Energy.h"
#include "tests/analysis/AnalysisTesting.h"
#include "tests/support/LogWriter.h"

namespace orvek::analysis {
namespace {

using testing::Values;

TEST(Energy, HandWorkedAreas) {
    const struct {
        const char* name;
        std::int64_t seconds;  // readings every 0.5 s from 0 to this, inclusive
        std::function<void(double s, Values& v)> script;
        double importWh, exportWh;  // the total, phase A's in brackets below
    } cases[] = {
        // 1 kW (on A alone) for an hour: 1000 Wh.
        {"a constant load of 1 kW for an hour", 3600,
         [](double, Values& v) {
             v.p = {1000, 0, 0};
         },
         1000, 0},
        {"an export of 500 W for an hour", 3600,
         [](double, Values& v) {
             v.p = {-500, 0, 0};
         },
         0, 500},
        // Nothing between 25 and 35 minutes: 50 minutes of 1 kW.
        {"a 10-minute gap adds nothing", 3600,
         [](double s, Values& v) {
             v.p = {1000, 0, 0};
             v.present = !(s > 1500 && s < 2100);
         },
         1000.0 * 50 / 60, 0},
    };
    for (const auto& c : cases) {
        const Recording r = testing::buildRecording(
            testing::kDayStart, 500, c.seconds * 2 + 1,
            [&](std::int64_t t, Values& v) { c.script(static_cast<double>(t) / 1000.0, v); });
        const EnergyTotals e = integrateEnergy(r, {0, r.size()}, 5000);
        EXPECT_NEAR(e.activeImport[3], c.importWh, c.importWh * 1e-6 + 1e-9) << c.name;
        EXPECT_NEAR(e.activeExport[3], c.exportWh, c.exportWh * 1e-6 + 1e-9) << c.name;
        EXPECT_NEAR(e.activeImport[0], c.importWh, c.importWh * 1e-6 + 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(e.activeImport[1], 0) << c.name;
    }
}

TEST(Energy, ASignChangeBetweenTwoReadingsIsCutWhereItCrossesZero) {
    // From +1000 W to −1000 W over 3 s (under the gap rule): two triangles of 1000 W × 1.5 s / 2,
    // 0.2083 Wh each; Q from 0 to 300 var: a triangle of 300 × 3 / 2 var·s = 0.125 varh.
    EnergyIntegrator e(5000);
    e.add(0, {1000, 0, 0}, {0, 0, 0});
    e.add(3000, {-1000, 0, 0}, {300, 0, 0});
    const double triangle = 1000.0 * 1.5 / 2 / 3600;
    EXPECT_NEAR(e.totals().activeImport[0], triangle, 1e-12);
    EXPECT_NEAR(e.totals().activeExport[0], triangle, 1e-12);
    EXPECT_NEAR(e.totals().reactiveImport[0], 300.0 * 3 / 2 / 3600, 1e-12);
    EXPECT_DOUBLE_EQ(e.totals().reactiveExport[0], 0);
    EXPECT_DOUBLE_EQ(e.totals().coveredSeconds, 3);
}

TEST(Energy, TheTotalNetsThePhasesOutAsAThreePhaseMeterDoes) {
    // A exports 300 W while B and C import 500 W each for an hour: the phases say 1000 Wh in and
    // 300 Wh out, the three-phase total 700 Wh in.
    EnergyIntegrator e(5000);
    for (std::int64_t t = 0; t <= 3'600'000; t += 500) e.add(t, {-300, 500, 500}, {0, 0, 0});
    const EnergyTotals& x = e.totals();
    EXPECT_NEAR(x.activeExport[0], 300, 1e-6);
    EXPECT_NEAR(x.activeImport[1] + x.activeImport[2], 1000, 1e-6);
    EXPECT_NEAR(x.activeImport[3], 700, 1e-6);
    EXPECT_NEAR(x.activeExport[3], 0, 1e-9);
}

TEST(Energy, FromAReadingsLogAsTheReportComputesIt) {
    // 1 kW on each phase for an hour through the log: 3.000 kWh within 0.1 %, the same number
    // reading by reading as the recorder will feed it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    testing::Series s;
    s.startUtcMs = testing::kDayStart;
    s.seconds = 3600;
    s.script = [](std::int64_t, testing::LogReading& r) { r.p = {1000, 1000, 1000}; };
    ASSERT_TRUE(testing::writeLog(path.toStdString(), s));
    const LoadResult loaded = load({path});
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    const Recording& r = loaded.instruments.at(0).recording;
    const Analysis a = analyse(r);
    EXPECT_NEAR(a.energy.activeImport[3] / 1000, 3.000, 3.000 * 0.001);
    EnergyIntegrator live(gapThresholdMs(500));
    for (std::size_t i = 0; i < r.size(); ++i) live.add(r, i);
    EXPECT_EQ(live.totals().activeImport[3], a.energy.activeImport[3]);
    EXPECT_EQ(live.totals().reactiveImport[1], a.energy.reactiveImport[1]);
}

}  // namespace
}  // namespace orvek::analysis
