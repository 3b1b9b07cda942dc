// What every SerialPort promises, run against each implementation: the real device on a
// pseudo-terminal, the recording double that the other tests use in its place (so the double
// cannot drift from the device), the routed port and the capture tap in front of the device, and
// a capture played back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>

#include "capture/Capture.h"
#include "capture/CapturePort.h"
#include "capture/ReplayPort.h"
#include "core/Error.h"
#include "serial/QtSerialDevice.h"
#include "serial/RoutedPort.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

constexpr int kWaitMs = 5000;

// The pieces the instrument sends in the cases below, in this order.
const QByteArray kFirstPiece("12:34\xff\n", 7);
const QByteArray kSecondPiece("AB");
const QByteArray kThirdPiece("C");

// The instrument on the master side of a pseudo-terminal; a device opens the slave side by name.
class Pty {
  public:
    Pty() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        ::close(slave);  // the device opens it by name
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        path_ = QString::fromLocal8Bit(name);
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    bool ready() const { return master_ >= 0; }
    const QString& path() const { return path_; }
    // A device that knows only COM3, which leads here.
    std::unique_ptr<QtSerialDevice> device() const {
        PortMap map;
        map.setPath(3, path_);
        auto device = std::make_unique<QtSerialDevice>(map);
        device->setPortName("COM3");
        return device;
    }
    void send(const QByteArray& bytes) {
        ASSERT_EQ(::write(master_, bytes.constData(), bytes.size()), bytes.size());
    }
    // What the instrument received: `count` bytes, or everything within a short while when the
    // count is 0, so that "nothing arrived" is a real observation.
    QByteArray received(int count) {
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
    void hangUp() {
        ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    QString path_;
};

// Every backend says what its port is, how the instrument sends and what it received, and how
// the device goes away. kHearsWrites: what is written reaches someone who can be asked. kNamed:
// a port name can lead nowhere.

// The real device.
class DeviceBackend {
  public:
    static constexpr bool kHearsWrites = true;
    static constexpr bool kNamed = true;
    static std::string name() { return "QtSerialDevice"; }
    bool ready() const { return pty_.ready(); }
    SerialPort& port() { return *device_; }
    // What a report of the device going away must name.
    QString path() const { return pty_.path(); }
    void peerSend(const QByteArray& bytes) { pty_.send(bytes); }
    QByteArray peerReceived(int count) { return pty_.received(count); }
    void pullCable() { pty_.hangUp(); }

  private:
    Pty pty_;
    std::unique_ptr<QtSerialDevice> device_ = pty_.device();
};

// The recording double: what it is fed arrives, what it writes is logged.
class RecordingBackend {
  public:
    static constexpr bool kHearsWrites = true;
    static constexpr bool kNamed = true;
    static std::string name() { return "RecordingPort"; }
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

// ComPort1 with a capture routed to COM4: every other name, COM3 among them, reaches the device.
class RoutedBackend {
  public:
    static constexpr bool kHearsWrites = true;
    static constexpr bool kNamed = true;
    static std::string name() { return "RoutedPort"; }
    RoutedBackend() {
        port_.route(QStringLiteral("COM4"), std::make_unique<RecordingPort>());
        port_.setPortName("COM3");
    }
    bool ready() const { return pty_.ready(); }
    SerialPort& port() { return port_; }
    QString path() const { return pty_.path(); }
    void peerSend(const QByteArray& bytes) { pty_.send(bytes); }
    QByteArray peerReceived(int count) { return pty_.received(count); }
    void pullCable() { pty_.hangUp(); }

  private:
    Pty pty_;
    RoutedPort port_{pty_.device()};
};

// The session's tap in front of the device, capturing: it takes each piece as it comes.
class CaptureBackend {
  public:
    static constexpr bool kHearsWrites = true;
    static constexpr bool kNamed = true;
    static std::string name() { return "CapturePort"; }
    CaptureBackend() {
        opened_ = writer_.open(dir_.filePath(QStringLiteral("wire.cap")));
        port_.setWriter(&writer_);
    }
    ~CaptureBackend() { port_.setWriter(nullptr); }
    bool ready() const { return pty_.ready() && opened_; }
    SerialPort& port() { return port_; }
    QString path() const { return pty_.path(); }
    void peerSend(const QByteArray& bytes) { pty_.send(bytes); }
    QByteArray peerReceived(int count) { return pty_.received(count); }
    void pullCable() { pty_.hangUp(); }

  private:
    Pty pty_;
    std::unique_ptr<QtSerialDevice> device_ = pty_.device();
    QTemporaryDir dir_;
    CaptureWriter writer_;
    bool opened_ = false;
    CapturePort port_{*device_};
};

// A capture played back. Its instrument is the file: the pieces the cases send are in it already,
// 600 ms apart, so that each case has read one before the next plays. The cable is pulled by the
// file going bad after them. What is written goes nowhere.
class ReplayBackend {
  public:
    static constexpr bool kHearsWrites = false;
    static constexpr bool kNamed = false;
    static std::string name() { return "ReplayPort"; }
    ReplayBackend() {
        QFile f(file_);
        ready_ = f.open(QIODevice::WriteOnly) &&
                 f.write(QByteArray(kCaptureHeader) + "0 open COM3 /dev/ttyUSB0\n" +
                         line(100'000, kFirstPiece) + line(700'000, kSecondPiece) +
                         line(1'300'000, kThirdPiece)) > 0;
        port_.setPortName("COM3");
    }
    bool ready() const { return ready_; }
    SerialPort& port() { return port_; }
    QString path() const { return file_; }
    // The case sends what the file holds next, in that order.
    void peerSend(const QByteArray& bytes) {
        const QByteArray script[] = {kFirstPiece, kSecondPiece, kThirdPiece};
        ASSERT_LT(sent_, 3);
        EXPECT_EQ(bytes, script[sent_++]);
    }
    QByteArray peerReceived(int) { return {}; }
    void pullCable() {
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("1400000 rx zz\n");
    }

  private:
    static QByteArray line(qint64 us, const QByteArray& bytes) {
        return QByteArray::number(us) + " rx " + bytes.toHex() + "\n";
    }
    QTemporaryDir dir_;
    QString file_ = dir_.filePath(QStringLiteral("played.cap"));
    bool ready_ = false;
    int sent_ = 0;
    ReplayPort port_{file_};
};

template <typename Backend>
class PortContract : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(backend.ready()) << std::strerror(errno); }
    Backend backend;
};

using Backends =
    ::testing::Types<DeviceBackend, RecordingBackend, RoutedBackend, CaptureBackend, ReplayBackend>;
struct BackendNames {
    template <typename T>
    static std::string GetName(int) {
        return T::name();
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
    QSignalSpy ready(&port, &SerialPort::readyRead);
    port.open();
    port.write(QByteArray("n\x99\r", 3));
    if constexpr (TypeParam::kHearsWrites) {
        EXPECT_EQ(this->backend.peerReceived(3),
                  QByteArray("n\x99\r", 3));  // raw: no CR-LF changes
    }

    this->backend.peerSend(kFirstPiece);
    QByteArray got;
    while (got.size() < kFirstPiece.size() && (ready.count() > 0 || ready.wait(kWaitMs))) {
        ready.clear();
        got += port.readAll();
    }
    EXPECT_EQ(got, kFirstPiece);
    EXPECT_EQ(port.bytesAvailable(), 0);
}

// A port may say only of the first piece after a read that bytes have come; it counts every
// piece, and says so again for the first piece after the next read. A reader that waits for a
// signal per piece, or reads only what was signalled, fails here.
TYPED_TEST(PortContract, SaysBytesCameAtLeastForTheFirstPieceAfterEachReadAndCountsThemAll) {
    SerialPort& port = this->backend.port();
    QSignalSpy ready(&port, &SerialPort::readyRead);
    port.open();
    this->backend.peerSend(kFirstPiece);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() > 0; }, kWaitMs));
    // Not read yet: the next piece joins it, signalled or not.
    this->backend.peerSend(kSecondPiece);
    const qint64 both = kFirstPiece.size() + kSecondPiece.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.bytesAvailable() == both; }, kWaitMs))
        << port.bytesAvailable();
    EXPECT_EQ(port.readAll(), kFirstPiece + kSecondPiece);
    EXPECT_EQ(port.bytesAvailable(), 0);

    ready.clear();
    this->backend.peerSend(kThirdPiece);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() > 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.bytesAvailable() == 1; }, kWaitMs));
    EXPECT_EQ(port.readAll(), kThirdPiece);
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
    if constexpr (!TypeParam::kNamed) GTEST_SKIP() << "a replay plays its file under any name";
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
