// Offline captures: the instrument's frames on their schedule, through an adapter model, into a
// capture file that the capture reader gives back byte for byte. And orvek-sim's command line for
// them, run as a program.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "capture/Capture.h"
#include "sim/SimOffline.h"
#include "sim/SimWriter.h"
#include "tests/sim/OrvekSimRun.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using namespace orvek::sim;

namespace {

constexpr qint64 kMs = 1'000'000;

struct ReadBack {
    QList<CaptureEvent> events;
    QString error;
    QStringList warnings;
};

ReadBack readCapture(const QString& name) {
    ReadBack r;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        r.error = "cannot open " + name;
        return r;
    }
    CaptureReader reader(f);
    CaptureEvent e;
    while (reader.next(e)) r.events << e;
    r.error = reader.error();
    r.warnings = reader.warnings();
    return r;
}

// A KkkFrame without its first line, the time, which changes from frame to frame anyway.
QByteArray withoutTime(QByteArray frame) {
    return frame.remove(0, frame.indexOf('\n'));
}

}  // namespace

TEST(SimOffline, ACaptureReadsBackAsExactlyTheBytesAndTimesOfThePiecesSent) {
    QTemporaryDir dir;
    const QString name = dir.filePath("sim.cap");
    OfflineOptions o;
    o.frames = 5;
    o.adapter = AdapterModel::Ftdi;
    o.seed = 4;
    OfflineSummary summary;
    QString error;
    ASSERT_TRUE(writeOfflineCapture(name, o, CaptureWriter::Existing::Refuse, &summary, &error))
        << error.toStdString();

    QList<CaptureEvent> expected{CaptureEvent::open(0, "COM1", "simulated instrument")};
    for (const OfflineMessage& m : offlineMessages(o))
        for (const AdapterPiece& p : m.pieces)
            expected << CaptureEvent::rx(p.availableNs / 1000, p.bytes);
    expected << CaptureEvent::close(expected.last().us);

    const ReadBack r = readCapture(name);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.isEmpty());
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(summary.kkkFrames, 3);
    EXPECT_EQ(summary.techFrames, 2);
    EXPECT_EQ(summary.pieces, expected.size() - 2);
}

TEST(SimOffline, FramesAlternateOnTheInstrumentsScheduleWithFreshValues) {
    OfflineOptions o;
    o.frames = 6;
    o.rate = 2;
    const QList<OfflineMessage> sent = offlineMessages(o);
    ASSERT_EQ(sent.size(), 6);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const OfflineMessage& m = sent[i];
        EXPECT_EQ(m.kind, i % 2 ? FrameKind::Tech : FrameKind::Kkk);
        EXPECT_TRUE(m.bytes.endsWith(i % 2 ? "techend" : "kkkend\r\n")) << m.bytes.toStdString();
        // Two a second of each kind: one message every quarter second, and the line is free.
        EXPECT_EQ(m.madeNs, i * 250 * kMs);
        EXPECT_EQ(m.startNs, m.madeNs);
    }
    EXPECT_NE(withoutTime(sent[0].bytes), withoutTime(sent[2].bytes));
    EXPECT_NE(withoutTime(sent[2].bytes), withoutTime(sent[4].bytes));
}

TEST(SimOffline, FasterThanTheLineCarriesFramesGoBackToBack) {
    OfflineOptions o;
    o.frames = 8;
    o.rate = 1000;
    const QList<OfflineMessage> sent = offlineMessages(o);
    for (qsizetype i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].startNs,
                  sent[i - 1].startNs + SimWriter::lineNanoseconds(sent[i - 1].bytes.size()));
}

TEST(SimOffline, TheAdapterShapesThePiecesButNotWhatTheInstrumentSays) {
    OfflineOptions o;
    o.frames = 4;
    o.seed = 9;
    o.noise = 0.5;
    const QList<OfflineMessage> paced = offlineMessages(o);
    o.adapter = AdapterModel::Ch340;
    const QList<OfflineMessage> ch340 = offlineMessages(o);
    const QList<OfflineMessage> again = offlineMessages(o);
    for (qsizetype i = 0; i < paced.size(); ++i) {
        EXPECT_EQ(paced[i].bytes, ch340[i].bytes);
        EXPECT_EQ(ch340[i].pieces, again[i].pieces);
        EXPECT_EQ(ch340[i].pieces.first().bytes.size(), kCh340Packet);
    }
}

// --- the command line

