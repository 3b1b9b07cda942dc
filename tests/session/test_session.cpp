#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "session/Session.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/ClockedDeps.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

struct OfflineSession {
    Session session{SessionDeps{}};
    RecordingCanvas canvas;
    OfflineSession() {
        session.setDiagram(&canvas);
        session.startFresh();
    }
};

}  // namespace

// The pipeline wired once: chunks in, fields and vectors out, the frame used up, and a status
// line answered with "b".
TEST(Session, ChunksBecomeFieldsVectorsAndAnAnswerToTheStatusLine) {
    OfflineSession s;
    QSignalSpy decoded(&s.session, &Session::frameDecoded);
    QSignalSpy answered(&s.session, &Session::statusLineAnswered);

    s.session.receiveChunk(samples::statusLine().toLatin1());
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered[0][0].toString(), "12:30:45 ");

    EXPECT_TRUE(s.session.receiveChunk(samples::techFrame().toLatin1()).clean());
    ASSERT_EQ(decoded.count(), 1);
    EXPECT_EQ(decoded[0][0].value<FrameKind>(), FrameKind::Tech);
    EXPECT_EQ(s.session.fields().get(Field::Frequency), "50.01");
    EXPECT_EQ(s.canvas.draws().size(), 6);
    EXPECT_EQ(s.canvas.log.last(), "present");
    EXPECT_FALSE(s.session.assembler().complete(FrameKind::Tech));
    EXPECT_EQ(s.session.assembler().store().fillIndex(), 1);
}

// A frame that does not decode is returned as the receive path's failure, with what it wrote
// before the failure left in place and the store left as it was.
TEST(Session, AFailedDecodeIsReturnedAndKeepsWhatCameBefore) {
    OfflineSession s;
    QString frame = samples::techFrame();
    frame.replace(QStringLiteral("25.8,25.5,24.7"), QStringLiteral("25.8,x,24.7"));
    const ReceiveOutcome out = s.session.receiveChunk(frame.toLatin1());
    ASSERT_EQ(out.decodeFailures.size(), 1u);
    EXPECT_EQ(out.decodeFailures[0].text(), "'x' is not a valid floating point value");
    EXPECT_EQ(s.session.fields().get(Field::CosA), "0.900");
    EXPECT_EQ(s.session.fields().get(Field::CosB), QString());
    EXPECT_TRUE(s.session.assembler().complete(FrameKind::Tech));
    EXPECT_EQ(s.canvas.log, QStringList());
}

// A frame that the line garbled but that still decodes is shown as the instrument sent it, and
// fails with the reason it is no reading; the frame is used up all the same.
TEST(Session, AGarbledFrameThatDecodesIsShownButFailsWithItsReason) {
    OfflineSession s;
    std::optional<DecodeError> told;
    QObject::connect(&s.session, &Session::frameDecoded,
                     [&](FrameKind, const DecodeOutput& out) { told = out.error; });
    const QString garbled =
        QString(samples::kkkFrame())
            .replace(QStringLiteral("5.02,4.98"), QString::fromLatin1("4.83\xF9,4.98"));
    const ReceiveOutcome out = s.session.receiveChunk(garbled.toLatin1());

    // The noise byte is named as it can be read.
    const QString reason = QStringLiteral("CurrentA is not a number: '4.83\\xf9'");
    ASSERT_EQ(out.decodeFailures.size(), 1u);
    EXPECT_EQ(out.decodeFailures[0].text(), reason);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->text(), reason);
    EXPECT_EQ(s.session.fields().get(Field::CurrentA), QString::fromLatin1("4.83\xF9"));
    EXPECT_EQ(s.session.fields().get(Field::CosC), "0.336");
    EXPECT_EQ(s.canvas.log.last(), "present");
    EXPECT_FALSE(s.session.assembler().complete(FrameKind::Kkk));

    // The same frame as sent is a reading.
    told.reset();
    EXPECT_TRUE(s.session.receiveChunk(samples::kkkFrame().toLatin1()).clean());
    EXPECT_FALSE(told.has_value());
}

// A frame as the line delivers it when it pauses after every few lines: chunks that end at an LF,
// so that no marker is torn.
QStringList cutAtLines(const QString& frame, int linesPerChunk) {
    QStringList chunks{QString()};
    int lines = 0;
    for (QChar c : frame) {
        chunks.last() += c;
        if (c == u'\n' && ++lines % linesPerChunk == 0) chunks.append(QString());
    }
    if (chunks.last().isEmpty()) chunks.removeLast();
    return chunks;
}

