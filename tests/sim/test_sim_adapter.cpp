// USB-serial adapter models: how the line's bytes reach the PC. The viewer looks for its markers
// in each read on its own, so the sizes and times of the pieces are what these tests pin down.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>

#include "sim/SimAdapter.h"
#include "sim/SimWriter.h"
#include "tests/support/QtPrinters.h"

using namespace orvek::sim;

namespace {

// Feeds messages with known line timing to the serial-adapter models and checks how each model
// cuts them into pieces and when each piece becomes available. sendMany() pushes random traffic
// through one adapter, and crossed() gives the earliest moment a byte could be handed over, so a
// piece's lateness is the difference between the two. kModels holds the limits shared by the
// sweeping tests and the live-writer test, while a separate table pins exact pieces for a few
// known messages. Times are computed nanoseconds, except in the last test, which runs the event
// loop.
constexpr qint64 kMs = 1'000'000;

// The moment the byte at a zero-based index has fully crossed a line that began sending at
// startNs. The + 1 turns the index into a count: index 0 needs one byte time, index 61 needs 62.
// This holds only for a message sent without gaps on a free line.
qint64 crossed(qint64 startNs, qsizetype index) {
    return startNs + SimWriter::lineNanoseconds(index + 1);
}

// startNs stays beside the pieces because lateness is judged by recomputing, from the message's
// own start, when each byte crossed.
struct Sent {
    QByteArray message;
    qint64 startNs;
    QList<AdapterPiece> pieces;
};

// Messages of 1..600 random bytes, each starting once the line is free: some right away, some
// after a few milliseconds (inside the adapters' delays), some after seconds of quiet.
QList<Sent> sendMany(AdapterModel model, quint32 seed, int count = 400) {
    // Contents and gaps come from a generator the adapter never sees, so one seed gives the same
    // messages and start times whatever the model.
    QRandomGenerator pick(seed);
    // One adapter serves the whole run, so what it holds back or counts carries over from message
    // to message.
    SimAdapter adapter(model, seed);
    QList<Sent> out;
    qint64 lineFree = 0;
    for (int k = 0; k < count; ++k) {
        QByteArray m(1 + pick.bounded(600), Qt::Uninitialized);
        for (char& c : m) c = static_cast<char>(pick.bounded(256));
        const int gapKind = pick.bounded(3);
        const qint64 gap = gapKind == 0   ? 0
                           : gapKind == 1 ? pick.bounded(20 * kMs)
                                          : pick.bounded(2000 * kMs);
        // With a gap of 0 the message starts the instant the previous one's last byte has crossed.
        // An earlier start would overlap two messages on the line and make crossed() wrong.
        const qint64 start = lineFree + gap;
        lineFree = start + SimWriter::lineNanoseconds(m.size());
        out.append({m, start, adapter.pieces(m, start)});
    }
    return out;
}

struct ModelLimits {
    AdapterModel model;
    int maxPiece;
    qint64 maxLateNs;     // after the piece's last byte has crossed the line
    int fixedPacket = 0;  // every piece but a message's last has exactly this size
};

// Ftdi has no fixedPacket because a latency tick can send a partly filled packet in the middle of
// a message. Paced allows no lateness at all.
const QList<ModelLimits> kModels{
    {AdapterModel::Paced, 64, 0},
    {AdapterModel::Ftdi, kFtdiPacket, kFtdiLatencyNs},
    {AdapterModel::Ch340, kCh340Packet, kCh340ShortDelayNs, kCh340Packet},
    {AdapterModel::Pl2303, kPl2303Packet, kPl2303ShortDelayNs, kPl2303Packet},
    {AdapterModel::Jitter, kJitterMaxPiece, kJitterMaxDelayNs},
};

}  // namespace

