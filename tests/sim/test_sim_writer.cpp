// The three ways the instrument's bytes reach the line all deliver the same bytes in order.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>

#include "sim/SimFrames.h"
#include "sim/SimWriter.h"
#include "tests/support/QtPrinters.h"

using namespace orvek::sim;

namespace {

QByteArray frames() {
    NetworkModel m(3);
    const QDateTime t(QDate(2019, 4, 16), QTime(14, 7, 35), Qt::UTC);
    return kkkFrameText(m.next(t, "000123", QLatin1Char('4'), 1)) +
           techFrameText(m.next(t, "000123", QLatin1Char('4'), 1));
}

// Sends the messages and lets the event loop run until the writer has handed over everything.
QByteArrayList deliver(WriteMode mode, const QByteArrayList& messages, QList<int> offsets = {}) {
    QByteArrayList writes;
    SimWriter w([&](const QByteArray& b) { writes << b; });
    w.setMode(mode);
    w.setSeed(17);
    if (!offsets.isEmpty()) w.setTearOffsets(offsets);
    QSignalSpy drained(&w, &SimWriter::drained);
    for (const QByteArray& m : messages) w.send(m);
    const QDeadlineTimer deadline(10000);
    while (w.pendingBytes() > 0 && !deadline.hasExpired()) drained.wait(1000);
    EXPECT_EQ(w.pendingBytes(), 0);
    return writes;
}

}  // namespace

TEST(SimWriter, PacedPiecesAreSmallAndJoinToTheMessage) {
    QRandomGenerator rng(5);
    const QByteArray f = frames();
    for (int n = 0; n < 50; ++n) {
        const QByteArrayList pieces = SimWriter::pacedPieces(f, rng);
        EXPECT_EQ(pieces.join(), f);
        for (const QByteArray& p : pieces) {
            EXPECT_GE(p.size(), 1);
            EXPECT_LE(p.size(), SimWriter::kMaxPiece);
        }
    }
}

TEST(SimWriter, TornPiecesAreCutExactlyAtTheOffsetsThatLieInside) {
    struct Case {
        const char* name;
        QList<int> offsets;
        QByteArrayList pieces;
    };
    const QByteArray m("0123456789");
    for (const Case& c : {Case{"two cuts", {3, 7}, {"012", "3456", "789"}},
                          Case{"unsorted and repeated", {7, 3, 7}, {"012", "3456", "789"}},
                          Case{"outside the message", {0, 10, 25}, {"0123456789"}},
                          Case{"no offsets", {}, {"0123456789"}},
                          Case{"every byte",
                               {1, 2, 3, 4, 5, 6, 7, 8, 9},
                               {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}}})
        EXPECT_EQ(SimWriter::tornPieces(m, c.offsets), c.pieces) << c.name;
}

TEST(SimWriter, EveryModeDeliversTheSameBytesInOrder) {
    const QByteArray f = frames();
    const QByteArrayList messages{f.left(200), "PIN 1234\r\n", f.mid(200)};
    for (WriteMode mode : {WriteMode::Whole, WriteMode::Paced, WriteMode::Torn}) {
        const QByteArrayList writes = deliver(mode, messages);
        EXPECT_EQ(writes.join(), messages.join()) << writeModeName(mode).toStdString();
        if (mode == WriteMode::Whole) {
            EXPECT_EQ(writes, messages);
        }
        if (mode == WriteMode::Paced) {
            for (const QByteArray& w : writes) EXPECT_LE(w.size(), SimWriter::kMaxPiece);
        }
    }
}

TEST(SimWriter, TornWritesAreThePiecesOfEachMessage) {
    const QByteArray a = frames().left(100), b = frames().mid(100, 30);
    const QByteArrayList writes = deliver(WriteMode::Torn, {a, b}, {10, 50});
    EXPECT_EQ(writes,
              (QByteArrayList{a.left(10), a.mid(10, 40), a.mid(50), b.left(10), b.mid(10)}));
}

TEST(SimWriter, LineTimeIsTenBitsPerByteAt115200Baud) {
    EXPECT_EQ(SimWriter::lineNanoseconds(11520), 1'000'000'000LL);
}
