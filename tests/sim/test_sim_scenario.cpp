// Scripted recordings: the scenario's text read (and refused with its line), the logs held row
// for row to what the session's own readings log writes for the same frames (fed whole, and as
// the capture replays them), the truth held to figures worked by hand, and orvek-sim's command
// line.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "record/ReadingsRow.h"
#include "session/FeedCapture.h"
#include "sim/SimScenarioWriter.h"
#include "tests/sim/OrvekSimRun.h"
#include "tests/support/RecordingCanvas.h"

using namespace orvek;
using namespace orvek::sim;

namespace {

// A refused text fails the test here through EXPECT_TRUE, yet value_or still hands back a default
// Scenario. The caller carries on and no empty optional is dereferenced.
Scenario parsed(const QString& text) {
    QString error;
    const std::optional<Scenario> s = parseScenario(text, &error);
    EXPECT_TRUE(s) << error.toStdString();
    return s.value_or(Scenario{});
}

// A file that cannot be opened gives the same empty array as an empty one, so a missing file shows
// up as a mismatch in what the caller compares.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of every log in `folder`, in name order, without their headers; the header once.
QList<QByteArray> logRows(const QString& folder, QByteArray* header = nullptr) {
    QList<QByteArray> rows;
    const QDir dir(folder);
    // The log names carry the number and then the date and time of the first reading, so for one
    // instrument name order is time order and the joined rows run on across midnight.
    for (const QString& name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
        QList<QByteArray> lines = fileBytes(dir.filePath(name)).split('\n');
        if (lines.isEmpty()) continue;
        // Set again for each log, so with several logs the caller is left with the last one's
        // header.
        if (header) *header = lines.first();
        lines.removeFirst();
        // A file ending in a newline splits into one empty piece too many: "h\nr1\n" gives "h",
        // "r1" and "". With the header and that piece dropped, r1 alone is left. An empty line
        // elsewhere stays and would count as a row.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        rows += lines;
    }
    return rows;
}

// An hour and a half across midnight in Moscow's offset, with events of each kind on both days.
const char* const kAcrossMidnight =
    "name across\n"
    "at 23:50:00 dip B 70% 4s   # day 1\n"
    "at day 2 00:05 swell AC 115% 90s\n"
    "at day 2 00:20 interruption 2s\n"
    "from 23:40 to day 2 00:10 frequency 49.7\n"
    "at 23:45 unbalance C 93%\n"
    "reversed-ct A\n"
    "clock-drift -3s/day\n";
// Ninety minutes from here run to 01:00 on 2 December at +03:00. In UTC the same span is 20:30 to
// 22:00 on one date, so two daily logs come out only if days are cut in this offset.
const QDateTime kMoscowStart(QDate(2026, 12, 1), QTime(23, 30), Qt::OffsetFromUTC, 3 * 3600);

}  // namespace

