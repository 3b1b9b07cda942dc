#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <string>

#include "receive/ReceiveHandler.h"
#include "tests/receive/FrameRig.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

constexpr qint64 kMs = 1000;
constexpr int kQuietMs = static_cast<int>(GatheringRule::kQuietUs / kMs);

struct Rule {
    const char* name;
    GatheringRule rule;
};

// The port, the receive path with recording decoders, and the handler between them. Every test
// about what the handler does with a chunk runs twice: reading each piece as it comes, and with
// the quiet-line rule the window uses, where each piece fed is let through on its own before the
// next.
class ReceiveHandlerTest : public ::testing::TestWithParam<Rule> {
  protected:
    RecordingPort port;
    testing::FrameRig rig;
    QStringList decodeMessages;
    QStringList serialErrors;
    QStringList notices;
    bool reportedInsideHandler = false;
    ReceiveHandler dispatcher{port, rig.path,
                              ReceiveHandler::Reports{
                                  [this](const QString& m) {
                                      reportedInsideHandler |= dispatcher.busy();
                                      decodeMessages.append(m);
                                  },
                                  [this](const SerialError& e) {
                                      reportedInsideHandler |= dispatcher.busy();
                                      serialErrors.append(e.text());
                                  },
                                  [this](const QString& t) {
                                      reportedInsideHandler |= dispatcher.busy();
                                      notices.append(t);
                                  },
                                  {},
                              }};

    void SetUp() override {
        port.open();
        rig.fields.clearView(View::TerminalView);
        dispatcher.setRule(GetParam().rule);
    }
    // Runs what the handler queued (reports, reading bytes that came in while it ran).
    static void runQueued() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Lets every waiting byte be read and the reports arrive.
    void settle() {
        runQueued();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return port.bytesAvailable() == 0 && !dispatcher.gathering(); }, 5000));
        runQueued();
    }
    // One piece from the line, read as a chunk of its own.
    void deliver(const QByteArray& bytes) {
        port.feed(bytes);
        settle();
    }
    QString terminal() const { return rig.fields.view(View::TerminalView); }
};

INSTANTIATE_TEST_SUITE_P(Rules, ReceiveHandlerTest,
                         ::testing::Values(Rule{"ReadAtOnce", GatheringRule::readAtOnce()},
                                           Rule{"QuietLine", GatheringRule::quietLine()}),
                         [](const ::testing::TestParamInfo<Rule>& info) {
                             return std::string(info.param.name);
                         });

// A box raised inside the handler spins a nested event loop, and bytes keep arriving meanwhile.
// They are read after the handler returns, as one chunk of everything that was waiting.
TEST_P(ReceiveHandlerTest, BytesArrivingDuringANestedLoopAreHandledAfterTheHandlerInOrder) {
    QString terminalInsideNestedLoop;
    bool nestedLoopRan = false;
    rig.duringDecode = [&] {
        if (nestedLoopRan) return;
        nestedLoopRan = true;
        QEventLoop modal;
        QTimer::singleShot(0, &modal, [&] { port.feed("12:30:45"); });
        // Past the quiet time, so a wait that ran out inside the handler would be seen here.
        QTimer::singleShot(kQuietMs * 3, &modal, [&] {
            port.feed(" ok\r\n");
            terminalInsideNestedLoop = terminal();
            modal.quit();
        });
        modal.exec();
    };

    port.feed("a:kkkend");
    ASSERT_TRUE(QTest::qWaitFor([&] { return nestedLoopRan && !dispatcher.busy(); }, 5000));
    EXPECT_EQ(terminalInsideNestedLoop, QStringLiteral("a:kkkend"));
    EXPECT_EQ(terminal(), QStringLiteral("a:kkkend"));

    settle();
    EXPECT_EQ(terminal(), QStringLiteral("a:kkkend12:30:45 ok\r\n"));
    EXPECT_EQ(rig.calls, QStringList{"kkk: a:kkkend"});
    // One chunk, so one status line: the blank is in it and "b" goes out once.
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral("12:30:45 "));
    EXPECT_EQ(rig.commands, QStringLiteral("b"));
    EXPECT_EQ(port.bytesAvailable(), 0);
}

TEST_P(ReceiveHandlerTest, DecodeFailureIsReportedAfterTheHandlerAndTheNextChunkIsDecoded) {
    rig.failKkk = true;
    deliver("a:kkkend");
    EXPECT_EQ(dispatcher.decodeFailures(), 1);
    EXPECT_EQ(decodeMessages, QStringList{"'x' is not a valid floating point value"});

    rig.failKkk = false;
    deliver("b:kkkend");
    EXPECT_EQ(rig.calls, (QStringList{"kkk: a:kkkend", "kkk: b:kkkend"}));
    EXPECT_EQ(rig.state(), QStringLiteral("fill=1"));
    EXPECT_EQ(dispatcher.decodeFailures(), 1);
    EXPECT_EQ(decodeMessages.size(), 1);
    EXPECT_FALSE(reportedInsideHandler);
}

