// Where the instrument's messages begin and end in received text: a read holding several is cut
// into one message per chunk, a read holding one (or part of one) stays whole, and no marker is
// ever cut in two.

#include <gtest/gtest.h>

#include <QStringList>

#include "core/Protocol.h"
#include "tests/support/SampleFrames.h"

namespace orvek {
namespace {

using namespace testing;
using protocol::findMessageCuts;
using protocol::secondMessageStart;

const QString kStatus = QStringLiteral("12:30:45 ok\r\n");
const QString kStatus2 = QStringLiteral("12:30:46 ok\r\n");
// The instrument ends a KkkFrame with "kkkend" and its CR LF, a TechFrame with "techend" alone.
const QString kKkk = kkkExample();
const QString kTech = techExample();

QStringList piecesOf(const QString& text, const protocol::MessageCuts& c) {
    QStringList out;
    qsizetype from = 0;
    for (qsizetype cut : c.cuts) {
        out << text.mid(from, cut - from);
        from = cut;
    }
    out << text.mid(from);
    return out;
}

struct CutCase {
    const char* name;
    QStringList pieces;  // joined, they are the text; each is what one chunk must hold
    bool lastWhole;
};

class MessageCutTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(MessageCutTable, CutsAtMessageBoundariesOnly) {
    const CutCase& c = GetParam();
    const QString text = c.pieces.join(QString());
    const protocol::MessageCuts found = findMessageCuts(text);
    EXPECT_EQ(piecesOf(text, found), c.pieces);
    EXPECT_EQ(found.lastWhole, c.lastWhole);
}

const QString kTechHalf = kTech.left(40);
const QString kKkkLine6 = [] {
    QStringList lines = kkkExampleLines();
    lines[5] = QStringLiteral("range: 1 A");  // a line with a time's shape inside a frame
    return crlfLines(lines);
}();
const QString kKkkWithoutTimeLine = crlfLines(kkkExampleLines().mid(1));

const CutCase kCases[] = {
    // A line with a time may be a KkkFrame's time line whose "kkk" is still to come: a text that
    // ends with one is not whole until the next read says.
    {"StatusLine", {kStatus}, false},
    {"KkkFrame", {kKkk}, true},
    // "kkkend" comes with its CR LF: until the LF is there the message has not quite ended.
    {"KkkFrameEndingAtItsMarker", {samples::kkkFrame()}, false},
    {"KkkFrameWithoutItsLf", {kKkk.chopped(1)}, false},
    {"TechFrame", {kTech}, true},
    {"TwoWholeMessages", {kKkk, kTech}, true},
    {"StatusLineAfterAFramesEnd", {kTech, kStatus}, false},
    {"StatusLinesInARow", {kStatus, kStatus2, kStatus}, false},
    {"StatusLineThenAKkkFrameFromItsTimeLine", {kStatus, kKkk}, true},
    {"AMessageAndHalfOfTheNext", {kKkk, kTechHalf}, false},
    {"FirstHalfOfAMessageCutMidLine", {kKkk.left(70)}, false},
    {"SecondHalfOfAMessage", {kKkk.mid(70)}, true},
    {"EndMarkerCutInTwoIsNoEnd", {kKkk.chopped(4)}, false},
    // Text after a message's end goes with the next message, as if it had come in its own read;
    // so do line ends and text before a status line's time, which are part of DeviceTime.
    {"NoiseBetweenMessages", {kKkk, QStringLiteral("\x01\xfe garbage\r\n") + kStatus}, false},
    {"NoiseBeforeTheFirstMessage", {QStringLiteral("xx\r\n") + kTech}, true},
    {"LineEndsBeforeAStatusLine", {QStringLiteral("\r\nT=") + kStatus, kStatus2}, false},
    // The instrument may put text after "kkkend" on its line: it is the frame's.
    {"TextAfterKkkendOnItsLine", {kKkk.chopped(2) + QStringLiteral(" 4\r\n"), kTech}, true},
    // ... unless the next message starts there.
    {"MessageRightAfterKkkend", {kKkk.chopped(2), kTech}, true},
    // Lines may stand between the time line and the "kkk" line.
    {"LinesBetweenTheTimeAndKkk",
     {QStringLiteral("12:30:45 01.02.19\r\nVELORN\r\n\r\n") + kkkExample().mid(10)},
     true},
    {"StatusLineThenAKkkFrameWithALineBeforeKkk",
     {kStatus, QStringLiteral("12:30:46\r\nVELORN\r\n") + kkkExample().mid(10)},
     true},
    {"NextMessageRightAfterTechend", {kTech, kStatus, kTech, kKkk}, true},
    {"KkkFrameWhoseTimeLineWasLost", {kTech, kKkkWithoutTimeLine}, true},
    {"TimeLineInsideAFrameIsNoStatusLine", {kKkkLine6}, true},
    {"TimeLineWithMoreTextIsTheKkkFramesOwn",
     {kStatus, QStringLiteral("12:30:46 01.02.19\r\n") + kkkExample().mid(10)},
     true},
    {"FrameWhoseEndWasLostEndsAtTheNextStart", {kKkk.left(111), kTech}, true},
    // Cuts fall at line starts: a torn line stays with the message that follows it.
    {"TornLineStaysWithTheNextMessage", {kKkk.left(111), kKkk.mid(111, 9) + kTech}, true},
    {"TimeLineAtTheEndMayBeAKkkFramesStart", {kStatus + QStringLiteral("12:30:46\r\n")}, false},
    {"LineNotYetEnded", {QStringLiteral("12:30:4")}, false},
    {"Nothing", {QString()}, true},
};

INSTANTIATE_TEST_SUITE_P(Texts, MessageCutTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return i.param.name; });

// The second half of a frame whose start came in an earlier read: lines with a time in it are the
// frame's, not status lines.
TEST(MessageCuts, LinesOfAFrameInProgressAreNoStatusLines) {
    const QString half = QStringLiteral("U: 220 V\r\nI: 5 A\r\n") + kKkk.mid(111);
    EXPECT_TRUE(findMessageCuts(half, true).cuts.isEmpty());
    EXPECT_TRUE(findMessageCuts(half, true).lastWhole);
    // Its end still ends it: what follows is a message of its own.
    const QString withNext = half + kStatus;
    EXPECT_EQ(findMessageCuts(withNext, true).cuts, QList<qsizetype>{half.size()});
}

TEST(MessageCuts, EveryMessageOfALongStreamIsOnePiece) {
    // What a saved terminal view holds: many messages back to back, whatever their kinds.
    QStringList messages;
    for (int i = 0; i < 50; ++i) messages << kStatus << kKkk << kTech;
    const QString text = messages.join(QString());
    EXPECT_EQ(piecesOf(text, findMessageCuts(text)), messages);
}

// While the clock setting listens, what is shown of the line outside the frames has its digits
// masked: the instrument's PIN reply, status lines, noise. Frames keep every digit, wherever the
// reads cut them.
TEST(DigitsMaskedOutsideFrames, MaskEverythingButTheFramesOwnText) {
    const QString pin = QStringLiteral("PIN 4321\r\n");
    const QString masked = QStringLiteral("PIN ****\r\n");
    const struct {
        const char* name;
        QString text;
        bool inFrame;
        QString shown;
    } rows[] = {
        {"the PIN reply alone", pin, false, masked},
        {"a status line", kStatus, false, QStringLiteral("**:**:** ok\r\n")},
        {"a KkkFrame", kKkk, false, kKkk},
        {"a TechFrame", kTech, false, kTech},
        {"the reply after a frame in one read", kKkk + pin, false, kKkk + masked},
        {"the reply ahead of a TechFrame in one read", pin + kTech, false, masked + kTech},
        {"the reply ahead of a KkkFrame: the time line is the frame's", pin + kKkk, false,
         masked + kKkk},
        {"the rest of a frame begun in an earlier read", kKkk.mid(70) + pin, true,
         kKkk.mid(70) + masked},
        {"the same text with no frame in progress", kKkk.mid(70), false,
         [] {
             QString m = kKkk.mid(70);
             protocol::maskDigits(m, 0, m.size());
             return m;
         }()},
        {"text after techend on its line", kTech + QStringLiteral("5678"), false,
         kTech + QStringLiteral("****")},
        {"text after kkkend on its line is the frame's", kKkk.chopped(2) + QStringLiteral(" 4\r\n"),
         false, kKkk.chopped(2) + QStringLiteral(" 4\r\n")},
        {"lines between the time line and kkk are the frame's",
         QStringLiteral("12:30:45 01.02.19\r\nVELORN 7\r\n") + kkkExample().mid(10), false,
         QStringLiteral("12:30:45 01.02.19\r\nVELORN 7\r\n") + kkkExample().mid(10)},
        {"a frame whose end was lost runs on into the next", kKkk.left(111) + kTech, false,
         kKkk.left(111) + kTech},
        {"a time line that kkk has not followed yet", kStatus + QStringLiteral("12:30:46\r\n"),
         false, QStringLiteral("**:**:** ok\r\n**:**:**\r\n")},
        {"nothing", QString(), false, QString()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(protocol::digitsMaskedOutsideFrames(r.text, r.inFrame), r.shown);
    }
}

TEST(FirstMessageStart, IsWhereTheTextAheadOfTheFirstMessageEnds) {
    const QString pin = QStringLiteral("PIN 4321\r\n");
    EXPECT_EQ(protocol::firstMessageStart(kKkk), 0);
    EXPECT_EQ(protocol::firstMessageStart(pin + kKkk), pin.size());
    EXPECT_EQ(protocol::firstMessageStart(pin + kTech), pin.size());
    EXPECT_EQ(protocol::firstMessageStart(pin + kStatus), pin.size());
    EXPECT_EQ(protocol::firstMessageStart(pin), -1);
}

TEST(SecondMessageStart, NamesTheLineWhereAnotherMessageBegins) {
    struct Case {
        QString frameText;
        QString named;
    };
    const Case cases[] = {
        {kKkk, {}},
        {kTech, {}},
        {kKkk.left(100), {}},
        {QStringLiteral("12:30:45 01.02.19\r\nVELORN\r\n") + kKkk.mid(10), {}},
        // Noise after a frame's end is no message.
        {kTech + QStringLiteral("\r\nxx"), {}},
        {kKkk.left(111) + kTech, QStringLiteral("###")},
        {kTech.left(29) + kKkk, QStringLiteral("12:30:45")},
        {kKkk + kStatus, QStringLiteral("12:30:45 ok")},
        {kKkk.left(49) + kKkk, QStringLiteral("12:30:45")},
        // Long lines are cut to a readable length.
        {kKkk.left(49) + QStringLiteral("### ") + QString(40, u'x') + QStringLiteral("\n"),
         QStringLiteral("### ") + QString(20, u'x') + QStringLiteral("…")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(secondMessageStart(c.frameText), c.named) << c.frameText.toStdString();
}

}  // namespace
}  // namespace orvek

namespace orvek {
namespace {

// One look at a chunk gives the same answers as looking for each marker in it, for any chunk:
// cut from real messages anywhere, and random bytes dense in the markers' letters.
TEST(ChunkMarkers, AnswerAsLookingForEachTextWould) {
    QStringList chunks;
    const QString stream = testing::kkkExample() + QStringLiteral("12:30:45 ok\r\n") +
                           testing::techExample() + QStringLiteral("kkkkend ##techen#d:");
    for (int size : {1, 2, 3, 5, 7, 8, 9, 16, 17, 64, 1000})
        for (qsizetype at = 0; at < stream.size(); at += size) chunks << stream.mid(at, size);
    quint32 seed = 12345;
    const QString letters = QStringLiteral("kt#:endch \r\n1.");
    for (int i = 0; i < 2000; ++i) {
        QString c;
        for (int j = i % 40; j >= 0; --j) {
            seed = seed * 1664525u + 1013904223u;
            c += letters[int(seed >> 24) % letters.size()];
        }
        chunks << c;
    }
    for (const QString& c : chunks) {
        const protocol::ChunkMarkers m = protocol::markersIn(c);
        SCOPED_TRACE(c.toStdString());
        EXPECT_EQ(m.firstColon, c.indexOf(u':'));
        EXPECT_EQ(m.hash, c.contains(u'#'));
        EXPECT_EQ(m.techStart, c.contains(QStringLiteral("###")));
        EXPECT_EQ(m.techEnd, c.contains(QStringLiteral("techend")));
        EXPECT_EQ(m.kkk, c.contains(QStringLiteral("kkk")));
        EXPECT_EQ(m.kkkEnd, c.contains(QStringLiteral("kkkend")));
    }
}

}  // namespace
}  // namespace orvek
