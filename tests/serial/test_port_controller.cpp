/*
 * Drives the port controller and the command channel against a recording port, and checks both
 * what the user is told and what went over the line. The recording port logs opens, DTR edges,
 * bytes in hex, pauses, closes and vanishings in order, and wire() gives that log as one text, so
 * a single comparison pins the order and shows that nothing extra happened. The controller works
 * through the channel and the port and puts its state into the display fields. Reconnection runs
 * on a timer, so those tests must let the event loop run before they look.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cerrno>

#include "core/Error.h"
#include "serial/CommandChannel.h"
#include "serial/PortController.h"
#include "serial/PortMap.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

// Paths count from ttyS0 but COM names from COM1, so /dev/ttyS4 is COM5 in the tests below.
QStringList devices(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) paths.append(QStringLiteral("/dev/ttyS%1").arg(i));
    return paths;
}

// The program as started on a machine with the given serial devices, of which `free` open.
struct Station {
    // The order of these members matters: the channel is built from the port and its pauser, and
    // the controller from the port, the channel and the fields.
    RecordingPort port;
    DisplayFields fields;
    CommandChannel channel{port, port.pauser()};
    PortController controller{port, channel, fields};
    QStringList portList;

    Station(const QStringList& deviceList, const QStringList& free) {
        // Devices outside `free` are reported busy, so they stay out of the list of names that the
        // probe returns.
        const ProbeResult probe = probePorts(PortMap(deviceList), [&](const QString& path) {
            return free.contains(path) ? PortAccess::Free : PortAccess::Busy;
        });
        portList = probe.names;
        port.setPortName(probe.portName);
        // The port opens only the names the probe found free; a connect to another one fails as it
        // would for a missing device.
        port.setExistingPorts(probe.names);
    }
    QString status() const { return fields.get(Field::PortStatus); }
};

// The pick is an index into the list of free ports, not a COM number: with COM2 and COM5 free, 0
// means COM2 and 1 means COM5. An index of -1 or one past the end falls back to the last entry.
TEST(Connect, OpensThePickedOrTheLastPortAndRaisesDtr) {
    struct Row {
        const char* why;
        int picked;
        QString name;
    };
    const Row rows[] = {
        {"nothing picked takes the last", -1, "COM5"},
        {"a pick", 0, "COM2"},
        {"the last picked", 1, "COM5"},
        {"a pick past the list counts as none", 2, "COM5"},
    };
    for (const Row& r : rows) {
        // A new station for each row, so that the wire log starts empty.
        Station s(devices(5), {"/dev/ttyS1", "/dev/ttyS4"});
        ASSERT_EQ(s.portList, QStringList({"COM2", "COM5"}));
        s.controller.connectPort(s.portList, r.picked);
        EXPECT_EQ(s.port.portName(), r.name) << r.why;
        EXPECT_EQ(s.status(), r.name) << r.why;
        EXPECT_TRUE(s.port.isOpen()) << r.why;
        // The port opens with DTR low; the rising edge is the only thing on the line.
        EXPECT_EQ(s.port.wire(), "open on") << r.why;
    }
}

// ttyS11 is COM12: the two-digit name must survive the probe, the connect and the status whole.
TEST(Connect, ReachesAPortNumberedAboveNine) {
    Station s(devices(12), {"/dev/ttyS11"});
    s.controller.connectPort(s.portList, -1);
    EXPECT_EQ(s.status(), "COM12");
    EXPECT_EQ(s.port.wire(), "open on");
}

// With no free port the probe still leaves a name, COM1, and the connect tries it. The open fails
// before DTR is touched, hence the empty wire.
TEST(Connect, WithNothingFreeReportsTheOpenErrorAndStaysClosed) {
    Station s(devices(4), {});
    ASSERT_TRUE(s.portList.isEmpty());
    EXPECT_EQ(s.port.portName(), "COM1");
    try {
        s.controller.connectPort(s.portList, -1);
        FAIL() << "connect with an empty list must fail";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text(), "Unable to open com port (Error: 2)");
    }
    EXPECT_FALSE(s.port.isOpen());
    EXPECT_EQ(s.status(), "отключён");
    EXPECT_EQ(s.port.wire(), "");
}

// The old port is closed before the new one opens. Moving sends no "n" and does not lower DTR
// first, unlike disconnectPort().
TEST(Connect, AgainToAnotherPortMovesTheConnection) {
    Station s(devices(5), {"/dev/ttyS1", "/dev/ttyS4"});
    s.controller.connectPort(s.portList, -1);
    s.controller.connectPort(s.portList, 0);
    EXPECT_EQ(s.port.portName(), "COM2");
    EXPECT_EQ(s.status(), "COM2");
    EXPECT_EQ(s.port.wire(), "open on close open on");
}

// Reopening would give the instrument a second DTR edge, so a connect to the port already open
// must leave the line alone.
TEST(Connect, AgainToTheSamePortKeepsItOpen) {
    Station s(devices(5), {"/dev/ttyS1", "/dev/ttyS4"});
    s.controller.connectPort(s.portList, 1);
    s.controller.connectPort(s.portList, 1);
    EXPECT_EQ(s.status(), "COM5");
    EXPECT_EQ(s.port.wire(), "open on");
}

// Left as it was, the status went on naming COM5 although no port was open any more.
TEST(Connect, FailingToMoveLeavesNoPortOpenAndSaysSo) {
    Station s(devices(5), {"/dev/ttyS1", "/dev/ttyS4"});
    s.controller.connectPort(s.portList, -1);
    s.port.setExistingPorts({"COM5"});  // COM2 was taken by another program meanwhile
    // The old port is already closed when the open of COM2 fails, so there is no connection to
    // fall back to and the status must show it.
    EXPECT_THROW(s.controller.connectPort(s.portList, 0), SerialError);
    EXPECT_FALSE(s.port.isOpen());
    EXPECT_EQ(s.status(), "отключён");
    EXPECT_EQ(s.port.wire(), "open on close");
}

TEST(Disconnect, SendsOneNBetweenDtrEdgesThenCloses) {
    Station s(devices(5), {"/dev/ttyS4"});
    s.controller.connectPort(s.portList, -1);
    s.port.clearWire();
    s.controller.disconnectPort();
    // DTR falls, "n" (hex 6e) goes out with no line end, DTR rises, and only then does the port
    // close.
    EXPECT_EQ(s.port.wire(), "off 6e on close");
    EXPECT_EQ(s.port.writes(), QList<QByteArray>({"n"}));
    EXPECT_FALSE(s.port.isOpen());
    EXPECT_EQ(s.status(), "отключён");
}

// Lowering DTR is the first step and throws on a closed port, so neither the "n" nor the close is
// reached.
TEST(Disconnect, WhileClosedFailsOnDtrAndSendsNothing) {
    Station s(devices(5), {"/dev/ttyS4"});
    try {
        s.controller.disconnectPort();
        FAIL() << "disconnect on a closed port must fail";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text(), "EscapeCommFunction function failed (Error: 9)");
    }
    EXPECT_EQ(s.port.wire(), "");
    EXPECT_EQ(s.status(), "отключён");
}

// The device is gone, so the log shows no DTR edge, "n" or close after "vanish". The port name
// stays selected, and the same connect call works afterwards.
TEST(Vanish, ClosesSaysSoOnceAndConnectWorksAgain) {
    Station s(devices(5), {"/dev/ttyS4"});
    QStringList notices;
    s.controller.setVanishNotice(
        [&](const QString& name, const QString& reason) { notices.append(name + ": " + reason); });
    s.controller.connectPort(s.portList, -1);
    s.port.vanish("cable pulled");
    EXPECT_EQ(notices, QStringList({"COM5: cable pulled"}));
    EXPECT_EQ(s.status(), "отключён");
    EXPECT_FALSE(s.port.isOpen());

    s.controller.connectPort(s.portList, -1);
    EXPECT_EQ(s.status(), "COM5");
    EXPECT_EQ(s.port.wire(), "open on vanish open on");
}

// With reconnection on, the controller waits for a vanished device and opens it again: no box,
// nothing sent while it is away, and the connection it restores is the one "Подключить" makes.
TEST(Reconnect, WaitsForTheDeviceAndOpensItAgainAsConnectDoes) {
    Station s(devices(5), {"/dev/ttyS4"});
    QStringList notices, told;
    s.controller.setVanishNotice([&](const QString& n, const QString&) { notices << n; });
    QObject::connect(
        &s.controller, &PortController::waitingForDevice,
        [&](const QString& n, const QString& why) { told << "wait " + n + " " + why; });
    QObject::connect(&s.controller, &PortController::deviceBack,
                     [&](const QString& n) { told << "back " + n; });
    // Sampled inside openChanged, because listeners must be able to tell a reopening from a
    // connect by hand at that very moment.
    bool reopenedOnItsOwn = false;
    QObject::connect(&s.port, &SerialPort::openChanged,
                     [&](bool open) { reopenedOnItsOwn = open && s.controller.reopening(); });
    s.controller.setReconnect(true);
    s.controller.connectPort(s.portList, -1);
    EXPECT_FALSE(reopenedOnItsOwn) << "a connect by hand is no reopening";

    // Set before the device vanishes, so that no retry can succeed until the test allows it.
    s.port.failOpen(ENOENT);  // the cable is out
    s.port.vanish("cable pulled");
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(told, QStringList{"wait COM5 cable pulled"});
    EXPECT_TRUE(s.controller.waiting());
    EXPECT_EQ(s.status(), "отключён");
    // Time for several failed retries. They must stay silent: the later comparison of `told` finds
    // a single "wait" entry.
    QTest::qWait(3 * PortController::kRetryMs);
    EXPECT_FALSE(s.port.isOpen());

    s.port.failOpen(0);  // back in
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.port.isOpen(); }, 4 * PortController::kRetryMs));
    EXPECT_TRUE(reopenedOnItsOwn);
    EXPECT_FALSE(s.controller.waiting());
    EXPECT_EQ(s.status(), "COM5");
    EXPECT_EQ(told, (QStringList{"wait COM5 cable pulled", "back COM5"}));
    // Failed retries leave no trace on the wire, and the restored connection raises DTR just as
    // the first did.
    EXPECT_EQ(s.port.wire(), "open on vanish open on");
}

TEST(Reconnect, DisconnectWhileWaitingOnlyEndsTheWait) {
    Station s(devices(5), {"/dev/ttyS4"});
    s.controller.setReconnect(true);
    s.controller.connectPort(s.portList, -1);
    s.port.failOpen(ENOENT);
    s.port.vanish();
    ASSERT_TRUE(s.controller.waiting());
    s.controller.disconnectPort();  // no DTR error: nothing was open to tell anything
    EXPECT_FALSE(s.controller.waiting());
    // The device could be opened again from here on, so a port that stays closed shows that the
    // retries have stopped.
    s.port.failOpen(0);
    QTest::qWait(3 * PortController::kRetryMs);
    EXPECT_FALSE(s.port.isOpen());
    EXPECT_EQ(s.port.wire(), "open on vanish");
    EXPECT_EQ(s.status(), "отключён");
}

// The recorder starts before its device may be there: it says why once and waits.
TEST(Reconnect, ConnectOrWaitSaysOnceWhyAndOpensWhenTheDeviceComes) {
    Station s(devices(5), {"/dev/ttyS4"});
    QStringList told;
    QObject::connect(&s.controller, &PortController::waitingForDevice,
                     [&](const QString&, const QString& why, int error) {
                         told << why + " / " + QString::number(error);
                     });
    s.port.failOpen(ENOENT);
    // Unlike connectPort(), this does not throw when the open fails; the reason arrives through
    // waitingForDevice.
    s.controller.connectOrWait(s.portList, -1);
    QTest::qWait(3 * PortController::kRetryMs);
    // The code beside the fixed text, for a program that words it in the system's language.
    EXPECT_EQ(told, QStringList{"Unable to open com port (Error: 2) / 2"});
    s.port.failOpen(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.port.isOpen(); }, 4 * PortController::kRetryMs));
    EXPECT_EQ(s.status(), "COM5");
    EXPECT_EQ(s.port.wire(), "open on");
}

// Off (the default), a pulled cable is told and nothing is retried; turned off while waiting,
// the wait ends.
TEST(Reconnect, OffNothingIsRetried) {
    Station s(devices(5), {"/dev/ttyS4"});
    int notices = 0;
    s.controller.setVanishNotice([&](const QString&, const QString&) { ++notices; });
    s.controller.connectPort(s.portList, -1);
    // Opening is not made to fail here, so any retry would succeed and show up on the wire.
    s.port.vanish();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(s.controller.waiting());

    s.controller.setReconnect(true);
    s.controller.connectPort(s.portList, -1);
    s.port.vanish();
    ASSERT_TRUE(s.controller.waiting());
    // Must stop a wait already under way, not just prevent the next one.
    s.controller.setReconnect(false);
    EXPECT_FALSE(s.controller.waiting());
    QTest::qWait(2 * PortController::kRetryMs);
    EXPECT_EQ(s.port.wire(), "open on vanish open on vanish");
}

// send() wraps its byte in a falling and a rising edge, while write() sends the bytes alone and
// leaves DTR to the caller. Hence "off 62 on" for each "b", but a bare 99 between the two pauses.
TEST(CommandChannel, BracketsEachCommandWithDtrAndAddsNoLineEnd) {
    RecordingPort port;
    CommandChannel channel(port, port.pauser());
    port.open();
    channel.dtrHigh();
    channel.send("b");
    channel.send("b");
    channel.dtrLow();
    channel.pause(5);
    channel.write(QString(QChar(0x99)));
    channel.pause(1);
    channel.dtrHigh();
    EXPECT_EQ(port.wire(), "open on off 62 on off 62 on off 5ms 99 1ms on");
}

// Each UTF-16 unit is cut to its low byte: 0x0462 becomes 0x62, the same byte as "b".
TEST(CommandChannel, SendsTheLowEightBitsOfEachCharacter) {
    const std::pair<QString, QByteArray> rows[] = {
        {"n", "n"},
        {QString(QChar(0x99)), "\x99"},
        {QString(QChar(0x0462)), "\x62"},  // no code page: only the low byte survives
        {"", ""},
    };
    for (const auto& [text, bytes] : rows) EXPECT_EQ(CommandChannel::toWire(text), bytes);
}

// send() lowers DTR, then the write throws, so the rising edge is never reached and the line stays
// low. A caller that catches the error must raise DTR itself if it needs it high.
TEST(CommandChannel, AFailedWriteSkipsTheRisingEdge) {
    RecordingPort port;
    CommandChannel channel(port, port.pauser());
    port.open();
    channel.dtrHigh();
    port.failWrite(EIO);
    try {
        channel.send("b");
        FAIL() << "the write must fail";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text(), "WriteFile function failed (Error: 5)");
    }
    EXPECT_EQ(port.wire(), "open on off");
}

}  // namespace
}  // namespace orvek