TEST_P(ReceiveHandlerTest, FailedWriteOfBIsReportedAfterTheHandlerAndReceptionGoesOn) {
    rig.sendThrough = [this](char c) {
        port.setDtr(false);
        port.write(QByteArray(1, c));
        port.setDtr(true);
    };
    port.setDtr(true);
    port.clearWire();
    port.failWrite(EIO);

    deliver("12:30:45 ok\r\n");
    EXPECT_EQ(port.wire(), QStringLiteral("off"));  // the write failed; DTR stays low
    EXPECT_EQ(serialErrors,
              QStringList{QStringLiteral("WriteFile function failed (Error: %1)").arg(EIO)});

    port.failWrite(0);
    deliver("12:30:46 ok\r\n");
    EXPECT_EQ(port.wire(), QStringLiteral("off 62 on"));
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral("12:30:46 "));
    EXPECT_EQ(serialErrors.size(), 1);
    EXPECT_FALSE(reportedInsideHandler);
}

TEST_P(ReceiveHandlerTest, DroppedFrameIsNoticedAfterTheHandler) {
    deliver("a:kkk");
    for (int i = 1; i < ChunkStore::kSlots; ++i) deliver("x");
    EXPECT_TRUE(notices.isEmpty());
    deliver("kkkend");
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(rig.calls.isEmpty());
    EXPECT_FALSE(reportedInsideHandler);
}