TEST(SimAdapter, EveryModelHandsOverEachMessageWholeInOrderWithinItsDelay) {
    for (const ModelLimits& row : kModels) {
        SCOPED_TRACE(adapterModelName(row.model).toStdString());
        qint64 previous = 0;
        qint64 latest = 0;
        for (const Sent& s : sendMany(row.model, 7)) {
            QByteArray joined;
            for (qsizetype i = 0; i < s.pieces.size(); ++i) {
                const AdapterPiece& p = s.pieces[i];
                ASSERT_GE(p.bytes.size(), 1);
                ASSERT_LE(p.bytes.size(), row.maxPiece);
                if (row.fixedPacket && i + 1 < s.pieces.size()) {
                    ASSERT_EQ(p.bytes.size(), row.fixedPacket);
                }
                joined += p.bytes;
                // joined already includes this piece, so size() - 1 is the message index of the
                // piece's last byte.
                const qint64 late = p.availableNs - crossed(s.startNs, joined.size() - 1);
                ASSERT_GE(late, 0) << "a byte reached the PC before it crossed the line";
                ASSERT_LE(late, row.maxLateNs);
                // previous is not reset between messages, so a held-back last piece must also not
                // be overtaken by the next message's first one.
                ASSERT_GE(p.availableNs, previous) << "a piece overtook the one before it";
                previous = p.availableNs;
                latest = std::max(latest, late);
            }
            ASSERT_EQ(joined, s.message);
        }
        // The delays are there, not only allowed: every model but paced uses them.
        if (row.maxLateNs > 0) {
            EXPECT_GT(latest, row.maxLateNs / 2);
        }
    }
}

// Each call builds its own adapter and generator from seed 11, so equal lists mean nothing outside
// the seed influenced the pieces.
TEST(SimAdapter, ASeedGivesTheSamePiecesEveryTime) {
    for (const ModelLimits& row : kModels) {
        const QList<Sent> a = sendMany(row.model, 11, 50), b = sendMany(row.model, 11, 50);
        for (qsizetype k = 0; k < a.size(); ++k)
            ASSERT_EQ(a[k].pieces, b[k].pieces) << adapterModelName(row.model).toStdString();
    }
}

// Two generators with the same seed go separately to the adapter and to the writer. The cuts agree
// only if both draw the same numbers in the same order.
TEST(SimAdapter, PacedIsTheWriterPacedPiecesAtTheTimeTheirLastByteCrosses) {
    // --write paced and --adapter paced are one thing: the same pieces for the same seed.
    QRandomGenerator rng(5), same(5);
    AdapterState state;
    const QByteArray m(500, 'k');
    const QList<AdapterPiece> pieces = adapterPieces(AdapterModel::Paced, m, 3 * kMs, state, rng);
    const QByteArrayList expected = SimWriter::pacedPieces(m, same);
    ASSERT_EQ(pieces.size(), expected.size());
    qsizetype at = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].bytes, expected[i]);
        at += expected[i].size();
        EXPECT_EQ(pieces[i].availableNs, crossed(3 * kMs, at - 1));
    }
}

