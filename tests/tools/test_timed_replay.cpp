// Captures replayed by the programs themselves: orvek-decode --timed on what orvek-sim writes for
// every adapter model, on a live pipe, and bad captures refused by orvek-decode and orvek --replay
// alike, with the line and why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "capture/Capture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

namespace {

struct ProgramRun {
    int exitCode = -1;
    QList<QJsonObject> lines;
    QString err;
};

ProgramRun run(const QString& program, const QStringList& args, const QString& zone = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!zone.isEmpty()) env.insert("TZ", zone);
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    ProgramRun r;
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) r.lines << QJsonDocument::fromJson(line).object();
    return r;
}

const QString kDecode = QStringLiteral(ORVEK_DECODE_BIN);
const QString kSim = QStringLiteral(ORVEK_SIM_BIN);
const QString kViewer = QStringLiteral(ORVEK_BIN);

class TimedReplay : public ::testing::TestWithParam<const char*> {
  protected:
    QTemporaryDir dir;
};

// Each adapter hands the frames over in its own pieces and delays; read with the quiet-line rule
// at the recorded times, every frame decodes, in the order sent.
TEST_P(TimedReplay, EveryFrameOfTheAdapterModelDecodes) {
    const QString capture = dir.filePath("sim.cap");
    const ProgramRun sim =
        run(kSim, {"--capture", capture, "--frames", "60", "--adapter", GetParam(), "--seed", "5"});
    ASSERT_EQ(sim.exitCode, 0) << sim.err.toStdString();
    const ProgramRun r = run(kDecode, {"--timed", capture});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 60);
    for (int k = 0; k < 60; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.lines[k]["event"], k % 2 == 0 ? "kkk" : "tech");
        EXPECT_EQ(r.lines[k]["error"], QJsonValue::Null);
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, TimedReplay,
                         ::testing::Values("paced", "ftdi", "ch340", "pl2303", "jitter"));

// A capture with its clock: each reading carries the time its frame's first byte was received,
// in the zone it was received in, wherever and whenever it is decoded; both rules agree.
TEST(TimedClock, EachReadingCarriesTheTimeItWasReceived) {
    QTemporaryDir dir;
    const QString name = dir.filePath("clocked.cap");
    const QByteArray kkk = orvek::samples::kkkFrame().toLatin1();
    const QByteArray tech = orvek::samples::techFrame().toLatin1();
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "# orvek capture 2 2026-12-16T11:30:05.123Z +03:00 Europe/Moscow\n"
            "0 open COM1 /dev/ttyUSB0\n"
            "100000 rx " +
            kkk.left(40).toHex() +
            "\n"
            "105000 rx " +
            kkk.mid(40).toHex() +
            "\n"
            "160000 chunk " +
            QByteArray::number(kkk.size()) +
            "\n"
            "600999 rx " +
            tech.toHex() +
            "\n"
            "651000 chunk " +
            QByteArray::number(tech.size()) + "\n");
    }
    for (const QStringList& rule : {QStringList{}, QStringList{"--rule", "recorded"}}) {
        const ProgramRun r = run(kDecode, QStringList{"--timed"} + rule + QStringList{name},
                                 QStringLiteral("America/New_York"));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.lines.size(), 2);
        EXPECT_EQ(r.lines[0]["PcTime"], "2026-12-16T14:30:05.223+03:00");
        EXPECT_EQ(r.lines[1]["PcTime"], "2026-12-16T14:30:05.723+03:00");
    }
}

// A capture without a clock keeps its old replay, and says so: its readings carry the time of
// the decode.
TEST(TimedClock, AVersionOneCaptureIsSaidToHaveNoClock) {
    QTemporaryDir dir;
    const QString name = dir.filePath("v1.cap");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(orvek::kCaptureHeader) + "0 rx " +
                orvek::samples::kkkFrame().toLatin1().toHex() + "\n");
    }
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const ProgramRun r = run(kDecode, {"--timed", name});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "orvek-decode: " + name +
                         ": a version 1 capture has no clock; its readings carry the time of "
                         "this decode\n");
    ASSERT_EQ(r.lines.size(), 1);
    const QDateTime at = QDateTime::fromString(r.lines[0]["PcTime"].toString(), Qt::ISODateWithMs);
    EXPECT_GE(at, before) << r.lines[0]["PcTime"].toString().toStdString();
}

// From a pipe that stays open, each message decodes as it comes, not at the end of the input.
TEST(LiveDecode, APipeIsDecodedAsItsBytesCome) {
    QProcess p;
    p.start(kDecode, {"-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write("12:30:45 ok\r\n");
    p.waitForBytesWritten();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.canReadLine(); }, 20000));
    EXPECT_EQ(QJsonDocument::fromJson(p.readLine()).object()["fields"].toObject()["DeviceTime"],
              "12:30:45 ");
    EXPECT_EQ(p.state(), QProcess::Running);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
}