TEST_P(ReceiveHandlerTest, HighBytesFromTheLineAppearAsTheSameCodes) {
    QByteArray bytes;
    for (int b = 0xC0; b <= 0xFF; ++b) bytes.append(static_cast<char>(b));
    deliver(bytes);
    ASSERT_EQ(terminal().size(), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(terminal().at(i).unicode(), 0xC0 + i);
}

// The rule at work in the handler, on a clock the test moves: wake() is what the handler's timer
// calls when the wait runs out.
class GatheringTest : public ::testing::Test {
  protected:
    RecordingPort port;
    testing::FrameRig rig;
    qint64 now = 0;
    QList<qint64> chunkSizes;
    QStringList terminalAtEachRead;
    ReceiveHandler dispatcher{port, rig.path, ReceiveHandler::Reports{}, nullptr,
                              [this] { return now; }};

    void SetUp() override {
        // These cases time each piece as it comes, as the capture tap signals them; the device's
        // way, only the first piece after a read, has a case of its own.
        port.signalEveryPiece();
        port.open();
        rig.fields.clearView(View::TerminalView);
        QObject::connect(&dispatcher, &ReceiveHandler::chunkRead, [this](qint64 n) {
            chunkSizes << n;
            terminalAtEachRead << terminal();
        });
    }
    // A piece from the line at `us`.
    void feedAt(qint64 us, const QByteArray& bytes) {
        now = us;
        port.feed(bytes);
    }
    // The clock has reached `us` and the wait runs out.
    void wakeAt(qint64 us) {
        now = us;
        dispatcher.wake();
    }
    QString terminal() const { return rig.fields.view(View::TerminalView); }
};

// The handler as the window makes it, with no rule set: it reads once nothing has come for
// 50 ms, and a line that never pauses that long 200 ms after the burst's first piece.
TEST_F(GatheringTest, TheWindowReadsAfter50QuietMsOrAt200MsOfABusyLine) {
    feedAt(0, "12:30:45 ok\r\n");
    wakeAt(50 * kMs - 1);
    EXPECT_TRUE(chunkSizes.isEmpty());
    wakeAt(50 * kMs);
    EXPECT_EQ(chunkSizes, QList<qint64>{13});

    const qint64 start = 1000 * kMs;
    for (qint64 t = start; t < start + 200 * kMs; t += 40 * kMs) {
        feedAt(t, "y");
        wakeAt(t);
    }
    wakeAt(start + 200 * kMs - 1);
    EXPECT_EQ(chunkSizes.size(), 1);
    wakeAt(start + 200 * kMs);
    EXPECT_EQ(chunkSizes, (QList<qint64>{13, 5}));
}

// A frame cut before "kkk", inside "kkkend" and inside "###", as an FTDI adapter on a busy PC hands
// it over (gaps up to 31 ms): each message is read as one chunk, so both frames reach their
// decoders whole.
TEST_F(GatheringTest, AMessageArrivingInPiecesWithGapsBelowTheQuietTimeIsReadAsOneChunk) {
    const QList<QByteArray> kkkPieces{"12:30:45\r\nkk", "k\r\n000123\r\n229.5\r\nkkk", "end\r\n"};
    feedAt(0, kkkPieces[0]);
    feedAt(16 * kMs, kkkPieces[1]);
    feedAt(47 * kMs, kkkPieces[2]);
    // Nothing is read while the line may still go on.
    wakeAt(96 * kMs);
    EXPECT_TRUE(dispatcher.gathering());
    EXPECT_EQ(terminal(), QString());
    wakeAt(97 * kMs);
    EXPECT_FALSE(dispatcher.gathering());
    EXPECT_EQ(rig.calls,
              QStringList{QStringLiteral("kkk: 12:30:45\r\nkkk\r\n000123\r\n229.5\r\nkkkend\r\n")});

    const QList<QByteArray> techPieces{"#", "##\r\n000123\r\ntech", "end\r\n"};
    feedAt(600 * kMs, techPieces[0]);
    feedAt(631 * kMs, techPieces[1]);
    feedAt(640 * kMs, techPieces[2]);
    wakeAt(690 * kMs);
    EXPECT_EQ(rig.calls.size(), 2);
    EXPECT_EQ(rig.calls.value(1), QStringLiteral("tech: ###\r\n000123\r\ntechend\r\n"));
    EXPECT_EQ(rig.commands, QString());  // no piece was taken for a status line
    EXPECT_EQ(terminal(), QString::fromLatin1(kkkPieces.join() + techPieces.join()));
    // The capture hears of each chunk before it is handled.
    EXPECT_EQ(chunkSizes, (QList<qint64>{kkkPieces.join().size(), techPieces.join().size()}));
    EXPECT_EQ(terminalAtEachRead, (QStringList{"", QString::fromLatin1(kkkPieces.join())}));
}

// What comes after the line went quiet is the next chunk, in order.
TEST_F(GatheringTest, AGapLongerThanTheQuietTimeEndsTheChunk) {
    feedAt(0, "a:kkk");
    wakeAt(50 * kMs);
    feedAt(60 * kMs, "x");
    EXPECT_TRUE(dispatcher.gathering());
    wakeAt(110 * kMs);
    feedAt(170 * kMs, "kkkend");
    wakeAt(220 * kMs);
    EXPECT_EQ(rig.calls, QStringList{QStringLiteral("kkk: a:kkk|x|kkkend")});
    EXPECT_EQ(terminal(), QStringLiteral("a:kkkxkkkend"));
    EXPECT_EQ(chunkSizes, (QList<qint64>{5, 1, 6}));
}

// A line that never pauses still shows: the chunk is read at the cap after its first piece.
TEST_F(GatheringTest, AStreamWithoutPauseIsReadAtTheCap) {
    for (qint64 t = 0; t < GatheringRule::kCapUs; t += 10 * kMs) {
        feedAt(t, "y");
        wakeAt(t);
    }
    EXPECT_TRUE(chunkSizes.isEmpty());
    // The piece that comes at the cap is waiting too, and goes with the rest.
    feedAt(GatheringRule::kCapUs, "z");
    EXPECT_EQ(chunkSizes, QList<qint64>{GatheringRule::kCapUs / (10 * kMs) + 1});
}

// The real device signals only the first piece after a read. The handler counts what waits when
// its wait runs out: a count that grew means the line was busy until then, so the message is
// still read whole, only once nothing has come for the quiet time, and a stream still at the cap.
TEST_F(GatheringTest, APortThatSignalsOnlyTheFirstPieceIsReadOnceItsCountStandsStill) {
    port.signalEveryPiece(false);
    feedAt(0, "12:30:45\r\nkk");
    feedAt(16 * kMs, "k\r\n000123\r\n229.5\r\nkkk");
    feedAt(47 * kMs, "end\r\n");
    wakeAt(GatheringRule::kQuietUs);  // more came since the first piece: not quiet yet
    EXPECT_TRUE(dispatcher.gathering());
    EXPECT_TRUE(chunkSizes.isEmpty());
    wakeAt(2 * GatheringRule::kQuietUs - 1);  // early: the wait is on again, nothing is read
    EXPECT_TRUE(chunkSizes.isEmpty());
    wakeAt(2 * GatheringRule::kQuietUs);
    EXPECT_FALSE(dispatcher.gathering());
    EXPECT_EQ(rig.calls,
              QStringList{QStringLiteral("kkk: 12:30:45\r\nkkk\r\n000123\r\n229.5\r\nkkkend\r\n")});

    // The next piece is signalled again; a line that never stands still is read at the cap.
    const qint64 start = 600 * kMs;
    feedAt(start, "y");
    for (qint64 t = start; t < start + GatheringRule::kCapUs; t += 10 * kMs) {
        feedAt(t + 5 * kMs, "y");
        if ((t - start) % GatheringRule::kQuietUs == 0 && t > start) wakeAt(t);
    }
    EXPECT_EQ(chunkSizes.size(), 1);
    wakeAt(start + GatheringRule::kCapUs);
    EXPECT_EQ(chunkSizes.value(1), GatheringRule::kCapUs / (10 * kMs) + 1);
}

// Bytes waiting when the port closes go with it; the next connection's first piece starts a burst
// of its own instead of being read at once for an old burst's deadline.
TEST_F(GatheringTest, ANewConnectionGathersAfresh) {
    feedAt(0, "12:30");
    port.close();
    EXPECT_FALSE(dispatcher.gathering());
    port.open();
    feedAt(300 * kMs, "12:30:45 o");
    wakeAt(300 * kMs);
    feedAt(310 * kMs, "k\r\n");
    wakeAt(360 * kMs);
    EXPECT_EQ(terminal(), QStringLiteral("12:30:45 ok\r\n"));
    EXPECT_EQ(rig.commands, QStringLiteral("b"));
}

// The terminal shows when each chunk came: the PC's time when its first byte did, not when the
// line went quiet after its last and the chunk was read, whether the port signals every piece or
// only the first.
TEST(ReceiveHandlerTimes, AChunkIsTimedByItsFirstByteNotByItsRead) {
    for (const bool everyPiece : {true, false}) {
        SCOPED_TRACE(everyPiece ? "every piece signalled" : "only the first");
        RecordingPort port;
        testing::FrameRig rig;
        qint64 now = 0;
        constexpr qint64 kWallAtZero = 1'555'000'000'000;  // ms since 1970, read at `now` 0
        ReceiveHandler dispatcher{port,
                                  rig.path,
                                  ReceiveHandler::Reports{},
                                  nullptr,
                                  [&] { return now; },
                                  [&] { return kWallAtZero + now / kMs; }};
        port.signalEveryPiece(everyPiece);
        port.open();
        rig.fields.clearView(View::TerminalView);
        const auto feedAt = [&](qint64 us, const QByteArray& bytes) {
            now = us;
            port.feed(bytes);
        };
        const auto wakeAt = [&](qint64 us) {
            now = us;
            dispatcher.wake();
        };
        feedAt(3 * kMs, "12:30:45\r\nkk");
        feedAt(19 * kMs, "k\r\n000123\r\nkkk");
        feedAt(50 * kMs, "end\r\n");
        for (qint64 t = 53; t <= 150 && dispatcher.gathering(); ++t) wakeAt(t * kMs);
        ASSERT_FALSE(dispatcher.gathering());
        feedAt(600 * kMs, "12:30:46 ok\r\n");
        wakeAt(650 * kMs);
        ASSERT_FALSE(dispatcher.gathering());

        const ByteLog& log = rig.fields.viewLog(View::TerminalView);
        ASSERT_EQ(log.lineCount(), 6);
        EXPECT_EQ(log.arrivalAt(log.lineStart(0)), kWallAtZero + 3);
        EXPECT_EQ(log.arrivalAt(log.lineStart(3)), kWallAtZero + 3);  // the read's last line
        EXPECT_EQ(log.arrivalAt(log.lineStart(4)), kWallAtZero + 600);
    }
}

// The PC's clock may be set while reading (by hand, by NTP): the times follow it within a second.
TEST(ReceiveHandlerTimes, ThePcsClockSetMeanwhileIsFollowedWithinASecond) {
    RecordingPort port;
    testing::FrameRig rig;
    qint64 now = 0;
    qint64 wallAtZero = 1'555'000'000'000;
    ReceiveHandler dispatcher{port,
                              rig.path,
                              ReceiveHandler::Reports{},
                              nullptr,
                              [&] { return now; },
                              [&] { return wallAtZero + now / kMs; }};
    dispatcher.setRule(GatheringRule::readAtOnce());
    port.open();
    rig.fields.clearView(View::TerminalView);
    QList<qint64> sent;
    for (qint64 ms = 0; ms <= 3000; ms += 250) {
        if (ms == 1500) wallAtZero += 3'600'000;  // set an hour on
        now = ms * kMs;
        port.feed("12:30:45 ok\r\n");
        sent << wallAtZero + ms;
    }
    const ByteLog& log = rig.fields.viewLog(View::TerminalView);
    ASSERT_EQ(log.lineCount(), sent.size() + 1);
    for (qsizetype line = 0; line < sent.size(); ++line) {
        const qint64 ms = 250 * line;
        const qint64 shown = log.arrivalAt(log.lineStart(line));
        // Until a second after the step the times may still run on the old clock.
        if (ms < 1500 || ms >= 2500)
            EXPECT_EQ(shown, sent[line]) << ms;
        else
            EXPECT_TRUE(shown == sent[line] || shown == sent[line] - 3'600'000) << ms;
    }
}

}  // namespace
}  // namespace orvek
