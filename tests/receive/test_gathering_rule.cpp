// The gathering rule: when the bytes waiting are read as one chunk, from the times their pieces
// came. Markers are looked for in each chunk on its own, so a rule that cuts a message loses it.

#include <gtest/gtest.h>

#include <QList>
#include <string>

#include "receive/GatheringRule.h"
#include "sim/SimOffline.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

constexpr qint64 kMs = 1000;

struct Piece {
    qint64 us;
    QByteArray bytes;
};

struct Row {
    const char* name;
    GatheringRule rule;
    QList<Piece> pieces;
    QByteArrayList chunks;  // what the handler reads, in order
    qsizetype maxBytes = 1 << 20;
};
using orvek::testing::PrintTo;  // a table's row prints as its name

QByteArrayList gather(const Row& r) {
    QByteArrayList out;
    ChunkGatherer g(r.rule, r.maxBytes, [&out](const QByteArray& c, bool) { out << c; });
    for (const Piece& p : r.pieces) g.received(p.us, p.bytes);
    g.flush();  // the input ends
    return out;
}

// Pieces every 10 ms for half a second and nothing between: a stream that never pauses.
QList<Piece> stream() {
    QList<Piece> out;
    for (int k = 0; k < 50; ++k) out.append({k * 10 * kMs, QByteArray(1, char('a' + k % 26))});
    return out;
}
QByteArray streamText(int from, int to) {
    QByteArray out;
    for (int k = from; k < to; ++k) out += char('a' + k % 26);
    return out;
}

const GatheringRule kQuiet = GatheringRule::quietLine();
const GatheringRule kOld = GatheringRule::afterFirstPiece(10 * kMs);

class Gathering : public ::testing::TestWithParam<Row> {};

