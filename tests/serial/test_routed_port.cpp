// ComPort1 with a COM name routed to a port of its own (a capture played back): each name reaches
// its port, and moving between them on an open port behaves as one device moving between names.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "serial/RoutedPort.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

struct Routed {
    RecordingPort* device;
    RecordingPort* replay;
    RoutedPort port;
    Routed(std::unique_ptr<RecordingPort> d, std::unique_ptr<RecordingPort> r)
        : device(d.get()), replay(r.get()), port(std::move(d)) {
        port.route(QStringLiteral("COM4"), std::move(r));
    }
    Routed() : Routed(std::make_unique<RecordingPort>(), std::make_unique<RecordingPort>()) {}
};

TEST(RoutedPort, EachNameReachesItsOwnPortAndOnlyThatPortSpeaks) {
    Routed r;
    QSignalSpy ready(&r.port, &SerialPort::readyRead);
    r.port.setPortName("COM4");
    r.port.open();
    r.port.write("b");
    EXPECT_EQ(r.replay->wire(), "open 62");
    EXPECT_EQ(r.device->wire(), "");
    r.replay->feed("xy");
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(r.port.bytesAvailable(), 2);
    EXPECT_EQ(r.port.readAll(), "xy");
    // The window hears the end of a replay through ComPort1.
    QSignalSpy playedOut(&r.port, &SerialPort::playedOut);
    emit r.replay->playedOut();
    EXPECT_EQ(playedOut.count(), 1);

    r.port.close();
    r.port.setPortName("COM2");
    r.port.open();
    r.port.setDtr(true);
    EXPECT_EQ(r.device->wire(), "open on");
    EXPECT_EQ(r.device->portName(), "COM2");
}

// "Подключить" on another name while connected: the one port closes and the other opens, and the
// session hears both.
TEST(RoutedPort, ANewNameOnAnOpenPortClosesOneAndOpensTheOther) {
    Routed r;
    QSignalSpy changed(&r.port, &SerialPort::openChanged);
    r.port.setPortName("COM2");
    r.port.open();
    r.port.setPortName("COM4");
    EXPECT_FALSE(r.device->isOpen());
    EXPECT_TRUE(r.replay->isOpen());
    EXPECT_TRUE(r.port.isOpen());
    EXPECT_EQ(r.port.portName(), "COM4");
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed[1][0].toBool(), false);
    EXPECT_EQ(changed[2][0].toBool(), true);
    // Between two names of the device, the device itself moves.
    r.port.setPortName("COM2");
    r.port.setPortName("COM3");
    EXPECT_EQ(r.device->wire(), "open close open close open");
}

}  // namespace
}  // namespace orvek
