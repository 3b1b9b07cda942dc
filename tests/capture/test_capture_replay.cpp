// A capture's received bytes back as chunks: gathered again by the rule in simulated time, or as
// the capture's own chunk lines recorded them.

#include <gtest/gtest.h>

#include <QBuffer>
#include <string>

#include "capture/CaptureReplay.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

using Chunks = CaptureReplay::Chunks;

struct Row {
    const char* name;
    Chunks chunks;
    QByteArray capture;  // after the header
    QStringList steps;   // "open", or a chunk's bytes
    QString error;
};
using orvek::testing::PrintTo;  // a table's row prints as its name

struct Replayed {
    QStringList steps;
    QList<qint64> firstUs;  // each chunk's
    QString error;
    QStringList warnings;
};

Replayed replay(Chunks chunks, const QByteArray& body) {
    QBuffer file;
    file.setData(kCaptureHeader + body);
    file.open(QIODevice::ReadOnly);
    CaptureReplay r(file, chunks);
    Replayed out;
    CaptureReplay::Step step;
    while (r.next(step)) {
        const bool opened = step.kind == CaptureReplay::Step::Kind::Opened;
        out.steps << (opened ? QStringLiteral("open") : QString::fromLatin1(step.bytes));
        if (!opened) out.firstUs << step.firstUs;
    }
    out.error = r.error();
    out.warnings = r.warnings();
    return out;
}

// "kk" "k:" "x" in hex, and a status line's two halves.
const QByteArray kSession =
    "0 open COM3 /dev/ttyUSB0\n"
    "1000 rx 6b6b\n"
    "17000 rx 6b3a\n"  // 16 ms later: the same message
    "60000 chunk 4\n"  // the window read both pieces together
    "60010 dtr 0\n"
    "60020 tx 62\n"
    "60030 dtr 1\n"
    "500000 rx 78\n"  // the next message, long after
    "550000 chunk 1\n"
    "900000 rx 31323a33\n"  // read by nobody: the port closed first
    "900100 close\n";

class Replay : public ::testing::TestWithParam<Row> {};

TEST_P(Replay, GivesTheChunksTheHandlerReadOrWouldRead) {
    const Row& row = GetParam();
    const Replayed r = replay(row.chunks, row.capture);
    EXPECT_EQ(r.steps, row.steps);
    EXPECT_EQ(r.error, row.error);
    EXPECT_TRUE(r.warnings.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Replay,
    ::testing::Values(
        Row{"RecordedTakesTheChunkLinesAndDropsWhatWasNeverRead",
            Chunks::Recorded,
            kSession,
            {"open", "kkk:", "x"},
            ""},
        // The close ends the capture of that connection: what it received is read then.
        Row{"GatheredRebuildsTheChunksFromTheTimes",
            Chunks::Gathered,
            kSession,
            {"open", "kkk:", "x", "12:3"},
            ""},
        Row{"GatheredSplitsAtAGapAboveTheQuietTime",
            Chunks::Gathered,
            "10 rx 61\n70000 rx 62\n",
            {"a", "b"},
            ""},
        // Two connections: a frame the first left unfinished must not go on in the second.
        Row{"EachOpenIsANewConnection",
            Chunks::Recorded,
            "0 open COM1 /dev/a\n5 rx 61\n6 chunk 1\n7 rx 62\n8 close\n9 open COM1 /dev/a\n"
            "10 rx 63\n11 chunk 1\n",
            {"open", "a", "open", "c"},
            ""},
        Row{"AChunkLargerThanTheBytesReceivedIsAnErrorAtItsLine",
            Chunks::Recorded,
            "0 open COM1 /dev/a\n5 rx 6162\n6 chunk 1\n7 chunk 2\n",
            {"open", "a"},
            "line 5: 'chunk 2' is larger than the 1 bytes received and not yet read"},
        Row{"ABadLineEndsTheReplayWithItsLine",
            Chunks::Gathered,
            "0 rx 61\n1 rx 6x\n",
            {},
            "line 3: bad hex in 'rx'"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a crash leaves: everything before the cut line plays, with a warning.
TEST(CaptureReplay, ACutLastLineIsSkippedWithAWarning) {
    const Replayed r = replay(Chunks::Gathered, "10 rx 6162\n70000 rx 63");
    EXPECT_EQ(r.steps, QStringList{"ab"});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.warnings, QStringList{"line 3: cut short, skipped"});
}

// A chunk's readings are timed by its first byte: the rx piece that brought it, also when the
// chunk before it took only the front of that piece.
TEST(CaptureReplay, EachChunkCarriesTheTimeItsFirstByteCame) {
    struct Case {
        const char* name;
        Chunks chunks;
        QByteArray capture;
        QList<qint64> firstUs;
    };
    const QList<Case> cases{
        {"recorded chunks", Chunks::Recorded, kSession, {1000, 500000}},
        {"gathered chunks, the last read at the close",
         Chunks::Gathered,
         kSession,
         {1000, 500000, 900000}},
        {"a chunk line that takes half a piece",
         Chunks::Recorded,
         "10 rx 616263\n20 chunk 1\n30 rx 64\n40 chunk 3\n",
         {10, 10}},
        {"a new connection forgets what the last left unread",
         Chunks::Recorded,
         "10 rx 6162\n20 chunk 1\n30 open COM1 /dev/a\n40 rx 63\n50 chunk 1\n",
         {10, 40}},
    };
    for (const Case& c : cases) {
        const Replayed r = replay(c.chunks, c.capture);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.firstUs, c.firstUs) << c.name;
    }
    // A burst longer than a chunk: the rest of the piece starts the next chunk, at its time.
    const QByteArray piece(kMaxChunkBytes + 10, 'x');
    const Replayed big = replay(Chunks::Gathered, "5 rx " + piece.toHex() + "\n9 rx 79\n");
    EXPECT_EQ(big.firstUs, (QList<qint64>{5, 5}));
}

// However long the burst, a gathered chunk stays within its bound and no byte is lost.
TEST(CaptureReplay, AGatheredChunkNeverExceedsItsBound) {
    const QByteArray piece(100 * 1024, 'x');
    const Replayed r =
        replay(Chunks::Gathered, "0 rx " + piece.toHex() + "\n1 rx " + piece.toHex() + "\n");
    qsizetype total = 0;
    for (const QString& c : r.steps) {
        EXPECT_LE(c.size(), kMaxChunkBytes);
        total += c.size();
    }
    EXPECT_EQ(total, 2 * piece.size());
}

}  // namespace
}  // namespace orvek
