#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>

#include "link/RecordingPort.h"
#include "link/RxDispatcher.h"
#include "tests/frames/FrameRig.h"

namespace orvek {
namespace {

// The port, the receive path with recording decoders, and the handler between them.
class RxDispatcherTest : public ::testing::Test {
  protected:
    RecordingPort port;
    testing::FrameRig rig;
    QStringList decodeMessages;
    QStringList serialErrors;
    QStringList notices;
    RxDispatcher dispatcher{port, rig.path,
                            RxDispatcher::Reports{
                                [this](const QString& m) { decodeMessages.append(m); },
                                [this](const SerialError& e) { serialErrors.append(e.text()); },
                                [this](const QString& t) { notices.append(t); },
                            }};

    void SetUp() override {
        port.open();
        rig.fields.clearView(View::TerminalView);
    }
    // Runs what the handler queued (reports, reading bytes that came in while it ran).
    static void runQueued() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QString terminal() const { return rig.fields.view(View::TerminalView); }
};

// A box raised inside the handler spins a nested event loop, and bytes keep arriving meanwhile.
// They are read after the handler returns, as one chunk of everything that was waiting.
TEST_F(RxDispatcherTest, BytesArrivingDuringANestedLoopAreHandledAfterTheHandlerInOrder) {
    QString terminalInsideNestedLoop;
    bool nestedLoopRan = false;
    rig.duringDecode = [&] {
        if (nestedLoopRan) return;
        nestedLoopRan = true;
        QEventLoop modal;
        QTimer::singleShot(0, &modal, [&] { port.feed("12:30:45"); });
        QTimer::singleShot(0, &modal, [&] {
            port.feed(" ok\r\n");
            terminalInsideNestedLoop = terminal();
            modal.quit();
        });
        modal.exec();
    };

    port.feed("a:kkkend");
    ASSERT_TRUE(nestedLoopRan);
    EXPECT_EQ(terminalInsideNestedLoop, QStringLiteral("a:kkkend"));
    EXPECT_EQ(terminal(), QStringLiteral("a:kkkend"));
    EXPECT_FALSE(dispatcher.busy());

    runQueued();
    EXPECT_EQ(terminal(), QStringLiteral("a:kkkend12:30:45 ok\r\n"));
    EXPECT_EQ(rig.calls, QStringList{"kkk: a:kkkend"});
    // One chunk, so one status line: the blank is in it and "b" goes out once.
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral("12:30:45 "));
    EXPECT_EQ(rig.commands, QStringLiteral("b"));
    EXPECT_EQ(port.bytesAvailable(), 0);
}

TEST_F(RxDispatcherTest, DecodeFailureIsReportedAfterTheHandlerAndTheNextChunkIsDecoded) {
    rig.failKkk = true;
    port.feed("a:kkkend");
    EXPECT_EQ(dispatcher.decodeFailures(), 1);
    EXPECT_TRUE(decodeMessages.isEmpty());  // not while the handler ran
    runQueued();
    EXPECT_EQ(decodeMessages, QStringList{"'x' is not a valid floating point value"});

    rig.failKkk = false;
    port.feed("b:kkkend");
    runQueued();
    EXPECT_EQ(rig.calls, (QStringList{"kkk: a:kkkend", "kkk: b:kkkend"}));
    EXPECT_EQ(rig.state(), QStringLiteral("fill=1"));
    EXPECT_EQ(dispatcher.decodeFailures(), 1);
    EXPECT_EQ(decodeMessages.size(), 1);
}

TEST_F(RxDispatcherTest, FailedWriteOfBIsReportedAfterTheHandlerAndReceptionGoesOn) {
    rig.sendThrough = [this](char c) {
        port.setDtr(false);
        port.write(QByteArray(1, c));
        port.setDtr(true);
    };
    port.setDtr(true);
    port.clearWire();
    port.failWrite(EIO);

    port.feed("12:30:45 ok\r\n");
    EXPECT_EQ(port.wire(), QStringLiteral("off"));  // the write failed; DTR stays low
    EXPECT_TRUE(serialErrors.isEmpty());
    runQueued();
    EXPECT_EQ(serialErrors,
              QStringList{QStringLiteral("WriteFile function failed (Error: %1)").arg(EIO)});

    port.failWrite(0);
    port.feed("12:30:46 ok\r\n");
    runQueued();
    EXPECT_EQ(port.wire(), QStringLiteral("off 62 on"));
    EXPECT_EQ(rig.fields.get(Field::DeviceTime), QStringLiteral("12:30:46 "));
    EXPECT_EQ(serialErrors.size(), 1);
}

TEST_F(RxDispatcherTest, DroppedFrameIsNoticedAfterTheHandler) {
    port.feed("a:kkk");
    for (int i = 1; i < ChunkStore::kSlots; ++i) port.feed("x");
    EXPECT_TRUE(notices.isEmpty());
    port.feed("kkkend");
    EXPECT_TRUE(notices.isEmpty());
    runQueued();
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(rig.calls.isEmpty());
}

TEST_F(RxDispatcherTest, HighBytesFromTheLineAppearAsTheSameCodes) {
    QByteArray bytes;
    for (int b = 0xC0; b <= 0xFF; ++b) bytes.append(static_cast<char>(b));
    port.feed(bytes);
    ASSERT_EQ(terminal().size(), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(terminal().at(i).unicode(), 0xC0 + i);
}

}  // namespace
}  // namespace orvek