// The reading check reads the frame text the decoder read: a frame that came in many chunks is
// judged whole, a value that only looks unusual (a "." the line may have dropped) found in
// whichever chunk brought it. Such a frame is a reading all the same, kept and marked; the good
// frame after it, decoded into the same output, carries no mark.
TEST(Session, AnUnusualValueInAFrameOfManyChunksMarksTheReadingAndKeepsIt) {
    struct Case {
        const char* name;
        QString frame;
        QString from;
        QString to;
        QString mark;
    };
    for (const Case& c : {Case{"kkk", samples::kkkFrame(), "5.02,4.98,5.10", "5.02,4.98,510",
                               "CurrentC has no decimal point: '510'"},
                          Case{"tech", samples::techFrame(), "330.1,340.2,320.3",
                               "330.1,340.2,3203", "PowerQC has no decimal point: '3203'"}}) {
        SCOPED_TRACE(c.name);
        OfflineSession s;
        QStringList marks;
        QObject::connect(&s.session, &Session::readingTaken,
                         [&](const Reading& r) { marks << r.check; });
        const QString garbled = QString(c.frame).replace(c.from, c.to);
        ASSERT_NE(garbled, c.frame);
        const QStringList chunks = cutAtLines(garbled, 3);
        ASSERT_GT(chunks.size(), 4);
        for (const QString& chunk : chunks)
            EXPECT_TRUE(s.session.receiveChunk(chunk.toLatin1()).clean());
        EXPECT_EQ(marks, QStringList{c.mark});
        EXPECT_EQ(s.canvas.log.last(), "present");

        for (const QString& chunk : cutAtLines(c.frame, 3))
            EXPECT_TRUE(s.session.receiveChunk(chunk.toLatin1()).clean());
        EXPECT_EQ(marks, (QStringList{c.mark, QString()}));
    }
}

