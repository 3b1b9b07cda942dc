#include <gtest/gtest.h>

#include <variant>

#include "tests/receive/FrameRig.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

namespace orvek {
namespace {

using testing::FrameRig;

// One step of a receive sequence: a chunk, or the user (un)ticking ProcessingOff.
struct Tick {
    bool on;
};
using Step = std::variant<QString, Tick>;
Step c(const char* text) {
    return QString::fromLatin1(text);
}
Step processingOff(bool on) {
    return Tick{on};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList calls;       // what each decoder call saw, in order
    QString state;           // fill index and marks afterwards
    QString commands;        // letters sent
    const char* deviceTime;  // nullptr: never written
};

using orvek::testing::PrintTo;  // a table's row prints as its name

class FrameAssemblyTable : public ::testing::TestWithParam<Case> {};

TEST_P(FrameAssemblyTable, DecodersMarksAndCommands) {
    const Case& k = GetParam();
    FrameRig rig;
    QString received = rig.fields.view(View::TerminalView);
    for (const Step& s : k.steps) {
        if (const auto* t = std::get_if<Tick>(&s)) {
            rig.fields.setTicked(CheckBox::ProcessingOff, t->on);
            continue;
        }
        const QString& chunk = std::get<QString>(s);
        received += chunk;
        EXPECT_TRUE(rig.feed(chunk).clean());
    }
    EXPECT_EQ(rig.calls, k.calls);
    EXPECT_EQ(rig.state(), k.state);
    EXPECT_EQ(rig.commands, k.commands);
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), k.deviceTime ? QString::fromLatin1(k.deviceTime)
                                                              : fieldDesignText(Field::DeviceTime));
    EXPECT_TRUE(rig.completeMarkSetAtEveryCall);
    // Every chunk reaches the terminal, whatever the rules did with it.
    EXPECT_EQ(rig.fields.view(View::TerminalView), received);
}