// A FIFO that nobody writes to would hold either program at its start, with no window and no
// word; it is refused at once, with the reason.
TEST(CaptureFiles, AFifoIsRefusedByBothProgramsAtTheStart) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.cap");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ProgramRun d = run(kDecode, {"--timed", fifo});
    EXPECT_EQ(d.exitCode, 2);
    EXPECT_TRUE(d.err.endsWith("orvek-decode: cannot read " + fifo + ": not a regular file\n"))
        << d.err.toStdString();
    EXPECT_TRUE(d.lines.isEmpty());
    const ProgramRun v = run(kViewer, {"--replay", fifo});
    EXPECT_EQ(v.exitCode, 2);
    EXPECT_TRUE(v.err.endsWith("orvek: cannot replay " + fifo + ": not a regular file\n"))
        << v.err.toStdString();
}

struct BadCapture {
    const char* name;
    QByteArray file;
    QStringList decodeArgs;  // before the file
    int status;              // 2, or 0 when it only warns
    const char* says;        // on stderr, after the file's name
    int decodes;             // JSON lines printed before the end
    bool viewerToo;          // orvek --replay refuses it the same way
};
using orvek::testing::PrintTo;  // a table's row prints as its name

const QByteArray kStatus = "0 rx 31323a33303a3435206f6b0d0a\n";  // "12:30:45 ok\r\n"

class BadCaptures : public ::testing::TestWithParam<BadCapture> {
  protected:
    QTemporaryDir dir;
};

TEST_P(BadCaptures, AreRefusedWithTheLineOrSkippedWithAWarning) {
    const BadCapture& b = GetParam();
    const QString name = dir.filePath("bad.cap");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.file);
    }
    const ProgramRun r = run(kDecode, b.decodeArgs + QStringList{name});
    EXPECT_EQ(r.exitCode, b.status);
    EXPECT_TRUE(r.err.contains(name + ": " + b.says)) << r.err.toStdString();
    EXPECT_EQ(r.lines.size(), b.decodes);
    if (!b.viewerToo) return;
    // Before any window: the offscreen platform would otherwise let it run.
    const ProgramRun v = run(kViewer, {"--replay", name});
    EXPECT_EQ(v.exitCode, 2);
    EXPECT_TRUE(v.err.endsWith("orvek: cannot replay " + name + ": " + b.says + "\n"))
        << v.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadCaptures,
    ::testing::Values(
        BadCapture{"NotACapture",
                   "12:30:45 ok\r\n",
                   {"--timed"},
                   2,
                   "line 1: not an orvek capture (expected '# orvek capture 2 <UTC time> "
                   "<offset>' or '# orvek capture 1')",
                   0,
                   true},
        // What came before the bad line is decoded already.
        BadCapture{"BadHex",
                   QByteArray(orvek::kCaptureHeader) + kStatus + "70000 rx 61\n80000 rx 3g\n",
                   {"--timed"},
                   2,
                   "line 4: bad hex in 'rx'",
                   1,
                   true},
        BadCapture{"TimeGoingBack",
                   QByteArray(orvek::kCaptureHeader) + "5000 rx 61\n4000 rx 62\n",
                   {"--timed"},
                   2,
                   "line 3: time 4000 is before 5000",
                   0,
                   true},
        BadCapture{"ChunkLargerThanReceived",
                   QByteArray(orvek::kCaptureHeader) + kStatus + "50000 chunk 13\n" +
                       "60000 rx 61\n70000 chunk 2\n",
                   {"--timed", "--rule", "recorded"},
                   2,
                   "line 5: 'chunk 2' is larger than the 1 bytes received and not yet read",
                   1,
                   false},
        BadCapture{"ClockWithoutItsOffset",
                   "# orvek capture 2 2026-12-16T11:30:05.123Z\n" + kStatus,
                   {"--timed"},
                   2,
                   "line 1: bad start time '2026-12-16T11:30:05.123Z' in the header (expected "
                   "a UTC time and offset such as '2026-12-16T11:30:05.123Z +03:00')",
                   0,
                   true},
        BadCapture{"HeaderCutShort",
                   "# orvek capture 2 2026-12-16T1",
                   {"--timed"},
                   0,
                   "line 1: cut short, skipped",
                   0,
                   false},
        // What a crash leaves: the rest replays.
        BadCapture{"CutLastLine",
                   QByteArray(orvek::kCaptureHeader) + kStatus + "700000 rx 31323a33",
                   {"--timed"},
                   0,
                   "line 3: cut short, skipped",
                   1,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
