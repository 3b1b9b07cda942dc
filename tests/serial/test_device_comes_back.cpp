#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "serial/CommandChannel.h"
#include "serial/DeviceIdentity.h"
#include "serial/PortController.h"
#include "serial/QtSerialDevice.h"

namespace orvek {
namespace {

// One end of a cable: a pseudo-terminal whose master the test holds. Closing the master is
// pulling the plug: the viewer's side hangs up.
class Plug {
  public:
    Plug() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        ::close(slave);
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        path_ = QString::fromLocal8Bit(name);
    }
    ~Plug() { pull(); }
    const QString& path() const { return path_; }
    bool ok() const { return master_ >= 0; }
    void pull() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void send(const QByteArray& bytes) {
        ASSERT_EQ(::write(master_, bytes.constData(), bytes.size()), bytes.size());
    }

  private:
    int master_ = -1;
    QString path_;
};

// Points `link` at `target`, replacing what it pointed at, as udev moves a by-id link.
void pointLink(const QString& link, const QString& target) {
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

TEST(LastingDeviceName, IsTheByIdLinkOfTheSameNodeElseThePathAsGiven) {
    QTemporaryDir byId;
    Plug a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    const QString linkA = byId.filePath("usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    pointLink(linkA, a.path());
    pointLink(byId.filePath("usb-Prolific_PL2303-if00-port0"), "/nonexistent/ttyUSB9");
    struct Row {
        const char* why;
        QString path;
        QString lasting;
    };
    const Row rows[] = {
        {"a node with a link is known by the link", a.path(), linkA},
        {"a node without one by its path", b.path(), b.path()},
        {"the link itself stays the link", linkA, linkA},
        {"nothing there: the path as given", "/nonexistent/ttyUSB0", "/nonexistent/ttyUSB0"},
    };
    for (const Row& r : rows) EXPECT_EQ(lastingDeviceName(r.path, byId.path()), r.lasting) << r.why;
    EXPECT_EQ(currentDeviceNode(linkA), a.path());
    EXPECT_TRUE(currentDeviceNode("/nonexistent/ttyUSB0").isEmpty());
}

// The real device behind a port controller with reconnection on.
class ComesBack : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QtSerialDevice device;
    DisplayFields fields;
    CommandChannel channel{device, [](int) {}};
    PortController controller{device, channel, fields};

    void connectTo(const QString& path) {
        PortMap map;
        map.setPath(3, path);
        device.setPortMap(map);
        device.setByIdFolder(tmp.filePath("by-id"));
        controller.setReconnect(true);
        controller.connectPort({"COM3"}, 0);
        ASSERT_TRUE(device.isOpen());
    }
    // Connected to the adapter's node, which also has its by-id link (byId).
    void connectByNode(Plug& adapter) {
        ASSERT_TRUE(QDir(tmp.path()).mkdir("by-id"));
        pointLink(byId, adapter.path());
        connectTo(adapter.path());
    }
    const QString byId = tmp.filePath("by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");

    // Bytes from the instrument reach the open port.
    bool hears(Plug& plug) {
        device.readAll();
        plug.send("12:30:45 ok\r\n");
        return QTest::qWaitFor([&] { return device.bytesAvailable() > 0; }, 3000);
    }
};

// A link the user gave (as a by-id link, or a link of their own) is followed afresh at each try:
// the device is found on the new node it points at.
TEST_F(ComesBack, ThroughALinkThatMovesToAnotherNode) {
    Plug first;
    ASSERT_TRUE(first.ok());
    const QString link = tmp.filePath("instrument");
    pointLink(link, first.path());
    connectTo(link);
    QSignalSpy back(&controller, &PortController::deviceBack);

    auto second = std::make_unique<Plug>();  // made first, so it has a node of its own
    ASSERT_TRUE(second->ok());
    // As udev does: the link goes with the device. Left behind, it would lead to whatever next
    // takes the freed node.
    first.pull();
    QFile::remove(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.waiting(); }, 3000));
    EXPECT_FALSE(device.isOpen());
    pointLink(link, second->path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return back.count() == 1; }, 3 * PortController::kRetryMs))
        << "back.count() never became 1";
    EXPECT_EQ(device.devicePath(), second->path());
    EXPECT_EQ(fields.get(Field::PortStatus), "COM3");
    EXPECT_TRUE(hears(*second));
}

// The port was given as the device node; it comes back under another node, found through the
// by-id link of the node it had.
TEST_F(ComesBack, UnderAnotherNodeThroughItsByIdLink) {
    Plug first;
    ASSERT_TRUE(first.ok());
    connectByNode(first);
    QSignalSpy back(&controller, &PortController::deviceBack);

    auto second = std::make_unique<Plug>();
    ASSERT_TRUE(second->ok());
    first.pull();
    QFile::remove(byId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.waiting(); }, 3000));
    // Nothing comes back under the old node's name; the adapter's link moves to its new node.
    QTest::qWait(2 * PortController::kRetryMs);
    EXPECT_EQ(back.count(), 0);
    pointLink(byId, second->path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return back.count() == 1; }, 3 * PortController::kRetryMs))
        << "back.count() never became 1";
    EXPECT_EQ(device.devicePath(), second->path());
    EXPECT_TRUE(hears(*second));
}

// After "Отключить" the user's "Подключить" opens what the name leads to now, not the adapter
// it had before: another adapter plugged in meanwhile is the one the user means.
TEST_F(ComesBack, AConnectByTheUserOpensWhatTheNameLeadsToNow) {
    Plug first;
    ASSERT_TRUE(first.ok());
    connectByNode(first);
    controller.disconnectPort();
    auto other = std::make_unique<Plug>();
    ASSERT_TRUE(other->ok());
    first.pull();
    QFile::remove(byId);
    PortMap map;
    map.setPath(3, other->path());  // the port list follows the devices
    device.updatePortMap(map);
    controller.connectPort({"COM3"}, 0);
    ASSERT_TRUE(device.isOpen());
    EXPECT_EQ(device.devicePath(), other->path());
    EXPECT_TRUE(hears(*other));
}

}  // namespace
}  // namespace orvek