const Case kCases[] = {
    {"WholeKkkFrameInOneChunkLeavesTheFrameInProgressCollecting",
     {c("t:kkk A"), c("B"), c("12:30 kkkend"), c("C"), c("kkkend")},
     {"kkk: 12:30 kkkend", "kkk: C|kkkend"},
     "fill=1",
     "",
     nullptr},
    {"WholeKkkFrameInOneChunkWhileAnotherIsInProgress",
     {c("t:kkk A"), c("B"), c("12:30 kkkend")},
     {"kkk: 12:30 kkkend"},
     "fill=1 kkkInProgress",
     "",
     nullptr},
    {"KkkFrameInManyChunksReachesTheDecoderAsThoseChunks",
     {c("12:30:45 kkk"), c("1,2,3"), c("4,5,6"), c("kkkend")},
     {"kkk: 12:30:45 kkk|1,2,3|4,5,6|kkkend"},
     "fill=1",
     "",
     nullptr},
    {"TechFrameInManyChunksHidesItsTimeFromTheStatusRule",
     {c("###"), c("10:20:30 ok"), c("techend")},
     {"tech: ###|10:20:30 ok|techend"},
     "fill=1",
     "",
     nullptr},
    {"TechFrameInOneChunk", {c("###1 techend")}, {"tech: ###1 techend"}, "fill=1", "", nullptr},
    {"TextLeftInHigherSlotsByALongerKkkFrameIsNeverPartOfTheNext",
     {c("a:kkk"), c("1"), c("2"), c("3"), c("kkkend"), c("b:kkk"), c("kkkend")},
     {"kkk: a:kkk|1|2|3|kkkend", "kkk: b:kkk|kkkend"},
     "fill=1",
     "",
     nullptr},
    {"TextLeftInHigherSlotsByALongerTechFrameIsNeverPartOfTheNext",
     {c("###"), c("x"), c("y"), c("techend"), c("###"), c("techend")},
     {"tech: ###|x|y|techend", "tech: ###|techend"},
     "fill=1",
     "",
     nullptr},
    {"TornMarkersAreNotMarkersAndTheFrameGoesOn",
     {c("a:kkk"), c("kkke"), c("nd"), c("##"), c("#"), c("tech"), c("end")},
     {},
     "fill=8 kkkInProgress",
     "",
     nullptr},
    {"TornEndMarkerIsWaitedPastUntilAWholeOneComes",
     {c("a:kkk"), c("kkke"), c("nd"), c("kkkend")},
     {"kkk: a:kkk|kkke|nd|kkkend"},
     "fill=1",
     "",
     nullptr},
    {"TornTechEndIsWaitedPastUntilAWholeOneComes",
     {c("###"), c("tech"), c("end"), c("techend")},
     {"tech: ###|tech|end|techend"},
     "fill=1",
     "",
     nullptr},
    {"KkkEndTornAfterKkkWithAColonStartsANewKkkFrame",
     {c("a:kkk"), c("b"), c("c:kkk"), c("end")},
     {},
     "fill=3 kkkInProgress",
     "",
     nullptr},
    {"NewKkkFrameStartedByATornEndMarkerCollectsFromThere",
     {c("a:kkk"), c("b"), c("c:kkk"), c("end"), c("kkkend")},
     {"kkk: c:kkk|end|kkkend"},
     "fill=1",
     "",
     nullptr},
    {"KkkWithoutColonStartsNothing", {c("kkk 1,2,3"), c("kkkend")}, {}, "fill=1", "", nullptr},
    {"KkkEndWithoutColonWhileIdleDoesNothing", {c("kkkend")}, {}, "fill=1", "", nullptr},
    // A chunk that holds the end of one message and the start of the next is cut between them:
    // each frame gets only its own text.
    {"ChunkThatEndsAKkkFrameAndStartsATechFrameIsCutBetweenThem",
     {c("a:kkk"), c("kkkend ###")},
     {"kkk: a:kkk|kkkend"},
     "fill=2 techInProgress",
     "",
     nullptr},
    {"TechFrameStartedInAKkkEndChunkHoldsOnlyItsOwnPartOfIt",
     {c("a:kkk"), c("kkkend ###"), c("techend")},
     {"kkk: a:kkk|kkkend", "tech:  ###|techend"},
     "fill=1",
     "",
     nullptr},
    {"StatusLineRightAfterATechEndSendsBAfterTheDecode",
     {c("###"), c("techend 10:20:30 ok")},
     {"tech: ###|techend"},
     "fill=1",
     "b",
     " 10:20:30 "},
    {"StatusLineShowsItsTimeWithTheBlankAndSendsB",
     {c("12:30:45 ok\r\n")},
     {},
     "fill=1",
     "b",
     "12:30:45 "},
    {"TwoStatusLinesSendBTwice",
     {c("12:30:45 ok\r\n"), c("12:30:46 ok\r\n")},
     {},
     "fill=1",
     "bb",
     "12:30:46 "},
    {"TextAndLineEndsBeforeTheTimeArePartOfDeviceTime",
     {c("\r\nT=12:30:45 ok")},
     {},
     "fill=1",
     "b",
     "\r\nT=12:30:45 "},
    // A KkkFrame's time line read without its "kkk" looks like a status line but has no blank.
    {"KkkFrameWhoseColonAndKkkArriveApartIsNeverAssembled",
     {c("12:30:45\r\n"), c("kkk\r\n000123\r\n"), c("kkkend")},
     {},
     "fill=1",
     "",
     nullptr},
    {"StatusLineWithoutBlankAfterTheColonIsNoStatusLine",
     {c("12:30:45\r\n")},
     {},
     "fill=1",
     "",
     nullptr},
    {"ColonAtTheEndOfTheChunkIsNoStatusLine", {c("ok 12:")}, {}, "fill=1", "", nullptr},
    {"StatusLineTornBeforeItsBlankIsMissedAndTheNextOneCounts",
     {c("12:30:45"), c(" ok\r\n"), c("12:30:46 ok\r\n")},
     {},
     "fill=1",
     "b",
     "12:30:46 "},
    {"OnlyABlankAfterTheFirstColonEndsDeviceTime",
     {c("T 12:30:45\r\nx y")},
     {},
     "fill=1",
     "b",
     "T 12:30:45\r\nx "},
    {"NoStatusLineWhileAKkkFrameIsInProgress",
     {c("a:kkk"), c("12:30:45 ok")},
     {},
     "fill=3 kkkInProgress",
     "",
     nullptr},
    {"NoStatusLineWhileATechFrameIsInProgress",
     {c("###"), c("12:30:45 ok")},
     {},
     "fill=3 techInProgress",
     "",
     nullptr},
    {"StatusLineCountsAgainOnceTheFrameHasEnded",
     {c("a:kkk"), c("kkkend"), c("12:30:45 ok")},
     {"kkk: a:kkk|kkkend"},
     "fill=1",
     "b",
     "12:30:45 "},
    {"HashBlocksTheStatusLine", {c("#12:30:45 ok")}, {}, "fill=1", "", nullptr},
    {"KkkBlocksTheStatusLineEvenAfterItsFrameWasDecoded",
     {c("12:30:45 kkkend")},
     {"kkk: 12:30:45 kkkend"},
     "fill=1",
     "",
     nullptr},
    {"ProcessingOffSkipsEveryRuleAndTheFrameResumesWithoutThoseChunks",
     {c("a:kkk"), processingOff(true), c("b"), c("12:30:45 ok"), c("###"), c("x:kkkend"),
      c("y:kkk"), processingOff(false), c("c"), c("kkkend")},
     {"kkk: a:kkk|c|kkkend"},
     "fill=1",
     "",
     nullptr},
    {"ProcessingOffKeepsMarksAndFillIndex",
     {c("a:kkk"), c("b"), processingOff(true), c("kkkend"), c("###")},
     {},
     "fill=3 kkkInProgress",
     "",
     nullptr},
    // Both kinds share one store: a chunk is stored once for each kind in progress.
    {"BothKindsInProgressShareTheStore",
     {c("a:kkk"), c("###"), c("b"), c("kkkend")},
     {"kkk: ###|b|b|kkkend"},
     "fill=2 techInProgress",
     "",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Chunks, FrameAssemblyTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes 0x80..0xFF are characters U+0080..U+00FF: no code page stands between line and view.
TEST(ReceivePath, HighBytesReachTheTerminalAsTheSameCodes) {
    FrameRig rig;
    rig.fields.clearView(View::TerminalView);
    QByteArray bytes;
    for (int b = 0xC0; b <= 0xFF; ++b) bytes.append(static_cast<char>(b));
    rig.feed(ReceivePath::chunkFromBytes(bytes));
    const QString& shown = rig.fields.view(View::TerminalView);
    ASSERT_EQ(shown.size(), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(shown.at(i).unicode(), 0xC0 + i);
}

// The clock setting's listener sees every chunk while it listens, also with ProcessingOff ticked,
// and after the frame rules (a status line has already sent "b").
TEST(ReceivePath, PinCaptureGetsEveryChunkWhileActive) {
    struct Row {
        const char* name;
        bool active;
        bool processingOff;
        const char* captured;
    };
    const Row rows[] = {
        {"inactive", false, false, ""},
        {"active", true, false, "12:30:45 ok\r\n1234"},
        {"active with processing off", true, true, "12:30:45 ok\r\n1234"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameRig rig;
        rig.fields.clearView(View::PinCaptureView);
        rig.pin.pinCaptureActive = r.active;
        rig.fields.setTicked(CheckBox::ProcessingOff, r.processingOff);
        rig.feed(QStringLiteral("12:30:45 ok\r\n"));
        rig.feed(QStringLiteral("1234"));
        EXPECT_EQ(rig.pin.pinCapture, QString::fromLatin1(r.captured));
        EXPECT_EQ(rig.fields.view(View::PinCaptureView), QString::fromLatin1(r.captured));
        EXPECT_EQ(rig.commands, r.processingOff ? QString() : QStringLiteral("b"));
    }
}

// A decoder that fails ends only its own run: the rest of the chunk still runs.
TEST(ReceivePath, KkkDecodeFailureStillLetsTheChunkStartATechFrame) {
    FrameRig rig;
    rig.failKkk = true;
    rig.feed(QStringLiteral("a:kkk"));
    const ReceiveOutcome out = rig.feed(QStringLiteral("kkkend ###"));
    ASSERT_EQ(out.decodeFailures.size(), 1u);
    EXPECT_EQ(out.decodeFailures[0].text(),
              QStringLiteral("'x' is not a valid floating point value"));
    // The failed decoder left its complete mark; the TechFrame start restarted the store.
    EXPECT_EQ(rig.state(), QStringLiteral("fill=2 techInProgress kkkComplete"));
    EXPECT_TRUE(rig.feed(QStringLiteral("techend")).clean());
    EXPECT_EQ(rig.calls, (QStringList{"kkk: a:kkk|kkkend", "tech:  ###|techend"}));
}

TEST(ReceivePath, TechDecodeFailureStillRunsTheStatusRuleAndThePinCapture) {
    FrameRig rig;
    rig.failTech = true;
    rig.pin.pinCaptureActive = true;
    rig.feed(QStringLiteral("###"));
    const ReceiveOutcome out = rig.feed(QStringLiteral("techend 10:20:30 ok"));
    EXPECT_EQ(out.decodeFailures.size(), 1u);
    EXPECT_EQ(rig.state(), QStringLiteral("fill=3 techComplete"));
    EXPECT_EQ(rig.commands, QStringLiteral("b"));
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral(" 10:20:30 "));
    EXPECT_EQ(rig.pin.pinCapture, QStringLiteral("###techend 10:20:30 ok"));
    // The next start marker starts the store again; the failed frame's chunks are not in it.
    rig.failTech = false;
    rig.feed(QStringLiteral("###"));
    rig.feed(QStringLiteral("techend"));
    EXPECT_EQ(rig.calls.last(), QStringLiteral("tech: ###|techend"));
}

TEST(ReceivePath, FailedCommandIsReturnedAndThePinCaptureStillRuns) {
    FrameRig rig;
    rig.failCommand = true;
    rig.pin.pinCaptureActive = true;
    const ReceiveOutcome out = rig.feed(QStringLiteral("12:30:45 ok"));
    ASSERT_TRUE(out.serialFailure.has_value());
    EXPECT_EQ(out.serialFailure->text(), QStringLiteral("WriteFile function failed (Error: 5)"));
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral("12:30:45 "));
    EXPECT_EQ(rig.pin.pinCapture, QStringLiteral("12:30:45 ok"));
}

// A frame still in progress when its chunk would need slot 101 is dropped whole; nothing is
// written past the store and the user is told.
TEST(ReceivePath, KkkFrameLongerThanTheStoreIsDroppedAndTheNextOneIsAssembled) {
    FrameRig rig;
    EXPECT_TRUE(rig.feed(QStringLiteral("a:kkk")).clean());
    for (int i = 2; i <= ChunkStore::kSlots; ++i)
        EXPECT_TRUE(rig.feed(QStringLiteral("x%1").arg(i)).clean());
    EXPECT_EQ(rig.state(), QStringLiteral("fill=101 kkkInProgress"));

    const ReceiveOutcome out = rig.feed(QStringLiteral("kkkend"));
    ASSERT_EQ(out.notices.size(), 1);
    EXPECT_TRUE(out.notices[0].contains(QStringLiteral("100")));
    EXPECT_EQ(rig.state(), QStringLiteral("fill=101"));
    EXPECT_EQ(rig.assembler.store().slot(ChunkStore::kSlots), QStringLiteral("x100"));
    EXPECT_TRUE(rig.calls.isEmpty());

    // Idle again: later chunks are neither stored nor reported until the next start marker.
    EXPECT_TRUE(rig.feed(QStringLiteral("more")).clean());
    rig.feed(QStringLiteral("b:kkk"));
    rig.feed(QStringLiteral("kkkend"));
    EXPECT_EQ(rig.calls, QStringList{"kkk: b:kkk|kkkend"});
    EXPECT_EQ(rig.state(), QStringLiteral("fill=1"));
}

TEST(ReceivePath, OverflowDropsEveryFrameThatSharesTheStore) {
    FrameRig rig;
    rig.feed(QStringLiteral("a:kkk"));
    rig.feed(QStringLiteral("###"));  // both in progress: each chunk now takes two slots
    int notices = 0;
    for (int i = 0; i < 60; ++i) notices += rig.feed(QStringLiteral("x")).notices.size();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(rig.state(), QStringLiteral("fill=101"));
    const ReceiveOutcome out = rig.feed(QStringLiteral("techend"));
    EXPECT_TRUE(out.clean());
    EXPECT_TRUE(rig.calls.isEmpty());
}

TEST(ReceivePath, TechEndInTheOverflowingChunkDecodesNothing) {
    FrameRig rig;
    rig.feed(QStringLiteral("###"));
    for (int i = 2; i <= ChunkStore::kSlots; ++i) rig.feed(QStringLiteral("x"));
    EXPECT_EQ(rig.feed(QStringLiteral("techend")).notices.size(), 1);
    EXPECT_TRUE(rig.calls.isEmpty());
    EXPECT_EQ(rig.state(), QStringLiteral("fill=101"));
}

// A frame cut anywhere outside its markers reaches its decoder as exactly the chunks it was cut
// into, which join to the frame text. A KkkFrame's start marker is its first ":" together with
// "kkk", so cuts between them tear it too.
struct Sample {
    const char* kind;
    QString text;
    qsizetype firstCut;  // the first cut that does not tear the start marker
    QString endMarker;
    // The last chunk is also a status line, answered with "b", when it starts at or before this
    // place: then it holds a ":" of the TechFrame's time line "15.04.19 10:20:30" (its last ":"
    // is at 24, after "###\n12345\n15.04.19 10:20"), blanks after it, and neither "#" nor "kkk".
    // The KkkFrame's only ":" come before its "kkk", and its last chunk holds "kkkend": -1, never.
    qsizetype lastStatusLineStart;
};

std::vector<Sample> samplesForCuts() {
    const QString kkk = samples::kkkFrame();
    const QString tech = samples::techFrame();
    return {
        {"kkk", kkk, kkk.indexOf(QStringLiteral("kkk")) + 3, QStringLiteral("kkkend"), -1},
        {"tech", tech, 3, QStringLiteral("techend"), 24},
    };
}

bool tearsEndMarker(const Sample& s, qsizetype cut) {
    const qsizetype end = s.text.size() - s.endMarker.size();
    return cut > end;
}

// `lastStart`: where the last of the parts begins in the frame text.
void expectDecodedAs(const Sample& s, const QStringList& parts, qsizetype lastStart) {
    FrameRig rig;
    for (const QString& p : parts) ASSERT_TRUE(rig.feed(p).clean());
    ASSERT_EQ(rig.calls.size(), 1);
    EXPECT_EQ(rig.calls[0], QStringLiteral("%1: %2").arg(QLatin1StringView(s.kind),
                                                         parts.join(QLatin1Char('|'))));
    EXPECT_EQ(parts.join(QString()), s.text);
    EXPECT_EQ(rig.state(), QStringLiteral("fill=1"));
    EXPECT_EQ(rig.commands, lastStart <= s.lastStatusLineStart ? QStringLiteral("b") : QString());
}

// The samples are the ones the status-line places above were read from.
TEST(FrameAssemblyProperty, TheSamplesStatusLinePlacesHold) {
    const std::vector<Sample> samples = samplesForCuts();
    EXPECT_TRUE(samples[0].text.startsWith(QStringLiteral("12:30:45\r\nkkk\r\n")));
    EXPECT_EQ(samples[0].text.lastIndexOf(QLatin1Char(':')), 5);
    EXPECT_TRUE(samples[1].text.startsWith(QStringLiteral("###\n12345\n15.04.19 10:20:30\r\n")));
    EXPECT_EQ(samples[1].text.lastIndexOf(QLatin1Char(':')), 24);
}

TEST(FrameAssemblyProperty, EveryCutIntoTwoChunksReachesTheDecoderUnchanged) {
    for (const Sample& s : samplesForCuts()) {
        int tried = 0;
        int answered = 0;
        for (qsizetype i = s.firstCut; i < s.text.size(); ++i) {
            if (tearsEndMarker(s, i)) continue;
            SCOPED_TRACE(
                QStringLiteral("%1 cut at %2").arg(QLatin1StringView(s.kind)).arg(i).toStdString());
            expectDecodedAs(s, {s.text.left(i), s.text.mid(i)}, i);
            ++tried;
            answered += i <= s.lastStatusLineStart;
        }
        EXPECT_GT(tried, 150) << s.kind;
        // The tech frame's cuts from its "###" on to its last ":" are answered: 3 to 24.
        EXPECT_EQ(answered, s.lastStatusLineStart < 0 ? 0 : 22) << s.kind;
    }
}

TEST(FrameAssemblyProperty, SampledCutsIntoThreeChunksReachTheDecoderUnchanged) {
    for (const Sample& s : samplesForCuts()) {
        int tried = 0;
        for (qsizetype i = s.firstCut; i < s.text.size(); i += 7) {
            for (qsizetype j = i + 1; j < s.text.size(); j += 11) {
                if (tearsEndMarker(s, j)) continue;
                SCOPED_TRACE(QStringLiteral("%1 cuts at %2, %3")
                                 .arg(QLatin1StringView(s.kind))
                                 .arg(i)
                                 .arg(j)
                                 .toStdString());
                expectDecodedAs(s, {s.text.left(i), s.text.mid(i, j - i), s.text.mid(j)}, j);
                ++tried;
            }
        }
        // A cut rule that skipped every pair would otherwise pass having tried none.
        EXPECT_GT(tried, 150) << s.kind;
    }
}

}  // namespace
}  // namespace orvek

