// What every SerialPort promises, run against the real device on a pseudo-terminal and against the
// recording double that the other tests use in its place, so the double cannot drift from the
// device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>

#include "core/Error.h"
#include "serial/QtSerialDevice.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

constexpr int kWaitMs = 5000;

// The real device, its COM3 on the slave side of a pseudo-terminal; the test is the instrument on
// the master side.
class DeviceBackend {
  public:
    DeviceBackend() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        ::close(slave);  // the device opens it by name
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        PortMap map;
        path_ = QString::fromLocal8Bit(name);
        map.setPath(3, path_);
        device_.setPortMap(map);
        device_.setPortName("COM3");
    }
    ~DeviceBackend() {
        device_.close();
        if (master_ >= 0) ::close(master_);
    }
    bool ready() const { return master_ >= 0; }
    SerialPort& port() { return device_; }
    // What a report of the device going away must name.
    QString path() const { return path_; }
    void peerSend(const QByteArray& bytes) {
        ASSERT_EQ(::write(master_, bytes.constData(), bytes.size()), bytes.size());
    }
    // What the instrument received: `count` bytes, or everything within a short while when the
    // count is 0, so that "nothing arrived" is a real observation.
    QByteArray peerReceived(int count) {
        QByteArray got;
        const int waitMs = count > 0 ? kWaitMs : 200;
        pollfd p{master_, POLLIN, 0};
        while ((count == 0 || got.size() < count) && ::poll(&p, 1, waitMs) == 1) {
            char buf[64];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }
    void pullCable() {
        ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    QString path_;
    QtSerialDevice device_;
};

// The recording double: what it is fed arrives, what it writes is logged.
class RecordingBackend {
  public:
    RecordingBackend() {
        port_.setExistingPorts({QStringLiteral("COM3")});  // as the device's map knows only COM3
        port_.setPortName("COM3");
    }
    bool ready() const { return true; }
    SerialPort& port() { return port_; }
    QString path() const { return QStringLiteral("device removed"); }
    void peerSend(const QByteArray& bytes) { port_.feed(bytes); }
    QByteArray peerReceived(int) {
        QByteArray got;
        for (const QByteArray& w : port_.writes()) got += w;
        return got;
    }
    void pullCable() { port_.vanish(path()); }

  private:
    RecordingPort port_;
};

template <typename Backend>
class PortContract : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(backend.ready()) << std::strerror(errno); }
    Backend backend;
};

using Backends = ::testing::Types<DeviceBackend, RecordingBackend>;
struct BackendNames {
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, DeviceBackend> ? "QtSerialDevice" : "RecordingPort";
    }
};
TYPED_TEST_SUITE(PortContract, Backends, BackendNames);

TYPED_TEST(PortContract, OpensAndClosesOnceEachAndSaysSo) {
    SerialPort& port = this->backend.port();
    QSignalSpy changed(&port, &SerialPort::openChanged);
    port.open();
    port.open();
    EXPECT_TRUE(port.isOpen());
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed[0][0].toBool());
    EXPECT_FALSE(changed[1][0].toBool());
}

TYPED_TEST(PortContract, CarriesBytesBothWaysUnchanged) {
    SerialPort& port = this->backend.port();
    port.open();
    port.write(QByteArray("n\x99\r", 3));
    EXPECT_EQ(this->backend.peerReceived(3), QByteArray("n\x99\r", 3));  // raw: no CR-LF changes

    QSignalSpy ready(&port, &SerialPort::readyRead);
    const QByteArray sent("12:34\xff\n", 7);
    this->backend.peerSend(sent);
    QByteArray got;
    while (got.size() < sent.size() && (ready.count() > 0 || ready.wait(kWaitMs))) {
        ready.clear();
        got += port.readAll();
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(port.bytesAvailable(), 0);
}

TYPED_TEST(PortContract, AClosedPortRefusesDtrAndWritesWithTheComponentTexts) {
    SerialPort& port = this->backend.port();
    const std::pair<std::function<void()>, QString> rows[] = {
        {[&] { port.setDtr(true); }, "EscapeCommFunction function failed (Error: 9)"},
        {[&] { port.setDtr(false); }, "EscapeCommFunction function failed (Error: 9)"},
        {[&] { port.write("n"); }, "WriteFile function failed (Error: 9)"},
    };
    for (const auto& [call, text] : rows) {
        try {
            call();
            ADD_FAILURE() << text.toStdString();
        } catch (const SerialError& e) {
            EXPECT_EQ(e.text(), text);
            EXPECT_EQ(e.code(), EBADF);
        }
    }
    EXPECT_EQ(this->backend.peerReceived(0), "");
}

TYPED_TEST(PortContract, APulledCableClosesThePortAndSaysSoOnce) {
    SerialPort& port = this->backend.port();
    QSignalSpy gone(&port, &SerialPort::vanished);
    QSignalSpy changed(&port, &SerialPort::openChanged);
    port.open();
    this->backend.pullCable();
    ASSERT_TRUE(gone.count() == 1 || gone.wait(kWaitMs));
    QTest::qWait(700);  // room for a second report, which must not come
    EXPECT_EQ(gone.count(), 1);
    EXPECT_TRUE(gone[0][0].toString().contains(this->backend.path()))
        << gone[0][0].toString().toStdString();
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed[1][0].toBool());
}

TYPED_TEST(PortContract, ANameThatLeadsNowhereDoesNotOpen) {
    SerialPort& port = this->backend.port();
    for (const QString& name : {QStringLiteral("COM9"), QString()}) {
        port.setPortName(name);
        try {
            port.open();
            ADD_FAILURE() << name.toStdString() << " opened";
        } catch (const SerialError& e) {
            EXPECT_EQ(e.text(), "Unable to open com port (Error: 2)") << name.toStdString();
        }
        EXPECT_FALSE(port.isOpen());
    }
}

}  // namespace
}  // namespace orvek