using orvek::testing::orvekSim;
using ToolRun = orvek::testing::SimRun;

TEST(OrvekSim, HelpNamesEveryAdapterModelWithItsLine) {
    const ToolRun r = orvekSim({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The help wraps its lines to the terminal: a model's line may go on in the next one.
    const QString words = r.out.simplified();
    for (AdapterModel m : adapterModels())
        EXPECT_TRUE(words.contains(adapterModelName(m) + ' ' + adapterModelSummary(m) + ' '))
            << adapterModelName(m).toStdString();
}

TEST(OrvekSim, CaptureWritesTheFramesAskedForAndRefusesToReplaceAFile) {
    QTemporaryDir dir;
    const QString name = dir.filePath("cli.cap");
    const QStringList args{"--capture", name,     "--frames", "3",
                           "--adapter", "pl2303", "--seed",   "2"};
    const ToolRun r = orvekSim(args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("3 frames (2 KkkFrames, 1 TechFrames)")) << r.out.toStdString();

    const ReadBack back = readCapture(name);
    EXPECT_EQ(back.error, "");
    QByteArray bytes;
    for (const CaptureEvent& e : back.events) bytes += e.bytes;
    OfflineOptions o;
    o.frames = 3;
    o.adapter = AdapterModel::Pl2303;
    o.seed = 2;
    QByteArray sent;
    for (const OfflineMessage& m : offlineMessages(o)) sent += m.bytes;
    EXPECT_EQ(bytes, sent);

    const ToolRun again = orvekSim(args);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("already exists")) << again.err.toStdString();
    EXPECT_EQ(orvekSim(args + QStringList{"--replace"}).exitCode, 0);
}

// The truth goes beside the capture, a JSON line per frame in the order sent, and is never
// written over unless asked.
TEST(OrvekSim, TruthHasALinePerFrameAndRefusesToReplaceAFile) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("t.cap");
    const QString truth = dir.filePath("t.truth");
    const QStringList args{"--capture", capture,   "--frames", "5",       "--seed",
                           "3",         "--truth", truth,      "--noise", "0.5"};
    const ToolRun r = orvekSim(args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(truth);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 6);  // five lines, each ended by LF
    EXPECT_EQ(lines.last(), "");
    for (int n = 0; n < 5; ++n) {
        EXPECT_TRUE(lines[n].startsWith(QStringLiteral("{\"event\":\"%1\",\"fields\":{")
                                            .arg(n % 2 ? "tech" : "kkk")
                                            .toLatin1()))
            << lines[n].toStdString();
        EXPECT_TRUE(lines[n].contains(QStringLiteral("\"frame\":%1,").arg(n + 1).toLatin1()));
    }

    QFile::remove(capture);
    const ToolRun again = orvekSim(args);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("already exists")) << again.err.toStdString();
    EXPECT_FALSE(QFile::exists(capture));  // nothing is written when the truth cannot be
    EXPECT_EQ(orvekSim(args + QStringList{"--replace"}).exitCode, 0);
}

TEST(OrvekSim, OptionsThatDoNotGoTogetherAreRefused) {
    struct Row {
        QStringList args;
        QString says;
    };
    const QList<Row> rows{
        {{"--adapter", "ftdi", "--write", "torn"}, "does not go with --write torn"},
        {{"--adapter", "usb"}, "--adapter wants one of paced, ftdi, ch340, pl2303, jitter"},
        {{"--capture", "x.cap"}, "--capture needs --frames N"},
        {{"--frames", "3"}, "--frames goes with --capture"},
        {{"--capture", "x.cap", "--frames", "0"}, "--frames wants a whole number of 1 or more"},
        {{"--capture", "x.cap", "--frames", "3", "--write", "whole"}, "use --adapter"},
        {{"--capture", "x.cap", "--frames", "3", "--log"}, "--log has no use with --capture"},
        {{"--capture", "x.cap", "--frames", "3", "--link", "x.link"},
         "--link has no use with --capture"},
        {{"--number", "00 12"}, "--number wants 1 to 16 letters and digits"},
        {{"--away", "-5"}, "--away wants milliseconds"},
        {{"--capture", "x.cap", "--frames", "3", "--truth", "./x.cap"},
         "--truth needs a file of its own"},
    };
    for (const Row& row : rows) {
        const ToolRun r = orvekSim(row.args);
        EXPECT_EQ(r.exitCode, 2) << row.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(row.says)) << r.err.toStdString();
    }
}
