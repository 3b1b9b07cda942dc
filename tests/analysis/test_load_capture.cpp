// Wire captures loaded beside readings logs: a capture and the log the same session wrote load to
// the same columns, times included (the capture's clock, its zone's summer time too), with the
// wiring mark the log does not carry; a folder may hold both; a capture gone bad keeps what came
// before, and says where.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstring>

#include "analysis/Load.h"
#include "session/Session.h"
#include "sim/SimOffline.h"
#include "tests/support/ClockedDeps.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/RecordingPort.h"

namespace orvek::analysis {
namespace {

// An hour before Berlin's clocks go back: 02:59:58 summer time, an offset of +02:00 until 01:00
// UTC, +01:00 after.
const QDateTime kStart = QDateTime(QDate(2026, 10, 25), QTime(0, 59, 58), Qt::UTC)
                             .toTimeZone(QTimeZone("Europe/Berlin"));

// The simulated instrument on a recording port, each message in three pieces a few milliseconds
// apart, read by the session's handler once the line is quiet, into a readings log and a capture.
// Times fall on whole milliseconds (see tests/session/test_feed_capture.cpp).
struct RecordedRun {
    QTemporaryDir dir;
    qint64 now = 0;
    RecordingPort port;
    testing::RecordingCanvas canvas;
    Session session{testing::clockedDeps(port, now, kStart)};
    QString logFolder = dir.filePath("log");
    QString capture = dir.filePath("wire.cap");