TEST(ScenarioText, StatementsAreReadAsWritten) {
    const Scenario s = parsed(
        "# a comment line, and blank lines\n\n"
        "name test run\n"
        "nominal 220\n"
        "number 4711\n"
        "wiring 3\n"
        "steady\n"
        "reversed-ct BC\n"
        "clock-drift 2.5s/day\n"
        "at 03:12:05 dip B 70% 4s\n"
        "daily at 10:00 swell ABC 112% 2h\n"
        "at day 3 14:00 interruption 90s\n"
        "at 16:00 unbalance C 92%\n"
        "from 18:00 to 18:30 frequency 50.6\n");
    EXPECT_EQ(s.name, "test run");
    EXPECT_EQ(s.nominal, 220.0);
    EXPECT_EQ(s.number, "4711");
    // The mark is kept as the character '3', not as the number 3, just as the number above is kept
    // as text.
    EXPECT_EQ(s.wiringMark, '3');
    EXPECT_TRUE(s.steady);
    // Phases are a bit mask with A as bit 0, B as bit 1 and C as bit 2, so "BC" is 0b010 | 0b100 =
    // 0b110.
    EXPECT_EQ(s.reversedCt, 0b110);
    EXPECT_EQ(s.clockDriftSecondsPerDay, 2.5);
    // ASSERT rather than EXPECT, because the lines below index placements and must not run on a
    // shorter list. Placements keep the order of the text.
    ASSERT_EQ(s.placements.size(), 5);
    const auto& dip = s.placements[0];
    EXPECT_EQ(dip.event.kind, ScenarioEvent::Kind::Dip);
    EXPECT_EQ(dip.event.phases, 0b010);
    EXPECT_EQ(dip.event.level, 70.0);
    EXPECT_EQ(dip.event.durationMs, 4000);
    EXPECT_EQ(dip.at, QTime(3, 12, 5));
    EXPECT_EQ(dip.event.line, 10);
    EXPECT_TRUE(s.placements[1].daily);
    EXPECT_EQ(s.placements[1].event.durationMs, 2 * 3600 * 1000);
    EXPECT_EQ(s.placements[2].day, 3);
    // An interruption is written without phases and is read as one on all three.
    EXPECT_EQ(s.placements[2].event.phases, 0b111);
    // An unbalance given a start but no duration is accepted and marked as lasting to the end,
    // whereas a dip without a duration is refused (see the table in the next test).
    EXPECT_TRUE(s.placements[3].toEnd);
    // The level has its unit from the event's kind: hertz for a frequency, percent of nominal for
    // a dip.
    EXPECT_EQ(s.placements[4].event.level, 50.6);
    // A "from ... to ..." statement is stored as a start and a length: 18:30 less 18:00 is 30
    // minutes, or 1,800,000 ms.
    EXPECT_EQ(s.placements[4].event.durationMs, 30 * 60 * 1000);
}

TEST(ScenarioText, ABadLineIsRefusedWithItsNumberAndWhy) {
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"at 03:00 dipp B 70% 4s", "line 1: unknown event 'dipp'"},
        {"\nbrownout", "line 2: unknown statement 'brownout'"},
        {"at 25:00 dip B 70% 4s", "line 1: '25:00' is no time of day (HH:MM or HH:MM:SS)"},
        {"at 03:00 dip D 70% 4s", "line 1: 'D' names no phases (letters of ABC)"},
        {"at 03:00 dip BB 70% 4s", "line 1: 'BB' names no phases (letters of ABC)"},
        {"at 03:00 dip B 70 4s", "line 1: '70' is no level from 0% to 200%"},
        {"at 03:00 dip B 95% 4s", "line 1: a dip is below 90% of nominal"},
        {"at 03:00 swell B 105% 4s", "line 1: a swell is above 110% of nominal"},
        {"at 03:00 dip B 70%", "line 1: 'dip' needs its duration"},
        {"at 03:00 dip B 70% 4 s", "line 1: '4' is no duration"},
        {"at 03:00 dip B 70% 4s now", "line 1: 'now' after the event"},
        {"from 18:00 to 17:00 frequency 50.6", "line 1: 'to' is not after 'from'"},
        {"at 18:00 frequency 70", "line 1: '70' is no frequency from 40 to 60 Hz"},
        {"at day 0 18:00 interruption 1s", "line 1: 'day' needs a day number from 1"},
        {"daily at day 2 18:00 interruption 1s", "line 1: a daily event names no day"},
        {"clock-drift 2s", "line 1: 'clock-drift' needs seconds a day, such as 2s/day"},
        {"nominal high", "line 1: 'nominal' needs a voltage from 50 to 1000"},
        {"number 12 34", "line 1: 'number' needs 1 to 16 letters and digits"},
    };
    for (const Row& row : rows) {
        QString error;
        EXPECT_FALSE(parseScenario(QString::fromUtf8(row.text), &error)) << row.text;
        EXPECT_EQ(error, QString::fromUtf8(row.error)) << row.text;
    }
}