namespace orvek {
namespace {

// A read that holds several of the instrument's messages (a fast sender, a PC that stalled while
// they piled up, a file of many): each frame is decoded from its own text alone, each status line
// is answered, and the terminal shows the bytes as they came.
TEST(ReceivePath, ChunkOfManyMessagesHandsEachToTheRulesOnItsOwn) {
    const QString kkk = testing::kkkExample();
    const QString tech = samples::techFrame();
    const QString first = QStringLiteral("12:30:45 ok\r\n");
    const QString last = QStringLiteral("12:30:47 ok\r\n");
    const QString chunk = first + kkk + tech + last;
    FrameRig rig;
    const QString before = rig.fields.view(View::TerminalView);
    EXPECT_TRUE(rig.feed(chunk).clean());
    EXPECT_EQ(rig.calls, (QStringList{"kkk: " + kkk, "tech: " + tech}));
    EXPECT_EQ(rig.commands, QStringLiteral("bb"));
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral("12:30:47 "));
    EXPECT_EQ(rig.fields.view(View::TerminalView), before + chunk);
    EXPECT_EQ(rig.state(), QStringLiteral("fill=1"));
}

// A read cut short while the line was busy may end anywhere, in a marker too: the message it cuts
// off waits for the next read, so every frame is decoded whole wherever the cut fell, and the
// terminal still shows each read at once.
TEST(ReceivePath, BusyReadKeepsTheMessageItCutOffForTheNextRead) {
    const QString kkk = testing::kkkExample();
    const QString tech = samples::techFrame();
    const QString status = QStringLiteral("12:30:46 ok\r\n");
    const QString text = kkk + status + tech;
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        FrameRig rig;
        const QString before = rig.fields.view(View::TerminalView);
        EXPECT_TRUE(rig.path.handleChunk(text.left(cut), true).clean());
        EXPECT_EQ(rig.fields.view(View::TerminalView), before + text.left(cut));
        EXPECT_TRUE(rig.path.handleChunk(text.mid(cut), false).clean());
        EXPECT_EQ(rig.calls, (QStringList{"kkk: " + kkk, "tech: " + tech}));
        EXPECT_EQ(rig.commands, QStringLiteral("b"));
        EXPECT_EQ(rig.path.keptBack(), 0);
    }
}

TEST(ReceivePath, KeptBackTextIsForgottenWithProcessingOffOrANewConnection) {
    const QString kkk = testing::kkkExample();
    {
        FrameRig rig;
        rig.path.handleChunk(kkk.left(50), true);
        EXPECT_EQ(rig.path.keptBack(), 50);
        rig.path.forgetKeptBack();
        rig.path.handleChunk(kkk.mid(50), false);
        EXPECT_TRUE(rig.calls.isEmpty());
    }
    {
        FrameRig rig;
        const QString before = rig.fields.view(View::TerminalView);
        rig.path.handleChunk(kkk.left(50), true);
        rig.fields.setTicked(CheckBox::ProcessingOff, true);
        rig.path.handleChunk(QStringLiteral("x"), true);
        rig.fields.setTicked(CheckBox::ProcessingOff, false);
        rig.path.handleChunk(kkk.mid(50), false);
        EXPECT_TRUE(rig.calls.isEmpty());
        EXPECT_EQ(rig.fields.view(View::TerminalView), before + kkk.left(50) + "x" + kkk.mid(50));
    }
}

}  // namespace
}  // namespace orvek