    explicit RecordedRun(int frames) {
        QDir().mkpath(logFolder);
        session.startHeadless(&canvas);
        EXPECT_TRUE(session.startLog(logFolder));
        EXPECT_TRUE(session.startCapture(capture));
        session.connectPort({QStringLiteral("COM3")}, 0);
        sim::OfflineOptions o;
        o.frames = frames;
        o.seed = 11;
        qint64 at = 7'000;
        for (const sim::OfflineMessage& m : sim::offlineMessages(o)) {
            const qsizetype third = m.bytes.size() / 3;
            for (int p = 0; p < 3; ++p) {
                now = at + p * 4'000;
                port.feed(m.bytes.mid(p * third, p == 2 ? -1 : third));
            }
            now += 60'000;
            session.receiveHandler().wake();
            at += 500'000;
        }
        session.disconnectPort();
        session.stopCapture();
        session.stopLog();
    }
    QString logFile() const {
        const QStringList logs = QDir(logFolder).entryList({QStringLiteral("*.csv")});
        return logs.isEmpty() ? QString() : QDir(logFolder).filePath(logs.first());
    }
};

bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(LoadCapture, ACaptureLoadsToTheColumnsOfTheLogTheSameSessionWrote) {
    RecordedRun run(20);
    const LoadResult fromLog = load({run.logFile()});
    const LoadResult fromCapture = load({run.capture});
    ASSERT_TRUE(fromLog.ok()) << fromLog.error.toStdString();
    ASSERT_TRUE(fromCapture.ok()) << fromCapture.error.toStdString();
    ASSERT_EQ(fromLog.instruments.size(), 1u);
    ASSERT_EQ(fromCapture.instruments.size(), 1u);
    const Recording& log = fromLog.instruments[0].recording;
    const Recording& cap = fromCapture.instruments[0].recording;
    ASSERT_EQ(log.size(), 20u);
    EXPECT_EQ(cap.device, log.device);
    EXPECT_EQ(cap.time, log.time);
    EXPECT_EQ(cap.offset, log.offset);
    EXPECT_EQ(cap.flags, log.flags);
    EXPECT_EQ(cap.deviceClock, log.deviceClock);
    for (int q = 0; q < kQuantityCount; ++q)
        EXPECT_TRUE(sameFloats(cap.values[static_cast<std::size_t>(q)],
                               log.values[static_cast<std::size_t>(q)]))
            << "quantity " << q;
    // The clocks went back an hour in the middle: the offsets say so, in both.
    EXPECT_EQ(log.offset.front(), 120);
    EXPECT_EQ(log.offset.back(), 60);
    // The log does not carry the wiring; the capture's frames do (the simulator's: '4').
    EXPECT_EQ(log.wiring, std::vector<std::uint8_t>(20, kWiringUnknown));
    EXPECT_EQ(cap.wiring, std::vector<std::uint8_t>(20, '4'));
    EXPECT_EQ(fromCapture.instruments[0].files, QStringList{run.capture});
    EXPECT_EQ(fromCapture.instruments[0].rowsFailed, 0);
    EXPECT_EQ(fromCapture.instruments[0].failedDecodes, 0);
}

// A recorder's folder may hold its log and its captures, whatever their names: each reading is
// loaded once (and the captures are decoded side by side).
TEST(LoadCapture, AFolderWithTheLogAndTheCapturesHoldsEachReadingOnce) {
    RecordedRun run(12);
    ASSERT_TRUE(QFile::copy(run.capture, QDir(run.logFolder).filePath("wire")));
    ASSERT_TRUE(QFile::copy(run.capture, QDir(run.logFolder).filePath("again.cap")));
    LoadOptions two;
    two.threads = 2;
    const LoadResult all = load({run.logFolder}, two);
    ASSERT_TRUE(all.ok()) << all.error.toStdString();
    ASSERT_EQ(all.instruments.size(), 1u);
    EXPECT_EQ(all.instruments[0].recording.size(), 12u);
    EXPECT_EQ(all.instruments[0].duplicates, 24);
    EXPECT_EQ(all.instruments[0].files.size(), 3);
}

// Gone bad halfway (a file edited, a disk that failed): what came before loads, and the line is
// named; a last line cut short is counted as a log's is.
TEST(LoadCapture, ACaptureGoneBadKeepsWhatCameBeforeAndNamesTheLine) {
    RecordedRun run(10);
    QFile f(run.capture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // The sixth message's first piece: five readings came before it.
    qsizetype bad = -1;
    for (qsizetype i = 0, rx = 0; i < lines.size(); ++i)
        if (lines[i].contains(" rx ") && rx++ == 15) bad = i;
    ASSERT_GT(bad, 0);
    lines[bad] += "zz";
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    f.close();

    const LoadResult r = load({run.capture});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.instruments.size(), 1u);
    const InstrumentLoad& in = r.instruments[0];
    EXPECT_EQ(in.recording.size(), 5u);
    EXPECT_EQ(in.rowsFailed, 1);
    ASSERT_EQ(in.problems.size(), 1u);
    EXPECT_EQ(in.problems[0].file, run.capture);
    EXPECT_EQ(in.problems[0].line, bad + 1);
    EXPECT_EQ(in.problems[0].reason, "bad hex in 'rx'");
}

// A reading's offset is taken from its wall time against its instant, without converting again;
// the minutes east are hand-worked for each zone.
TEST(RecordingTime, OffsetInMinutesEastOfEveryKindOfTime) {
    const QDate day(2027, 7, 1);
    const QTime at(12, 30, 15, 250);
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const struct {
        const char* name;
        QDateTime time;
        int minutes;
    } cases[] = {
        {"UTC", QDateTime(day, at, Qt::UTC), 0},
        {"three hours east", QDateTime(day, at, Qt::OffsetFromUTC, 3 * 3600), 180},
        {"five and a half west", QDateTime(day, at, Qt::OffsetFromUTC, -(5 * 3600 + 1800)), -330},
        {"Berlin in summer", QDateTime(day, at, berlin), 120},
        {"Berlin in winter", QDateTime(QDate(2027, 1, 4), at, berlin), 60},
        {"before 1970, east", QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, 7200),
         120},
        {"not valid", QDateTime(), 0},
    };
    Recording r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r.pushTime(c.time, c.time.toMSecsSinceEpoch());
        EXPECT_EQ(r.time.back(), c.time.toMSecsSinceEpoch());
        EXPECT_EQ(r.offset.back(), c.minutes);
    }
    EXPECT_EQ(r.time.size(), r.offset.size());
}

}  // namespace
}  // namespace orvek::analysis
