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

// The port, the receive path with recording decoders, and the handler between them. Every test
// about what the handler does with a chunk runs twice: reading at each readyRead, and with the
// burst wait the window uses, where each piece fed is let through on its own before the next.
class ReceiveHandlerTest : public ::testing::TestWithParam<int> {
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
                              }};

    void SetUp() override {
        port.open();
        rig.fields.clearView(View::TerminalView);
        dispatcher.setBurstWaitMs(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Waits, ReceiveHandlerTest,
                         ::testing::Values(0, ReceiveHandler::kBurstWaitMs),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Wait" + std::to_string(info.param) + "ms";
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
        // Past the burst wait, so a wait that ran out inside the handler would be seen here.
        QTimer::singleShot(ReceiveHandler::kBurstWaitMs * 3, &modal, [&] {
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

// The wait itself, as the window uses it.
class BurstWaitTest : public ::testing::Test {
  protected:
    RecordingPort port;
    testing::FrameRig rig;
    ReceiveHandler dispatcher{port, rig.path, ReceiveHandler::Reports{}};

    void SetUp() override {
        port.open();
        rig.fields.clearView(View::TerminalView);
    }
    bool allRead() const { return port.bytesAvailable() == 0 && !dispatcher.gathering(); }
    QString terminal() const { return rig.fields.view(View::TerminalView); }
};

TEST_F(BurstWaitTest, TheWindowWaitsAFewMillisecondsWellUnderAFrame) {
    EXPECT_EQ(dispatcher.burstWaitMs(), ReceiveHandler::kBurstWaitMs);
    EXPECT_GT(ReceiveHandler::kBurstWaitMs, 0);
    // A 300-byte frame takes 300 * 10 bits / 115200 baud = 26 ms on the line.
    EXPECT_LE(ReceiveHandler::kBurstWaitMs, 13);
}

// A frame cut before "kkk", inside "kkkend" and inside "###", as an adapter hands it over: each
// burst is read as one chunk, so both frames reach their decoders whole.
TEST_F(BurstWaitTest, ABurstArrivingInPiecesWithinTheWaitIsReadAsOneChunk) {
    const QList<QByteArray> kkkPieces{"12:30:45\r\nkk", "k\r\n000123\r\n229.5\r\nkkk", "end\r\n"};
    for (const QByteArray& piece : kkkPieces) port.feed(piece);
    // Nothing is read while the wait runs; it runs only in the event loop.
    EXPECT_TRUE(dispatcher.gathering());
    EXPECT_EQ(terminal(), QString());
    ASSERT_TRUE(QTest::qWaitFor([this] { return allRead(); }, 5000));
    EXPECT_EQ(rig.calls,
              QStringList{QStringLiteral("kkk: 12:30:45\r\nkkk\r\n000123\r\n229.5\r\nkkkend\r\n")});

    const QList<QByteArray> techPieces{"#", "##\r\n000123\r\ntech", "end\r\n"};
    for (const QByteArray& piece : techPieces) port.feed(piece);
    ASSERT_TRUE(QTest::qWaitFor([this] { return allRead(); }, 5000));
    EXPECT_EQ(rig.calls.size(), 2);
    EXPECT_EQ(rig.calls.value(1), QStringLiteral("tech: ###\r\n000123\r\ntechend\r\n"));
    EXPECT_EQ(rig.commands, QString());  // no piece was taken for a status line
    EXPECT_EQ(terminal(), QString::fromLatin1(kkkPieces.join() + techPieces.join()));
}

// What comes after a burst has been read starts a wait of its own and is the next chunk, in order.
TEST_F(BurstWaitTest, BytesAfterTheReadAreTheNextChunk) {
    port.feed("a:kkk");
    ASSERT_TRUE(QTest::qWaitFor([this] { return allRead(); }, 5000));
    port.feed("x");
    EXPECT_TRUE(dispatcher.gathering());
    port.feed("kkkend");
    ASSERT_TRUE(QTest::qWaitFor([this] { return allRead(); }, 5000));
    EXPECT_EQ(rig.calls, QStringList{QStringLiteral("kkk: a:kkk|xkkkend")});
    EXPECT_EQ(terminal(), QStringLiteral("a:kkkxkkkend"));
}

}  // namespace
}  // namespace orvek