// Found from outside: a KkkFrame's row repeated the last TechFrame's frequency, N current, date
// and records span as the labels showed them, also when that TechFrame was garbled and turned
// away ("0.3¢3", "49..99" in the CSV and on the broker). The row now repeats those of the last
// TechFrame that was a reading.
TEST(Session, AKkkFramesRowRepeatsTheLastTechFrameThatWasAReading) {
    OfflineSession s;
    QTemporaryDir folder;
    ASSERT_TRUE(s.session.startLog(folder.path()));
    const QString tech = samples::techFrame();
    EXPECT_TRUE(s.session.receiveChunk(tech.toLatin1()).clean());
    const QString garbled = QString(tech)
                                .replace(QStringLiteral(",0.12 "), QString::fromLatin1(",0.3\xA2"
                                                                                       "3 "))
                                .replace(QStringLiteral("50.01"), QStringLiteral("49..99"));
    ASSERT_NE(garbled, tech);
    EXPECT_EQ(s.session.receiveChunk(garbled.toLatin1()).decodeFailures.size(), 1u);
    // The window shows what came, as ever.
    EXPECT_EQ(s.session.fields().get(Field::Frequency), "49..99");
    EXPECT_TRUE(s.session.receiveChunk(samples::kkkFrame().toLatin1()).clean());
    s.session.stopLog();

    const QStringList files = QDir(folder.path()).entryList({"orvek-*[0-9].csv"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const auto rows =
        orvek::testing::readCsv(orvek::testing::fileBytes(folder.filePath(files[0]))).records;
    ASSERT_EQ(rows.size(), 3u);  // the header, the TechFrame, the KkkFrame
    const QStringList& header = rows[0];
    const QStringList& kkk = rows[2];
    EXPECT_EQ(kkk[1], "kkk");
    for (const char* c : {"DeviceDate", "Frequency", "CurrentN", "RecordsSpan"})
        EXPECT_EQ(kkk[header.indexOf(c)], rows[1][header.indexOf(c)]) << c;
    EXPECT_EQ(kkk[header.indexOf("Frequency")], "50.01");
    EXPECT_EQ(kkk[header.indexOf("CurrentN")], "0.12");
}

// Found from outside: when one read held several messages, their readings shared the read's
// PcTime (at 15 frames a second, 36 365 rows had 5 923 distinct times), and a consumer keying on
// PcTime and Kind merged distinct readings. Each reading now has its own: the read's time plus
// its first byte's offset at the line's byte time, and never one that is not after the last.
TEST(Session, ReadingsInOneReadHaveTheirOwnTimesByTheirPlaceInIt) {
    OfflineSession s;
    std::vector<qint64> times;
    QObject::connect(&s.session, &Session::readingTaken,
                     [&](const Reading& r) { times.push_back(r.pcTime.toMSecsSinceEpoch()); });
    const QByteArray kkk = samples::kkkFrame().toLatin1();
    const QByteArray tech = samples::techFrame().toLatin1();
    const qint64 read = 1'797'400'000'000;
    EXPECT_TRUE(s.session.receiveChunk(kkk + tech + kkk, false, read).clean());
    // A later read stamped no later than the last reading (a clock set back a little).
    EXPECT_TRUE(s.session.receiveChunk(kkk, false, read).clean());
    ASSERT_EQ(times.size(), 4u);
    const auto at = [&](qsizetype offset) { return read + offset * 86'806 / 1'000'000; };
    EXPECT_EQ(times[0], read);
    EXPECT_EQ(times[1], at(kkk.size()));
    EXPECT_EQ(times[2], at(kkk.size() + tech.size()));
    EXPECT_EQ(times[3], times[2] + 1);
}

// The state the window starts in, whatever the fields held before: the four views and every value
// field empty, PortStatus and the PIN capture view as designed, the store at its first slot.
TEST(Session, StartingFreshBlanksTheValuesAndViewsAndStartsTheStore) {
    Session session{SessionDeps{}};
    const QString portStatus = session.fields().get(Field::PortStatus);
    ASSERT_FALSE(portStatus.isEmpty());
    session.receiveChunk(QStringLiteral("12:30:45\r\nkkk\r\n").toLatin1());
    ASSERT_EQ(session.assembler().store().fillIndex(), 2);
    session.fields().set(Field::VoltageA, QStringLiteral("229.5"));

    session.startFresh();
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        EXPECT_EQ(session.fields().get(f), f == Field::PortStatus ? portStatus : QString())
            << fieldName(f).toStdString();
    }
    for (View v : {View::FrameLog, View::TechFrameView, View::KkkFrameView, View::TerminalView})
        EXPECT_EQ(session.fields().view(v), QString()) << viewName(v).toStdString();
    EXPECT_EQ(session.fields().view(View::PinCaptureView), viewControl(View::PinCaptureView));
    EXPECT_EQ(session.assembler().store().fillIndex(), 1);
}

// Without a port (a capture read offline) the feeder says when a connection starts: the frame
// the last one cut off is forgotten, so the next status line is answered.
TEST(Session, AConnectionStartedWithoutAPortForgetsTheUnfinishedFrame) {
    OfflineSession s;
    QSignalSpy answered(&s.session, &Session::statusLineAnswered);
    const QString frame = samples::kkkFrame();
    s.session.receiveChunk(frame.left(frame.size() / 2).toLatin1());
    ASSERT_TRUE(s.session.assembler().inProgress(FrameKind::Kkk));

    s.session.connectionStarted();
    EXPECT_FALSE(s.session.assembler().inProgress(FrameKind::Kkk));
    s.session.receiveChunk(samples::statusLine().toLatin1());
    EXPECT_EQ(answered.count(), 1);
}

namespace {

// A session on a recording port, with the clock setting's boxes and PIN dialog recorded.
struct PortedSession {
    RecordingPort port;
    QStringList messages;
    Session session{[this] {
        SessionDeps deps;
        deps.port = &port;
        deps.pause = port.pauser();
        deps.clock = [] { return QDateTime(QDate(2019, 4, 16), QTime(14, 7, 35)); };
        deps.message = [this](const QString& text) { messages << text; };
        deps.showPinDialog = [this] { session.pin().enteredPin = QStringLiteral("1234"); };
        return deps;
    }()};
    PortedSession() {
        session.startFresh();
        session.connectPort({QStringLiteral("COM1")}, 0);
        port.clearWire();
    }
    void feed(const QString& text) { session.receiveChunk(text.toLatin1()); }
};

}  // namespace

// A frame cut off by a disconnect must not swallow the next connection's lines: every status line
// would go into the store as a frame chunk until the hundred-and-first, and no "b" would be sent.
TEST(Session, ANewConnectionStartsWithNoFrameInProgress) {
    PortedSession s;
    const QString frame = samples::kkkFrame();
    s.feed(frame.left(frame.size() / 2));
    ASSERT_TRUE(s.session.assembler().inProgress(FrameKind::Kkk));
    s.session.disconnectPort();
    s.session.connectPort({QStringLiteral("COM1")}, 0);
    s.port.clearWire();

    s.feed(samples::statusLine());
    EXPECT_EQ(s.port.wire(), "off 62 on");
    EXPECT_EQ(s.session.fields().get(Field::DeviceTime), "12:30:45 ");
}

// A command letter goes out strobed by DTR, with nothing after it.
TEST(Session, ACommandLetterIsSentBetweenTheEdgesOfDtr) {
    PortedSession s;
    s.session.sendCommand(protocol::kOutputOff);
    s.session.sendCommand(protocol::kOutputOn);
    EXPECT_EQ(s.port.wire(), "off 6e on off 62 on");
}

// A device that goes away during the clock setting's wait gets its one box from the window; the
// wait ends without a second message, even with the PIN already captured.
TEST(Session, ADeviceGoneDuringTheClockWaitEndsTheWaitQuietly) {
    PortedSession s;
    QSignalSpy vanished(&s.session, &Session::portVanished);
    s.session.clockSetting().start();
    ASSERT_TRUE(s.session.clockSetting().timer2()->isActive());
    s.feed(QStringLiteral("PIN 1234\r\n"));
    s.port.vanish();
    EXPECT_EQ(vanished.count(), 1);
    // No tick comes any more, so neither "Время установлено!" nor "Подключите COM порт".
    EXPECT_FALSE(s.session.clockSetting().timer2()->isActive());
    EXPECT_FALSE(s.session.pin().pinCaptureActive);
    EXPECT_TRUE(s.session.pin().pinCapture.isEmpty());
    EXPECT_EQ(s.messages, QStringList());
}

// With reconnection on, a pulled cable and its return: the frame it cut is forgotten, the next
// status line is answered with "b" as after "Подключить", and the readings go on in one file.
TEST(Session, AReconnectedInstrumentStartsAfreshAndItsReadingsGoOnInOneFile) {
    PortedSession s;
    QTemporaryDir dir;
    ASSERT_TRUE(s.session.startLog(dir.path()));
    s.session.setReconnect(true);
    QSignalSpy waiting(&s.session, &Session::portWaiting);
    QSignalSpy restored(&s.session, &Session::portRestored);
    QSignalSpy vanished(&s.session, &Session::portVanished);
    s.feed(samples::kkkFrame());
    const QString file = s.session.readingsLog()->currentFile();
    ASSERT_FALSE(file.isEmpty());

    const QString frame = samples::techFrame();
    s.feed(frame.left(frame.size() / 2));  // cut by the unplug
    s.port.failOpen(ENOENT);
    s.port.vanish();
    EXPECT_EQ(waiting.count(), 1);
    EXPECT_EQ(vanished.count(), 0) << "no box: the wait says it all";
    EXPECT_TRUE(s.session.waitingForDevice());
    s.port.failOpen(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return restored.count() == 1; }, 4 * PortController::kRetryMs))
        << "restored.count() never became 1";
    EXPECT_FALSE(s.session.assembler().inProgress(FrameKind::Tech));

    s.port.clearWire();
    s.feed(samples::statusLine());
    EXPECT_EQ(s.port.wire(), "off 62 on");
    s.feed(samples::kkkFrame());
    EXPECT_EQ(s.session.readingsLog()->currentFile(), file);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), 3) << "a header and the two frames read whole";
}

