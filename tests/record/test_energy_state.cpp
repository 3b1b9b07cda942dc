#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/Energy.h"
#include "analysis/Load.h"
#include "analysis/Spacing.h"
#include "core/ValueRules.h"
#include "record/EnergyState.h"
#include "record/MqttPayload.h"
#include "record/ReadingsLog.h"
#include "record/ReadingsRow.h"
#include "tests/record/ManualMqttClock.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/QtPrinters.h"

// The recorder's energy totals over hours of simulated time: readings made here with their
// PcTime, the save's clock moved by the test. Figures against hand-worked values (a constant load
// over a known time) and against the analysis run over the readings log of the same readings.
namespace orvek {
namespace {

using testing::ManualMqttClock;
using testing::waitUntil;

const QDateTime kStart(QDate(2026, 12, 16), QTime(8, 0), Qt::OffsetFromUTC, 3 * 3600);
constexpr qint64 kSpacingMs = 500;  // a KkkFrame and a TechFrame each second

QString number(double v) {
    return FormatGeneral(static_cast<Extended>(v));
}

// A reading at `ms` after the start with the phases' P (W) and Q (var), the others plausible.
Reading reading(qint64 ms, const std::array<double, 3>& p, const std::array<double, 3>& q = {},
                const QString& device = QStringLiteral("000123")) {
    Reading r;
    r.kind = (ms / kSpacingMs) % 2 ? FrameKind::Tech : FrameKind::Kkk;
    r.pcTime = kStart.addMSecs(ms);
    // A KkkFrame's number line leaves its CR at the end: still the same instrument.
    r.setText(Field::DeviceNumber, r.kind == FrameKind::Kkk ? device + u'\r' : device);
    const Field pf[3] = {Field::PowerPA, Field::PowerPB, Field::PowerPC};
    const Field qf[3] = {Field::PowerQA, Field::PowerQB, Field::PowerQC};
    const Field sf[3] = {Field::PowerSA, Field::PowerSB, Field::PowerSC};
    const Field uf[3] = {Field::VoltageA, Field::VoltageB, Field::VoltageC};
    const Field af[3] = {Field::AngleUA, Field::AngleUB, Field::AngleUC};
    for (int k = 0; k < 3; ++k) {
        r.setValue(pf[k], number(p[k]), p[k]);
        r.setValue(qf[k], number(q[k]), q[k]);
        const double s = std::hypot(p[k], q[k]);
        r.setValue(sf[k], number(s), s);
        r.setValue(uf[k], QStringLiteral("230.0"), 230.0);
        r.setValue(af[k], number(-120.0 * k), -120.0 * k);
    }
    return r;
}

// Readings every kSpacingMs from `fromMs` to `toMs` inclusive, the save's clock moving with them.
void feed(EnergyState& e, ManualMqttClock& clock, qint64 fromMs, qint64 toMs,
          const std::function<Reading(qint64)>& at) {
    for (qint64 t = fromMs; t <= toMs; t += kSpacingMs) {
        e.add(at(t));
        clock.advance(kSpacingMs);
    }
}

const auto kOneKilowatt = [](qint64 t) { return reading(t, {400, 350, 250}, {100, -50, 0}); };

struct Messages {
    QStringList lines;
    QStringList warnings;
    EnergyState::Say say() {
        return [this](const QString& line, bool warning) { (warning ? warnings : lines) << line; };
    }
};

// 1 kW for an hour is 1 kWh: readings from 0 to 3600 s, 7201 of them, every interval a trapezoid
// of 1000 W. The reactive power is +50 var net (100 − 50 + 0), 50 varh over the hour. A pulled
// cable, 10 minutes with no reading in the middle of 70, adds nothing for its time: the same 1 kWh.
TEST(EnergyState, OneKilowattForAnHourIsOneKilowattHourAndAGapAddsNothing) {
    const struct {
        const char* name;
        std::vector<std::pair<qint64, qint64>> runs;  // readings from, to (s)
        double hours;                                 // the time bridged
        std::vector<qint64> marked = {};              // readings (ms) marked, with 10 × the power
    } rows[] = {
        {"an hour without a break", {{0, 3600}}, 1.0},
        {"a cable pulled for 10 minutes in the middle", {{0, 1800}, {2400, 4200}}, 1.0},
        // A second without readings is no gap (the rule: beyond 5 s here).
        {"a cable plugged in again after a second", {{0, 1800}, {1801, 3601}}, 3601.0 / 3600},
        // Fixed: the first pause of a new meter was judged by a median of itself alone, and so
        // was never a gap: three hours were counted as 3 kWh.
        {"one reading, the cable pulled for three hours", {{0, 0}, {10800, 14400}}, 1.0},
        // Fixed: a marked reading (a power without its decimal point reads ten times too big)
        // was counted; the report leaves it out and bridges over it, as the total now does.
        {"readings marked with ten times the power", {{0, 3600}}, 1.0, {1800000, 1800500, 2000000}},
        // Fixed: the pause before a marked first reading was remembered as a spacing and set
        // the rule for the next reading's step, which was then bridged.
        {"one reading, three hours away, the first back marked",
         {{0, 0}, {10800, 14400}},
         3599.5 / 3600,
         {10800000}},
        // Fixed: a first pause, itself a gap, was the only spacing a meter had, and its median
        // bridged the next pause of twenty minutes.
        {"a pause of three hours, one reading, then one of twenty minutes",
         {{0, 0}, {10800, 10800}, {12000, 15600}},
         1.0},
        // Fixed: with the clock set back an hour, no spacing was remembered until the clock had
        // caught up, and a pause in that hour was bridged.
        {"the clock set back an hour, then a pause of twenty minutes",
         {{0, 0}, {10800, 10800}, {7200, 9000}, {10200, 12000}},
         1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ManualMqttClock clock;
        Messages said;
        EnergyState e({}, said.say(), clock);
        for (const auto& [from, to] : r.runs) {
            feed(e, clock, from * 1000, to * 1000, [&r](qint64 t) {
                if (std::find(r.marked.begin(), r.marked.end(), t) == r.marked.end()) {
                    return kOneKilowatt(t);
                }
                Reading m = reading(t, {4000, 3500, 2500}, {100, -50, 0});
                m.check = QStringLiteral("PowerPA has no decimal point");
                return m;
            });
        }
        const EnergyState::Totals t = e.counted(QStringLiteral("000123"));
        const double hours = r.hours;
        EXPECT_NEAR(t.activeImportWh, 1000 * hours, 1000 * hours * 1e-9);
        EXPECT_NEAR(t.activeImportWh, 1000, 1000 * 0.001);  // the goal: 1.000 kWh ± 0.1 %
        EXPECT_EQ(t.activeExportWh, 0);
        EXPECT_NEAR(t.reactiveImportVarh, 50 * hours, 1e-6);
        EXPECT_EQ(t.reactiveExportVarh, 0);
        // Without a folder what is counted is published.
        EXPECT_EQ(e.published(QStringLiteral("000123")), t);
        EXPECT_TRUE(said.warnings.isEmpty()) << said.warnings.join('\n').toStdString();
    }
}

// Power exported: P < 0 counts as export and never cancels an import; a load that turns round
// within a spacing is cut where the line between the two readings crosses zero.
TEST(EnergyState, ExportIsCountedApartFromImport) {
    ManualMqttClock clock;
    Messages said;
    EnergyState e({}, said.say(), clock);
    // +1000 W for 30 minutes, then −500 W for 30 minutes (readings at 0, 0.5 … 3600 s).
    feed(e, clock, 0, 3600 * 1000, [](qint64 t) {
        const double p = t < 1800 * 1000 ? 1000 : -500;
        return reading(t, {p, 0, 0});
    });
    // The interval from 1799.5 s (+1000) to 1800 s (−500) crosses zero 2/3 of the way, at
    // 1/3 s: 1000/2 × 1/3 s to import, 500/2 × 1/6 s to export.
    const double importWh = (1000.0 * 1799.5 + 1000.0 / 2 / 3) / 3600;
    const double exportWh = (500.0 * 1800 + 500.0 / 2 / 6) / 3600;
    const EnergyState::Totals t = e.counted(QStringLiteral("000123"));
    EXPECT_NEAR(t.activeImportWh, importWh, 1e-9);
    EXPECT_NEAR(t.activeExportWh, exportWh, 1e-9);
}

// The report integrates the readings log; the recorder the readings as they come. Both give the
// same numbers for the same readings, gaps and exports included.
TEST(EnergyState, TheRecorderAndTheReportGiveTheSameNumber) {
    QTemporaryDir folder;
    ReadingsLog log(folder.path(), [](const QString& text) { FAIL() << text.toStdString(); });
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    ManualMqttClock clock;
    Messages said;
    EnergyState e({}, said.say(), clock);
    const auto load = [](qint64 t) {
        const double x = static_cast<double>(t) / 60000;
        return reading(t, {1200 * std::sin(x), 300 + 40 * std::cos(3 * x), -150.5},
                       {200 * std::cos(x), -20, 12.25});
    };
    const Reading* lastTech = nullptr;
    Reading keep;
    for (const auto& [from, to] :
         {std::pair{0, 1800}, std::pair{1900, 2700}, std::pair{2703, 5400}}) {
        for (qint64 t = from * 1000LL; t <= to * 1000LL; t += kSpacingMs) {
            Reading r = load(t);
            // Now and then a power without its decimal point: kept, marked, and left out of
            // both totals.
            if (t % 97'000 == 0) {
                r.setValue(Field::PowerPA, QStringLiteral("4000"), 4000);
                r.check = QStringLiteral("PowerPA has no decimal point");
            }
            log.addReading(readingsRow(r, lastTech));
            if (r.kind == FrameKind::Tech) {
                keep = r;
                lastTech = &keep;
            }
            e.add(r);
            clock.advance(kSpacingMs);
        }
    }
    log.stop();
    const analysis::LoadResult loaded = analysis::load({folder.path()});
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    ASSERT_EQ(loaded.instruments.size(), 1u);
    const analysis::Recording& rec = loaded.instruments[0].recording;
    const analysis::IndexRange all{0, rec.size()};
    const analysis::EnergyTotals report =
        analysis::integrateEnergy(rec, all, analysis::readingSpacing(rec, all).gapMs);
    const EnergyState::Totals t = e.counted(QStringLiteral("000123"));
    const double tolerance = 1e-9;
    EXPECT_NEAR(t.activeImportWh, report.activeImport[3], tolerance);
    EXPECT_NEAR(t.activeExportWh, report.activeExport[3], tolerance);
    EXPECT_NEAR(t.reactiveImportVarh, report.reactiveImport[3], tolerance);
    EXPECT_NEAR(t.reactiveExportVarh, report.reactiveExport[3], tolerance);
    EXPECT_GT(t.activeImportWh, 100);
    EXPECT_GT(t.activeExportWh, 100);
}

struct Kept {
    EnergyState::Totals totals;
    bool ok = false;
};
Kept onDisk(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    return {{o["activeImportWh"].toDouble(), o["activeExportWh"].toDouble(),
             o["reactiveImportVarh"].toDouble(), o["reactiveExportVarh"].toDouble()},
            true};
}

// Kept in the state folder: a restart goes on from the total, and what is published is never more
// than what is on the disk, so a crash cannot make a consumer's counter go back.
TEST(EnergyState, TheTotalOutlivesARestartAndWhatIsPublishedIsOnTheDisk) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("orvek-energy-000123.json"));
    ManualMqttClock clock;
    Messages said;
    EnergyState::Totals before;
    {
        EnergyState e(folder.path(), said.say(), clock);
        EXPECT_EQ(e.fileFor(QStringLiteral("000123")), file);
        for (qint64 t = 0; t <= 1800 * 1000; t += kSpacingMs) {
            e.add(kOneKilowatt(t));
            clock.advance(kSpacingMs);
            if (t % (60 * 1000) != 0) continue;
            // Once a minute, as a consumer would see it: what is published is on the disk (what
            // the file holds may be ahead, the save being written then) and never ahead of it.
            const EnergyState::Totals published = e.published(QStringLiteral("000123"));
            const Kept kept = onDisk(file);
            if (!kept.ok) {
                EXPECT_EQ(published.activeImportWh, 0);
                continue;
            }
            EXPECT_LE(published.activeImportWh, kept.totals.activeImportWh);
            EXPECT_LE(kept.totals.activeImportWh,
                      e.counted(QStringLiteral("000123")).activeImportWh);
        }
        // The saves are written on a thread of their own, in real time: what they wrote is
        // published once it is on the disk.
        const double counted = e.counted(QStringLiteral("000123")).activeImportWh;
        ASSERT_TRUE(waitUntil(
            [&] {
                return e.published(QStringLiteral("000123")).activeImportWh >=
                       counted - 1000.0 * EnergyState::kSaveEveryMs / 3'600'000 - 1e-9;
            },
            20000));
        e.stop();
        before = e.counted(QStringLiteral("000123"));
        EXPECT_EQ(e.published(QStringLiteral("000123")), before);
    }
    EXPECT_NEAR(before.activeImportWh, 500, 1e-9);
    EXPECT_EQ(onDisk(file).totals, before);
    EXPECT_EQ(said.lines.filter("no " + file + " yet; counting from zero").size(), 1)
        << said.lines.join('\n').toStdString();