TEST_P(Gathering, ReadsTheChunksTheHandlerWould) {
    EXPECT_EQ(gather(GetParam()), GetParam().chunks);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Gathering,
    ::testing::Values(
        // An FTDI adapter's packets: 62 bytes each 5.4 ms, the short last one at its 16 ms
        // latency tick; a loaded PC makes that 31 ms.
        Row{"MessageInPiecesWithGapsBelowTheQuietTimeIsOneChunk",
            kQuiet,
            {{0, "12:30:45\r\nkk"}, {5400, "k\r\n229.5\r\nkkk"}, {36400, "end\r\n"}},
            {"12:30:45\r\nkkk\r\n229.5\r\nkkkend\r\n"}},
        Row{"AGapAboveTheQuietTimeSplits",
            kQuiet,
            {{0, "12:30:45 ok\r\n"}, {60 * kMs, "12:30:46 ok\r\n"}},
            {"12:30:45 ok\r\n", "12:30:46 ok\r\n"}},
        // Due exactly when the next piece comes: the read is first.
        Row{"APieceExactlyAtTheQuietTimeStartsTheNextChunk",
            kQuiet,
            {{0, "a"}, {GatheringRule::kQuietUs, "b"}},
            {"a", "b"}},
        Row{"AContinuousStreamIsCutAtTheCap",
            kQuiet,
            stream(),
            {streamText(0, 20), streamText(20, 40), streamText(40, 50)}},
        Row{"ALongBurstIsCutAtTheByteBound",
            kQuiet,
            {{0, "abcde"}, {kMs, "fghij"}, {2 * kMs, "k"}},
            {"abcd", "efgh", "ijk"},
            4},
        // The rule the handler had: 10 ms after the first piece, so a marker that straddles that
        // moment is cut ("kkk|end").
        Row{"OldRuleReadsAFixedWaitAfterTheFirstPiece",
            kOld,
            {{0, "12:30:45\r\nkkk\r\n229.5\r\nkkk"}, {8 * kMs, "e"}, {12 * kMs, "nd\r\n"}},
            {"12:30:45\r\nkkk\r\n229.5\r\nkkke", "nd\r\n"}},
        Row{"ReadAtOnceTakesEachPieceAsItComes",
            GatheringRule::readAtOnce(),
            {{0, "kk"}, {0, "k"}, {kMs, ":"}},
            {"kk", "k", ":"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GatheringRule, TheDeadlineIsTheQuietTimeAfterTheLastPieceOrTheCapAfterTheFirst) {
    GatheringRule rule(50 * kMs, 200 * kMs);
    EXPECT_FALSE(rule.gathering());
    rule.arrived(1000 * kMs);
    EXPECT_EQ(rule.deadline(), 1050 * kMs);
    rule.arrived(1040 * kMs);
    EXPECT_EQ(rule.deadline(), 1090 * kMs);
    EXPECT_FALSE(rule.due(1089 * kMs));
    EXPECT_TRUE(rule.due(1090 * kMs));
    rule.arrived(1180 * kMs);
    EXPECT_EQ(rule.deadline(), 1200 * kMs);  // the cap
    rule.read();
    EXPECT_FALSE(rule.gathering());
    EXPECT_FALSE(rule.due(5000 * kMs));
    rule.arrived(5000 * kMs);  // a new burst counts from its own first piece
    EXPECT_EQ(rule.deadline(), 5050 * kMs);
}

// Every adapter model's messages, at the instrument's pace, through the rule: each message is
// read whole, as one chunk of its own. The old rule cuts them.
TEST(GatheringRule, TheQuietLineReadsEveryMessageOfEveryAdapterModelWhole) {
    for (const sim::AdapterModel model : sim::adapterModels()) {
        SCOPED_TRACE(sim::adapterModelName(model).toStdString());
        sim::OfflineOptions o;
        o.frames = 200;
        o.adapter = model;
        o.seed = 11;
        QByteArrayList sent;
        QByteArrayList quiet, old;
        ChunkGatherer q(kQuiet, 1 << 20, [&](const QByteArray& c, bool) { quiet << c; });
        ChunkGatherer f(kOld, 1 << 20, [&](const QByteArray& c, bool) { old << c; });
        for (const sim::OfflineMessage& m : sim::offlineMessages(o)) {
            sent << m.bytes;
            for (const sim::AdapterPiece& p : m.pieces) {
                q.received(p.availableNs / 1000, p.bytes);
                f.received(p.availableNs / 1000, p.bytes);
            }
        }
        q.flush();
        f.flush();
        EXPECT_EQ(quiet, sent);
        // A message takes 23 ms on the line: 10 ms after its first piece is always inside it.
        EXPECT_EQ(old.join(), sent.join());
        EXPECT_GT(old.size(), sent.size());
    }
}

}  // namespace
}  // namespace orvek

namespace orvek {
namespace {

// A chunk is busy when it was read while pieces still came: at the cap of a stream that never
// pauses, or at the largest chunk. One read after the line went quiet, or at the end, is not.
TEST(Gathering, TellsWhichChunksWereCutShortWhileTheLineWasBusy) {
    struct Read {
        QByteArray bytes;
        bool busy;
    };
    const auto reads = [](const GatheringRule& rule, qsizetype maxBytes, const QList<Piece>& in) {
        QList<Read> out;
        ChunkGatherer g(rule, maxBytes, [&out](const QByteArray& c, bool busy) {
            out.append({c, busy});
        });
        for (const Piece& p : in) g.received(p.us, p.bytes);
        g.advance(in.last().us + 1000 * kMs);
        return out;
    };
    // The stream runs for half a second: the cap cuts it twice while it goes on; the rest is read
    // once it has gone quiet.
    const QList<Read> capped = reads(kQuiet, 1 << 20, stream());
    ASSERT_EQ(capped.size(), 3);
    EXPECT_TRUE(capped[0].busy);
    EXPECT_TRUE(capped[1].busy);
    EXPECT_FALSE(capped[2].busy);
    // Messages with pauses between them are each read after the pause, never busy.
    const QList<Read> paced =
        reads(kQuiet, 1 << 20, {{0, "ab"}, {5 * kMs, "cd"}, {300 * kMs, "ef"}, {305 * kMs, "g"}});
    ASSERT_EQ(paced.size(), 2);
    EXPECT_FALSE(paced[0].busy);
    EXPECT_FALSE(paced[1].busy);
    // A burst longer than a chunk: the full chunks are busy, the rest is read when it goes quiet.
    const QList<Read> split = reads(kQuiet, 4, {{0, "abcdefghij"}});
    ASSERT_EQ(split.size(), 3);
    EXPECT_TRUE(split[0].busy);
    EXPECT_TRUE(split[1].busy);
    EXPECT_FALSE(split[2].busy);
    // The earlier rule has no quiet time: it never tells of a busy line.
    for (const Read& r : reads(kOld, 1 << 20, stream())) EXPECT_FALSE(r.busy);
}

}  // namespace
}  // namespace orvek
