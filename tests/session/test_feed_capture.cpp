// A capture replayed through a session gives the readings the live session gave: with its clock
// (version 2) at the times they were received, in the zone they were received in, so the log a
// replay writes is the live one row for row; without one (version 1) at the PC's time, as before.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "session/FeedCapture.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/ClockedDeps.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

const QDateTime kLiveStart(QDate(2026, 12, 16), QTime(23, 59, 58), Qt::OffsetFromUTC, 3 * 3600);

// The one readings log a folder holds.
QByteArray logOf(const QString& folder) {
    const QStringList logs = QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files);
    EXPECT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
    return logs.isEmpty() ? QByteArray() : fileBytes(QDir(folder).filePath(logs.first()));
}

// The instrument on a recording port, its messages torn into pieces as an adapter hands them
// over, read by the session's own handler once the line goes quiet; the PC's clock and the
// monotonic clock move together, as the test says. Every time falls on a whole millisecond: the
// live handler reads the PC's clock about once a second and counts on from there, the capture
// counts from its open, and on a real PC the two may round the same instant a millisecond
// apart.
struct LiveRun {
    QTemporaryDir dir;
    qint64 now = 0;
    RecordingPort port;
    RecordingCanvas canvas;
    Session session{clockedDeps(port, now, kLiveStart)};

    LiveRun() { session.startHeadless(&canvas); }
    void run(int messages) {
        QDir().mkpath(dir.filePath("live"));
        EXPECT_TRUE(session.startLog(dir.filePath("live")));
        EXPECT_TRUE(session.startCapture(dir.filePath("wire.cap")));
        now = 1'234'000;
        session.connectPort({QStringLiteral("COM3")}, 0);
        for (int m = 0; m < messages; ++m) {
            // About twice a second, a KkkFrame then a TechFrame, now and then a status line; a
            // piece every 3 ms. The readings cross midnight.
            const QString text = m % 5 == 4   ? samples::statusLine()
                                 : m % 2 == 0 ? samples::kkkFrame()
                                              : samples::techFrame();
            const QStringList pieces = cut(text, 61);
            for (qsizetype p = 0; p < pieces.size(); ++p) {
                now = 1'234'000 + m * 501'000 + p * 3'000;
                port.feed(pieces[p].toLatin1());
            }
            now += 60'000;
            session.receiveHandler().wake();
        }
        session.disconnectPort();
        session.stopCapture();
        session.stopLog();
    }
};

// The replay on another PC: its clock elsewhere in time and in another zone.
QByteArray replayedLog(const QString& capture, const QString& folder, CaptureReplay::Chunks how,
                       FedCapture* fed = nullptr) {
    QDir().mkpath(folder);
    SessionDeps deps;
    deps.clock = [] {
        return QDateTime(QDate(2030, 6, 1), QTime(8, 0), Qt::OffsetFromUTC, -5 * 3600);
    };
    Session session(deps);
    RecordingCanvas canvas;
    session.startHeadless(&canvas);
    EXPECT_TRUE(session.startLog(folder));
    QFile file(capture);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const FedCapture got = feedCapture(session, file, how);
    session.stopLog();
    if (fed) *fed = got;
    return logOf(folder);
}

}  // namespace

TEST(FeedCapture, AReplayOfAClockedCaptureWritesTheLiveLogRowForRow) {
    LiveRun live;
    live.run(12);
    const QByteArray liveLog = logOf(live.dir.filePath("live"));
    const QString capture = live.dir.filePath("wire.cap");
    ASSERT_TRUE(
        fileBytes(capture).startsWith("# orvek capture 2 2026-12-16T20:59:58.000Z +03:00\n"));
    // Ten readings, the first at 23:59:59.234 and the last after midnight.
    const CsvParse rows = readCsv(liveLog);
    ASSERT_EQ(rows.records.size(), 1u + 10u) << liveLog.toStdString();
    EXPECT_EQ(rows.records[1][0], "2026-12-16T23:59:59.234+03:00");
    EXPECT_EQ(rows.records.back()[0], "2026-12-17T00:00:04.745+03:00");

    for (const auto how : {CaptureReplay::Chunks::Recorded, CaptureReplay::Chunks::Gathered}) {
        FedCapture fed;
        const QString folder =
            live.dir.filePath(how == CaptureReplay::Chunks::Recorded ? "recorded" : "gathered");
        const QByteArray replayed = replayedLog(capture, folder, how, &fed);
        EXPECT_EQ(replayed.split('\n'), liveLog.split('\n'));
        EXPECT_EQ(fed.error, "");
        ASSERT_TRUE(fed.clock);
        EXPECT_EQ(fed.clock->offsetSeconds, 3 * 3600);
    }
}

// A capture without a clock keeps today's behaviour: the readings take the PC's clock as they
// decode, each a millisecond after the last when the clock stands still.
TEST(FeedCapture, AVersionOneCaptureGivesItsReadingsThePcsTime) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("v1.cap");
    {
        QFile f(capture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kCaptureHeader) + "0 open COM1 /dev/ttyUSB0\n" + "1000 rx " +
                samples::kkkFrame().toLatin1().toHex() + "\n" + "501000 rx " +
                samples::techFrame().toLatin1().toHex() + "\n");
    }
    FedCapture fed;
    const CsvParse rows =
        readCsv(replayedLog(capture, dir.filePath("log"), CaptureReplay::Chunks::Gathered, &fed));
    EXPECT_FALSE(fed.clock);
    ASSERT_EQ(rows.records.size(), 3u);
    EXPECT_EQ(rows.records[1][0], "2030-06-01T08:00:00.000-05:00");
    EXPECT_EQ(rows.records[2][0], "2030-06-01T08:00:00.001-05:00");
}