    // The next start: the total as it was, then counting on from the first reading (the restart
    // took longer than a gap).
    said = {};
    EnergyState again(folder.path(), said.say(), clock);
    EXPECT_EQ(again.published(QStringLiteral("000123")), before);
    EXPECT_EQ(again.publishedTexts(QStringLiteral("000123")),
              (QStringList{"0.5", "0", "0.025", "0"}));
    feed(again, clock, 1810 * 1000, 3610 * 1000, kOneKilowatt);
    again.stop();
    EXPECT_NEAR(again.published(QStringLiteral("000123")).activeImportWh, 1000, 1e-9);
    EXPECT_TRUE(said.lines.isEmpty() && said.warnings.isEmpty())
        << (said.lines + said.warnings).join('\n').toStdString();

    // A restart quicker than a gap is bridged, as the report bridges the two logs' readings: 2 s
    // after the last reading, then half an hour, is 1802 s of 1 kW more.
    EnergyState quick(folder.path(), said.say(), clock);
    feed(quick, clock, 3612 * 1000, 5412 * 1000, kOneKilowatt);
    quick.stop();
    EXPECT_NEAR(quick.published(QStringLiteral("000123")).activeImportWh, 1000 + 1802.0 / 3.6,
                1e-9);
}

// Fixed: a run that saw one reading kept no spacing of its own, so the restart's pause was judged
// by a median of itself alone and bridged: eight hours away counted as 8 kWh. Now it is a gap.
TEST(EnergyState, ARestartLongAfterARunOfOneReadingCountsNothingForThePause) {
    QTemporaryDir folder;
    ManualMqttClock clock;
    Messages said;
    {
        EnergyState e(folder.path(), said.say(), clock);
        e.add(kOneKilowatt(0));
        e.stop();
    }
    EnergyState again(folder.path(), said.say(), clock);
    feed(again, clock, 8 * 3600 * 1000, 9 * 3600 * 1000, kOneKilowatt);
    again.stop();
    EXPECT_NEAR(again.published(QStringLiteral("000123")).activeImportWh, 1000, 1e-9);
}

TEST(EnergyState, EachInstrumentHasItsOwnTotalAndFile) {
    QTemporaryDir folder;
    ManualMqttClock clock;
    Messages said;
    {
        EnergyState e(folder.path(), said.say(), clock);
        for (qint64 t = 0; t <= 3600 * 1000; t += kSpacingMs) {
            e.add(reading(t, {1000, 0, 0}));
            e.add(reading(t + 1, {0, 500, 0}, {}, QStringLiteral("77/7")));
            clock.advance(kSpacingMs);
        }
    }
    EXPECT_NEAR(onDisk(folder.filePath("orvek-energy-000123.json")).totals.activeImportWh, 1000,
                1e-9);
    EXPECT_NEAR(onDisk(folder.filePath("orvek-energy-777.json")).totals.activeImportWh, 500, 1e-9);
}

// A file that cannot be the totals starts the instrument from zero, said once; the file is kept
// for whoever wants to know what happened, and the next save writes a sound one.
TEST(EnergyState, ADamagedFileStartsFromZeroSaysSoOnceAndIsKeptAside) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } rows[] = {
        {"cut short", "{\"format\":\"orvek-energy 1\",\"device\":\"000", "not JSON"},
        {"someone else's file", "{\"answer\":42}", "not a totals file"},
        {"another instrument's",
         "{\"format\":\"orvek-energy 1\",\"device\":\"999\",\"activeImportWh\":1,"
         "\"activeExportWh\":0,\"reactiveImportVarh\":0,\"reactiveExportVarh\":0}",
         "another instrument's"},
        {"a negative total",
         "{\"format\":\"orvek-energy 1\",\"device\":\"000123\",\"activeImportWh\":-1,"
         "\"activeExportWh\":0,\"reactiveImportVarh\":0,\"reactiveExportVarh\":0}",
         "no activeImportWh"},
        {"a total that is text",
         "{\"format\":\"orvek-energy 1\",\"device\":\"000123\",\"activeImportWh\":1,"
         "\"activeExportWh\":\"0\",\"reactiveImportVarh\":0,\"reactiveExportVarh\":0}",
         "no activeExportWh"},
        {"far too long", QByteArray(100000, ' '), "too long"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir folder;
        const QString file = folder.filePath("orvek-energy-000123.json");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.bytes);
        f.close();
        ManualMqttClock clock;
        Messages said;
        {
            EnergyState e(folder.path(), said.say(), clock);
            feed(e, clock, 0, 60 * 1000, kOneKilowatt);
            e.stop();
            EXPECT_NEAR(e.published(QStringLiteral("000123")).activeImportWh, 1000.0 / 60, 1e-9);
        }
        ASSERT_EQ(said.warnings.size(), 1) << said.warnings.join('\n').toStdString();
        EXPECT_TRUE(said.warnings[0].contains(QString::fromUtf8(r.why)))
            << said.warnings[0].toStdString();
        EXPECT_TRUE(said.warnings[0].contains("counting from zero"));
        QFile kept(file + ".damaged");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), r.bytes);
        EXPECT_NEAR(onDisk(file).totals.activeImportWh, 1000.0 / 60, 1e-9);
    }
}

// A folder that cannot be written (here a file stands where it should be, which stops root as
// well): said once, and what is published waits where it was rather than run ahead of what would
// survive a restart.
TEST(EnergyState, AFolderThatCannotBeWrittenIsSaidOnceAndHoldsThePublishedTotal) {
    QTemporaryDir scratch;
    const QString notAFolder = scratch.filePath("state");
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ManualMqttClock clock;
    Messages said;
    EnergyState e(notAFolder, said.say(), clock);
    feed(e, clock, 0, 300 * 1000, kOneKilowatt);
    e.stop();
    EXPECT_EQ(e.published(QStringLiteral("000123")).activeImportWh, 0);
    EXPECT_GT(e.counted(QStringLiteral("000123")).activeImportWh, 80);
    ASSERT_EQ(said.warnings.size(), 1) << said.warnings.join('\n').toStdString();
    EXPECT_TRUE(said.warnings[0].contains("cannot write")) << said.warnings[0].toStdString();
}

}  // namespace
}  // namespace orvek
