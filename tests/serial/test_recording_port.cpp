#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <cerrno>

#include "serial/SerialErrors.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

TEST(SerialErrors, CarryTheComponentTextAndTheSystemCode) {
    struct Row {
        SerialError error;
        QString text;
        int code;
    };
    const Row rows[] = {
        {openFailed(EBUSY), "Unable to open com port (Error: 16)", EBUSY},
        {openFailed(ENOENT), "Unable to open com port (Error: 2)", ENOENT},
        {dtrFailed(EBADF), "EscapeCommFunction function failed (Error: 9)", EBADF},
        {writeFailed(EIO), "WriteFile function failed (Error: 5)", EIO},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.error.text(), r.text);
        EXPECT_EQ(r.error.code(), r.code);
        EXPECT_FALSE(r.error.detail().isEmpty()) << r.text.toStdString();
        EXPECT_FALSE(r.error.detail().contains("dialout")) << r.text.toStdString();
        // The detail is the window's Russian, not strerror's words in the system's language.
        EXPECT_FALSE(r.error.detail().contains(QRegularExpression("[A-Za-z]{2,}")))
            << r.error.detail().toStdString();
    }
}

TEST(SerialErrors, PermissionDeniedTellsWhichGroupToJoin) {
    const SerialError e = openFailed(EACCES);
    EXPECT_EQ(e.text(), "Unable to open com port (Error: 13)");
    EXPECT_TRUE(e.detail().contains("sudo adduser $USER dialout"));
    EXPECT_TRUE(e.detail().contains("войдите в систему заново"));
}

TEST(RecordingPort, LogsEdgesBytesPausesAndOpenCloseInOrder) {
    RecordingPort port;
    Pause pause = port.pauser();
    port.open();
    port.setDtr(true);
    port.setDtr(true);  // no edge: nothing on the line
    port.setDtr(false);
    pause(5);
    port.write("\x63\x99");
    pause(1);
    port.setDtr(true);
    port.close();
    port.close();
    EXPECT_EQ(port.wire(), "open on off 5ms 63 99 1ms on close");
    ASSERT_EQ(port.writes().size(), 1);
    EXPECT_EQ(port.writes()[0], QByteArray("\x63\x99"));
}

TEST(RecordingPort, OpensOnceAndMovesToAnotherNameWhileOpen) {
    RecordingPort port;
    QSignalSpy changed(&port, &SerialPort::openChanged);
    port.setPortName("COM5");
    port.open();
    port.open();
    port.setPortName("COM5");  // the same name changes nothing
    port.setPortName("COM2");
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.portName(), "COM2");
    EXPECT_EQ(port.wire(), "open close open");
    EXPECT_EQ(changed.count(), 3);
}

TEST(RecordingPort, OpenFailsForMissingEmptyOrBusyPorts) {
    struct Row {
        const char* name;
        int injected;
        int expected;
    };
    const Row rows[] = {{"COM3", 0, ENOENT}, {"", 0, ENOENT}, {"COM2", EBUSY, EBUSY}};
    for (const Row& r : rows) {
        RecordingPort port;
        port.setExistingPorts({"COM2", "COM5"});
        port.failOpen(r.injected);
        port.setPortName(r.name);
        try {
            port.open();
            ADD_FAILURE() << r.name << " opened";
        } catch (const SerialError& e) {
            EXPECT_EQ(e.code(), r.expected) << r.name;
        }
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.wire(), "");
    }
}

TEST(RecordingPort, FailedWriteSendsNothing) {
    RecordingPort port;
    port.open();
    port.failWrite(EIO);
    EXPECT_THROW(port.write("n"), SerialError);
    EXPECT_EQ(port.wire(), "open");
}

// As the device: only the first piece after a read is signalled, every piece is counted. Asked
// to, it signals every piece, as the capture tap does while capturing.
TEST(RecordingPort, FedBytesWaitUntilReadAndOnlyArriveWhileOpen) {
    const struct {
        const char* name;
        bool everyPiece;
        int signalsBeforeRead;
    } rows[] = {
        {"as the device", false, 1},
        {"every piece", true, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RecordingPort port;
        if (r.everyPiece) port.signalEveryPiece();
        QSignalSpy ready(&port, &SerialPort::readyRead);
        port.feed("lost");
        EXPECT_EQ(ready.count(), 0);
        port.open();
        port.feed("12:");
        port.feed("\xff");
        EXPECT_EQ(ready.count(), r.signalsBeforeRead);
        EXPECT_EQ(port.bytesAvailable(), 4);
        EXPECT_EQ(port.readAll(), QByteArray("12:\xff"));
        EXPECT_EQ(port.bytesAvailable(), 0);
        // After a read the next piece is signalled again.
        port.feed("4");
        EXPECT_EQ(ready.count(), r.signalsBeforeRead + 1);
    }
}

TEST(RecordingPort, VanishClosesAndSaysSoOnce) {
    RecordingPort port;
    QSignalSpy gone(&port, &SerialPort::vanished);
    port.open();
    port.vanish("cable pulled");
    port.vanish("again");
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(gone.count(), 1);
    EXPECT_EQ(gone[0][0].toString(), "cable pulled");
    EXPECT_EQ(port.wire(), "open vanish");
}

}  // namespace
}  // namespace orvek