// --- the wire capture

namespace {

// A session on a recording port whose clock the test moves: the receive handler's gathering, the
// capture's times and the PC's clock all follow it.
struct CapturedSession {
    QTemporaryDir dir;
    QString name = dir.filePath("wire.cap");
    qint64 now = 0;
    RecordingPort port;
    Session session{clockedDeps(
        port, now, QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5), Qt::OffsetFromUTC, 3 * 3600))};
    CapturedSession() { session.startFresh(); }
    void connect() { session.connectPort({QStringLiteral("COM3")}, 0); }
    void feedAt(qint64 us, const QByteArray& bytes) {
        now = us;
        port.feed(bytes);
    }
    void wakeAt(qint64 us) {
        now = us;
        session.receiveHandler().wake();
    }
    QByteArray file() const {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
};

}  // namespace

// Everything that crosses the port, as it happens: the open, the status line in two pieces, the
// chunk the handler read once the line went quiet, the "b" it answered with, the disconnect's "n".
TEST(SessionCapture, WritesEveryEventThatCrossesThePortAtItsTime) {
    CapturedSession s;
    ASSERT_TRUE(s.session.startCapture(s.name));
    EXPECT_TRUE(s.session.capturing());
    EXPECT_EQ(s.session.captureFile(), s.name);
    s.now = 2000;
    s.connect();
    s.feedAt(3000, "12:30:4");
    s.feedAt(19000, "5 ok\r\n");
    s.wakeAt(69000);
    s.now = 100000;
    s.session.disconnectPort();
    s.session.stopCapture();
    EXPECT_FALSE(s.session.capturing());
    s.connect();  // no longer captured
    // The header holds the PC's clock at the start.
    EXPECT_EQ(s.file(),
              "# orvek capture 2 2026-12-16T11:30:05.000Z +03:00\n"
              "2000 open COM3 ?\n"  // the recording port has no device path
              "2000 dtr 1\n"
              "3000 rx 31323a33303a34\n"
              "19000 rx 35206f6b0d0a\n"
              "69000 chunk 13\n"
              "69000 dtr 0\n"
              "69000 tx 62\n"
              "69000 dtr 1\n"
              "100000 dtr 0\n"
              "100000 tx 6e\n"
              "100000 dtr 1\n"
              "100000 close\n");
}