TEST(SimAdapter, PacketsAndTheirDelaysForKnownMessages) {
    struct Step {
        int bytes;
        qint64 startNs;
    };
    struct Expected {
        int bytes;
        qint64 availableNs;
    };
    struct Row {
        const char* name;
        AdapterModel model;
        QList<Step> messages;  // in order, through one adapter
        QList<Expected> pieces;
    };
    // When the first full ftdi packet leaves and its 16 ms grid restarts. Index 61 is the 62nd
    // byte.
    const qint64 c61 = crossed(0, 61);
    // One millisecond before the grid's tick at 16 ms, so that tick lands inside the first packet.
    // The 100 bytes then split as 11 + 62 + 27, and index 72 is the 73rd byte, where 11 + 62 is
    // reached.
    const qint64 start15 = 15 * kMs;
    const QList<Row> rows{
        {"ftdi: a full packet as its 62nd byte crosses, the rest 16 ms later",
         AdapterModel::Ftdi,
         {{100, 0}},
         {{62, c61}, {38, c61 + kFtdiLatencyNs}}},
        {"ftdi: a short message waits for the next tick of the grid, not 16 ms after itself",
         AdapterModel::Ftdi,
         {{10, 20 * kMs}},
         {{10, 32 * kMs}}},
        {"ftdi: a tick inside the first packet sends what has crossed by then",
         AdapterModel::Ftdi,
         {{100, start15}},
         // 11 bytes cross by 16 ms; the next 62 fill at byte 72; the last 27 wait 16 ms.
         {{11, 16 * kMs}, {62, crossed(start15, 72)}, {27, crossed(start15, 72) + kFtdiLatencyNs}}},
        {"ftdi: the grid restarts at each full packet and carries over to the next message",
         AdapterModel::Ftdi,
         {{62, 0}, {5, 40 * kMs}},
         // ticks at c61 + 16, + 32, + 48 ms: the second message's bytes are in by the third.
         {{62, c61}, {5, c61 + 3 * kFtdiLatencyNs}}},
        {"ch340: 32-byte packets as they fill, the short last one 1 ms after its last byte",
         AdapterModel::Ch340,
         {{70, 0}},
         {{32, crossed(0, 31)}, {32, crossed(0, 63)}, {6, crossed(0, 69) + kCh340ShortDelayNs}}},
        {"pl2303: a 64-byte packet as it fills, the short last one 8 ms after its last byte",
         AdapterModel::Pl2303,
         {{70, 0}},
         {{64, crossed(0, 63)}, {6, crossed(0, 69) + kPl2303ShortDelayNs}}},
        {"pl2303: a message right behind a held-back short packet waits for it",
         AdapterModel::Pl2303,
         {{70, 0}, {64, SimWriter::lineNanoseconds(70)}},
         {{64, crossed(0, 63)},
          {6, crossed(0, 69) + kPl2303ShortDelayNs},
          {64, crossed(0, 69) + kPl2303ShortDelayNs}}},
        {"ch340: a packet that fills exactly is not held back",
         AdapterModel::Ch340,
         {{32, 0}},
         {{32, crossed(0, 31)}}},
    };
    // A fresh adapter per row starts the grid at time 0 again, while a row's own messages share
    // one adapter so that carry-over shows.
    for (const Row& row : rows) {
        SimAdapter adapter(row.model, 1);
        QList<Expected> got;
        for (const Step& s : row.messages)
            for (const AdapterPiece& p : adapter.pieces(QByteArray(s.bytes, 'x'), s.startNs))
                got.append({static_cast<int>(p.bytes.size()), p.availableNs});
        // Stops here on a mismatch, since the loop below indexes both lists by got's size.
        ASSERT_EQ(got.size(), row.pieces.size()) << row.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, row.pieces[i].bytes) << row.name << ", piece " << i;
            EXPECT_EQ(got[i].availableNs, row.pieces[i].availableNs) << row.name << ", piece " << i;
        }
    }
}

TEST(SimAdapter, NamesRoundTrip) {
    for (AdapterModel m : adapterModels()) {
        EXPECT_EQ(adapterModelByName(adapterModelName(m)), m);
        EXPECT_FALSE(adapterModelSummary(m).isEmpty());
    }
    // A name with no match gives nullopt instead of falling back to some model.
    EXPECT_EQ(adapterModelByName("FTDI"), std::nullopt);
}

TEST(SimAdapter, TheLiveWriterDeliversEveryModelsPiecesInOrder) {
    const QByteArrayList messages{QByteArray(150, 'a'), "PIN 1234\r\n", QByteArray(70, 'b')};
    for (const ModelLimits& row : kModels) {
        SCOPED_TRACE(adapterModelName(row.model).toStdString());
        QByteArrayList writes;
        // writes is declared before the writer, so it outlives the callback that refers to it.
        SimWriter w([&](const QByteArray& b) { writes << b; });
        w.setMode(WriteMode::Paced);
        w.setAdapter(row.model);
        QSignalSpy drained(&w, &SimWriter::drained);
        for (const QByteArray& m : messages) w.send(m);
        // Waiting on the spy runs the event loop that the writer needs to deliver. After ten
        // seconds the loop gives up, and the comparison below reports whatever is missing.
        const QDeadlineTimer deadline(10000);
        while (w.pendingBytes() > 0 && !deadline.hasExpired()) drained.wait(1000);
        EXPECT_EQ(writes.join(), messages.join());
        for (const QByteArray& b : writes) EXPECT_LE(b.size(), row.maxPiece);
        if (row.fixedPacket) {
            // The first message has 150 bytes, more than either fixed packet size, so its first
            // piece must be a full packet.
            EXPECT_EQ(writes.first().size(), row.fixedPacket);
        }
    }
}