TEST(ScenarioText, DurationsInTheirUnits) {
    // Parts with units add up: "1h30min" is 3,600,000 + 1,800,000 = 5,400,000 ms. Text that is not
    // wholly numbers with known units yields nullopt, so a missing unit, a space before the unit
    // or an unknown unit such as "sec" is refused rather than read in part.
    const std::pair<const char*, std::optional<qint64>> rows[] = {
        {"500ms", 500},      {"4s", 4000},          {"1.5s", 1500},         {"90min", 5'400'000},
        {"2h", 7'200'000},   {"7d", 604'800'000},   {"1h30min", 5'400'000}, {"", std::nullopt},
        {"4", std::nullopt}, {"4 s", std::nullopt}, {"s4", std::nullopt},   {"4sec", std::nullopt},
    };
    for (const auto& [text, ms] : rows) EXPECT_EQ(parseDuration(text), ms) << text;
}

// Each built-in scenario reads.
TEST(ScenarioText, TheBuiltInScenariosRead) {
    // The names come from the program's own list, so a scenario added to that list is tested
    // without a change here.
    for (const QString& name : builtInScenarioNames()) {
        QString error;
        EXPECT_TRUE(parseScenario(builtInScenario(name), &error))
            << name.toStdString() << error.toStdString();
    }
}

// The logs are what the program's own readings log holds for the same frames: fed to a session
// whole, each at its time, and replayed from the capture the simulator wrote beside them.
TEST(ScenarioRecording, TheLogsAreTheSessionsOwnRowForRowAcrossTheDays) {
    QTemporaryDir dir;
    const ScenarioRecording recording(parsed(kAcrossMidnight), kMoscowStart, 90 * 60 * 1000, 5);
    ScenarioOutputs out;
    out.logFolder = dir.filePath("sim");
    out.capture = dir.filePath("sim.cap");
    QDir().mkpath(out.logFolder);
    ScenarioSummary summary;
    QString error;
    ASSERT_TRUE(writeScenario(recording, out, &summary, &error)) << error.toStdString();
    // Two frames a second: 90 minutes of 60 seconds make 10,800 readings.
    EXPECT_EQ(summary.readings, 90 * 60 * 2);
    // A file a day, named as the log names its files, by its first reading's time.
    ASSERT_EQ(summary.logFiles.size(), 2);
    EXPECT_EQ(QFileInfo(summary.logFiles[0]).fileName(), "orvek-000123-20261201-233000.csv");
    // Frames fall every half second from 23:30:00, so frame 30 * 60 * 2 = 3600 lands on midnight
    // exactly and opens the second day's log.
    EXPECT_EQ(QFileInfo(summary.logFiles[1]).fileName(), "orvek-000123-20261202-000000.csv");
    QByteArray header;
    const QList<QByteArray> simRows = logRows(out.logFolder, &header);
    ASSERT_EQ(simRows.size(), 90 * 60 * 2);
    // logRows splits at the newline and so loses it. It is put back here to match the complete
    // record that csvRecord makes.
    EXPECT_EQ(header + '\n', csvRecord(readingsColumns()));
    EXPECT_TRUE(simRows.first().startsWith("2026-12-01T23:30:00.000+03:00,kkk,000123,,"));

    // The frames through a session, each read whole at its time.
    const QString whole = dir.filePath("whole");
    QDir().mkpath(whole);
    {
        Session session{SessionDeps{}};
        orvek::testing::RecordingCanvas canvas;
        session.startHeadless(&canvas);
        // The PC that recorded it was in Moscow's offset.
        session.setReadingZone(QTimeZone(3 * 3600));
        ASSERT_TRUE(session.startLog(whole));
        // Each frame is built for its simulated time and handed over with that same time as its
        // arrival in milliseconds since the epoch. The loop need not wait, so an hour and a half
        // of readings goes through without taking that long.
        for (qint64 f = 0; f < recording.frames(); ++f) {
            const QDateTime t = recording.pcTime(f);
            session.receiveChunk(recording.frameText(f, t), false, t.toMSecsSinceEpoch());
        }
        // The log is stopped before logRows reads the folder, so that the comparison sees finished
        // files.
        session.stopLog();
    }
    const QList<QByteArray> sessionRows = logRows(whole);
    // Checked before the loop, which indexes both lists with the one counter.
    ASSERT_EQ(sessionRows.size(), simRows.size());
    // The header is row 1, so i = 0 is reported as row 2. The count runs on into the second day's
    // log without counting that log's header. ASSERT stops at the first difference instead of
    // reporting thousands.
    for (qsizetype i = 0; i < simRows.size(); ++i)
        ASSERT_EQ(simRows[i], sessionRows[i]) << "row " << i + 2;

    // The capture replayed, as orvek-decode --timed and the analysis read it.
    const QString replayed = dir.filePath("replayed");
    QDir().mkpath(replayed);
    {
        Session session{SessionDeps{}};
        orvek::testing::RecordingCanvas canvas;
        session.startHeadless(&canvas);
        // No reading zone is set for this session, unlike the one above, yet its rows must carry
        // the same +03:00 times as the simulator's.
        ASSERT_TRUE(session.startLog(replayed));
        QFile capture(out.capture);
        ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
        const FedCapture fed = feedCapture(session, capture, CaptureReplay::Chunks::Recorded);
        EXPECT_EQ(fed.error, "");
        // The replay must have found times in the capture, since the rows compared below begin
        // with the time of each reading.
        ASSERT_TRUE(fed.clock);
        session.stopLog();
    }
    EXPECT_EQ(logRows(replayed), simRows);
}