// Started while connected, with bytes waiting: the capture says which port it is and holds every
// byte its first chunk counts.
TEST(SessionCapture, StartedWhileConnectedBeginsWithThePortAndTheBytesWaiting) {
    CapturedSession s;
    s.connect();
    s.feedAt(1000, "12:3");
    s.now = 5000;
    ASSERT_TRUE(s.session.startCapture(s.name));
    s.feedAt(6000, "0:45 ok\r\n");
    s.wakeAt(56000);
    EXPECT_EQ(s.file(),
              "# orvek capture 2 2026-12-16T11:30:05.005Z +03:00\n"
              "0 open COM3 ?\n"
              "0 rx 31323a33\n"
              "1000 rx 303a3435206f6b0d0a\n"
              "51000 chunk 13\n"
              "51000 dtr 0\n"
              "51000 tx 62\n"
              "51000 dtr 1\n");
}

// Stopped in the middle of a burst: the chunk is still every byte waiting, in the order it came,
// those taken for the capture first and those that came after it.
TEST(SessionCapture, StoppedMidBurstTheChunkStillHoldsEveryByteInOrder) {
    CapturedSession s;
    QSignalSpy chunks(&s.session, &Session::chunkRead);
    s.connect();
    ASSERT_TRUE(s.session.startCapture(s.name));
    s.feedAt(1000, "12:3");
    s.session.stopCapture();
    s.feedAt(2000, "0:45 ok\r\n");
    s.wakeAt(52000);
    ASSERT_EQ(chunks.count(), 1);
    EXPECT_EQ(chunks[0][0].toInt(), 13);
    const QString shown = s.session.fields().view(View::TerminalView);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("12:30:45 ok\r\n"))) << shown.toStdString();
    EXPECT_EQ(s.port.wire(), "open on off 62 on");
}

TEST(SessionCapture, AnExistingFileIsNeverReplacedUnlessAsked) {
    CapturedSession s;
    {
        QFile f(s.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QString error;
    EXPECT_FALSE(s.session.startCapture(s.name, CaptureWriter::Existing::Refuse, &error));
    EXPECT_EQ(error, "Запись обмена не начата: файл уже есть (" + s.name + ")");
    EXPECT_FALSE(s.session.capturing());
    EXPECT_EQ(s.file(), "keep me");
    EXPECT_TRUE(s.session.startCapture(s.name, CaptureWriter::Existing::Replace, &error));
    EXPECT_EQ(s.file(), "# orvek capture 2 2026-12-16T11:30:05.000Z +03:00\n");
}

// A full disk stops the capture with one message; reception and the answer to the status line go
// on.
TEST(SessionCapture, AFullDiskStopsTheCaptureOnceAndReceptionGoesOn) {
    CapturedSession s;
    QSignalSpy stopped(&s.session, &Session::captureStopped);
    s.connect();
    s.port.clearWire();
    {
        orvek::testing::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(s.session.startCapture(s.name));
        for (int k = 0; k < 5; ++k) {
            s.feedAt(k * 1000000, "12:30:45 ok\r\n");
            s.wakeAt(k * 1000000 + 60000);
        }
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped[0][0].toString(),
              "Запись обмена остановлена: на диске нет места (" + s.name + ")");
    EXPECT_FALSE(s.session.capturing());
    EXPECT_EQ(s.port.wire(), "off 62 on off 62 on off 62 on off 62 on off 62 on");
    EXPECT_LE(s.file().size(), 64);
}