// The truth against figures worked by hand: a steady supply at 230 V whose phase B dips to 70 %
// for 4 s (eight readings at 161.0 V) in its first ten minutes.
TEST(ScenarioRecording, TheTruthHoldsTheEventsAndTheTenMinuteVoltages) {
    const Scenario s = parsed(
        "steady\n"
        "at 00:03 dip B 70% 4s\n"
        "at 00:25 swell C 120% 1s\n"
        "from 00:12 to 00:14 frequency 49.5\n");
    const QDateTime start(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
    // Thirty minutes at two readings a second give 3600 readings, which fall into three ten-minute
    // intervals of 1200.
    const ScenarioRecording recording(s, start, 30 * 60 * 1000, 1);
    const QJsonObject truth = QJsonDocument::fromJson(scenarioTruth(recording)).object();
    EXPECT_EQ(truth["start"], "2026-12-01T00:00:00.000+00:00");
    EXPECT_EQ(truth["end"], "2026-12-01T00:30:00.000+00:00");
    EXPECT_EQ(truth["readings"], 3600);

    const QJsonArray events = truth["events"].toArray();
    ASSERT_EQ(events.size(), 3);
    const QJsonObject dip = events[0].toObject();
    EXPECT_EQ(dip["kind"], "dip");
    EXPECT_EQ(dip["phases"], "B");
    EXPECT_EQ(dip["start"], "2026-12-01T00:03:00.000+00:00");
    EXPECT_EQ(dip["duration_s"], 4.0);
    EXPECT_EQ(dip["level"], 70.0);
    // The extreme is in volts while the level is in percent: 70% of 230 V is 161 V.
    EXPECT_EQ(dip["extreme"], 161.0);
    EXPECT_EQ(dip["readings"], 8);
    // The truth lists events by start time, not in the order of the text: the frequency event,
    // written last, starts at 00:12 and so comes before the swell at 00:25.
    EXPECT_EQ(events[1].toObject()["kind"], "frequency");
    EXPECT_EQ(events[1].toObject()["extreme"], 49.5);
    // Two minutes are 120 seconds, at two readings each.
    EXPECT_EQ(events[1].toObject()["readings"], 240);
    // 120% of 230 V is 276 V, and the swell's one second covers two readings.
    EXPECT_EQ(events[2].toObject()["extreme"], 276.0);
    EXPECT_EQ(events[2].toObject()["readings"], 2);

    const QJsonArray intervals = truth["ten_minute"].toArray();
    ASSERT_EQ(intervals.size(), 3);
    const QJsonObject first = intervals[0].toObject();
    EXPECT_EQ(first["start"], "2026-12-01T00:00:00.000+00:00");
    EXPECT_EQ(first["readings"], 1200);
    const QJsonArray u = first["u"].toArray();
    // Exact equality holds because "steady" keeps the supply at nominal and the dip touches phase
    // B alone.
    EXPECT_EQ(u[0].toDouble(), 230.0);
    // The interval's voltage is the root of the mean square, not the plain mean: about 229.609 V
    // here against 229.54 V, a difference far wider than the tolerance.
    EXPECT_NEAR(u[1].toDouble(), std::sqrt((1192 * 230.0 * 230.0 + 8 * 161.0 * 161.0) / 1200),
                1e-9);
    EXPECT_EQ(u[2].toDouble(), 230.0);
    EXPECT_TRUE(first["flagged"].toBool());
    // The frequency is no voltage event; the swell flags the last interval.
    EXPECT_FALSE(intervals[1].toObject()["flagged"].toBool());
    EXPECT_TRUE(intervals[2].toObject()["flagged"].toBool());
    // Phase C in the last interval: 1198 readings at 230 V and the swell's two at 276 V give about
    // 230.084 V, where a plain mean would give about 230.077 V.
    EXPECT_NEAR(intervals[2].toObject()["u"].toArray()[2].toDouble(),
                std::sqrt((1198 * 230.0 * 230.0 + 2 * 276.0 * 276.0) / 1200), 1e-9);
}

// What the model does to the readings beside the events: a reversed current transformer turns
// its phase's power round, a drifting clock runs ahead of the PC's, an interruption leaves no
// voltage and no current, and the frames are made from the frame layouts the decoders read.
TEST(ScenarioRecording, TheReadingsCarryTheTransformerTheClockAndTheInterruption) {
    const Scenario s = parsed(
        "reversed-ct B\n"
        "clock-drift 2s/day\n"
        "at day 2 00:00:10 interruption 1s\n");
    const QDateTime start(QDate(2026, 12, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600);
    // The span has to be two days, because the readings looked at below lie just after the first
    // midnight.
    const ScenarioRecording r(s, start, 2 * 86'400'000LL, 3);
    const qint64 dayLater = 2 * 86'400 + 1;  // the TechFrame a day and half a second on
    const SimReading tech = r.reading(dayLater);
    EXPECT_EQ(r.pcTime(dayLater).toString(Qt::ISODateWithMs), "2026-12-02T00:00:00.500+01:00");
    EXPECT_EQ(tech.date, "02.12.26");
    EXPECT_EQ(tech.time, "00:00:02");  // 2 s ahead after a day
    EXPECT_GT(tech.powerP[0].toDouble(), 0);
    // Only B is reversed, so its power turns negative while A and C stay positive. Its cosine
    // below must change sign with it.
    EXPECT_LT(tech.powerP[1].toDouble(), 0);
    EXPECT_GT(tech.powerP[2].toDouble(), 0);
    EXPECT_LT(tech.cosPhi[1], 0);
    // Frame 172,820 is 10 s into day 2, the first reading of the interruption. Events are placed
    // by the PC's time: the instrument's clock already shows about 00:00:12 here, and by that
    // clock the one-second cut would be over.
    const SimReading cut = r.reading(2 * (86'400 + 10));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cut.voltage[k], "0.0");
        EXPECT_EQ(cut.current[k], "0.00");
    }
    // The frame sent and the reading returned for the same index must agree to the byte, or the
    // truth would describe something other than what was sent.
    EXPECT_EQ(r.frameText(dayLater, r.pcTime(dayLater)), techFrameText(tech));
    // The same seed makes the same frame, on its own.
    EXPECT_EQ(ScenarioRecording(s, start, 2 * 86'400'000LL, 3).reading(dayLater).voltage,
              tech.voltage);
}

using orvek::testing::orvekSim;
using ToolRun = orvek::testing::SimRun;

TEST(OrvekSimScenario, WritesTheLogsCaptureAndTruthAndRefusesToReplaceThem) {
    QTemporaryDir dir;
    // The text has no "name" statement, so the scenario takes its name from the file: "mine",
    // which the printed summary and the truth both show.
    const QString scenario = dir.filePath("mine.scenario");
    orvek::testing::writeTextFile(scenario, "at 00:10 dip A 50% 2s\n");
    const QStringList args{"--scenario",     scenario,
                           "--span",         "1h",
                           "--start",        "2026-12-01T00:00Z",
                           "--log-readings", dir.path(),
                           "--capture",      dir.filePath("c.cap"),
                           "--truth",        dir.filePath("t.json")};
    const ToolRun r = orvekSim(args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(
        r.out.startsWith("orvek-sim: scenario mine, 7200 readings from "
                         "2026-12-01T00:00:00.000+00:00: wrote 1 readings log(s) in "))
        << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("orvek-000123-20261201-000000.csv")));
    EXPECT_TRUE(fileBytes(dir.filePath("c.cap"))
                    .startsWith("# orvek capture 2 2026-12-01T00:00:00.000Z +00:00\n"));
    const QJsonObject truth = QJsonDocument::fromJson(fileBytes(dir.filePath("t.json"))).object();
    EXPECT_EQ(truth["scenario"], "mine");
    EXPECT_EQ(truth["events"].toArray().size(), 1);

    // The same arguments meet the outputs of the first run. That is exit code 1, kept apart from
    // the 2 that the next test expects for arguments or a scenario that cannot be used.
    const ToolRun again = orvekSim(args);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("exists already; --replace writes over it"))
        << again.err.toStdString();
    EXPECT_EQ(orvekSim(args + QStringList{"--replace"}).exitCode, 0);
}

TEST(OrvekSimScenario, WhatCannotBeAScenarioRunIsRefused) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.scenario");
    orvek::testing::writeTextFile(bad, "steady\nat 03:00 dipp B 70% 4s\n");
    const QString out = dir.path();
    struct Row {
        QStringList args;
        QString says;
    };
    // Each row is meant to break one rule, and the text looked for names that rule. "week" is
    // built in, so rows using it get past the scenario's name, while "weak" fails on it. 1001d is
    // one day over the limit.
    const QList<Row> rows{
        {{"--scenario", "week", "--log-readings", out}, "--scenario needs --span D"},
        {{"--scenario", "week", "--span", "1d"}, "--scenario needs --log-readings DIR"},
        {{"--scenario", "week", "--span", "a week", "--log-readings", out},
         "--span wants a duration such as 7d, 24h or 90min, up to 1000d, not 'a week'"},
        {{"--scenario", "week", "--span", "1001d", "--log-readings", out},
         "--span wants a duration such as 7d, 24h or 90min, up to 1000d, not '1001d'"},
        {{"--scenario", "week", "--span", "1d", "--start", "tomorrow", "--log-readings", out},
         "--start wants an ISO 8601 time"},
        {{"--scenario", "weak", "--span", "1d", "--log-readings", out},
         "no scenario file or built-in scenario 'weak' (built-in: steady, week)"},
        {{"--scenario", bad, "--span", "1d", "--log-readings", out},
         bad + ": line 2: unknown event 'dipp'"},
        {{"--scenario", "week", "--span", "1d", "--log-readings", out, "--rate", "2"},
         "--rate has no use with --scenario"},
        {{"--span", "1d"}, "--span, --start and --log-readings go with --scenario"},
    };
    for (const Row& row : rows) {
        const ToolRun r = orvekSim(row.args);
        EXPECT_EQ(r.exitCode, 2) << row.args.join(' ').toStdString();
        // Only part of the message is compared, so text before or after it may change without
        // failing the test.
        EXPECT_TRUE(r.err.contains(row.says)) << r.err.toStdString();
    }
    // Nothing was written by any of them.
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.csv")}).size(), 0);
}
