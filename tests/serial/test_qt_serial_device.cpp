#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "core/Error.h"
#include "serial/CommandChannel.h"
#include "serial/PortController.h"
#include "serial/QtSerialDevice.h"

namespace orvek {
namespace {

// A pseudo-terminal stands in for the instrument: the device opens its slave side as COM3, the
// test plays the instrument on the master side.
class PtyDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0) << std::strerror(errno);
        ::close(slave);  // the device opens it by name
        termios raw{};
        ASSERT_EQ(::tcgetattr(master_, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(master_, TCSANOW, &raw), 0);
        path_ = QString::fromLocal8Bit(name);
        map_.setPath(3, path_);
        device_.setPortMap(map_);
        device_.setPortName("COM3");
    }
    void TearDown() override {
        device_.close();
        if (master_ >= 0) ::close(master_);
    }

    // What the instrument received, waiting at most a few seconds for `count` bytes.
    QByteArray peerRead(int count) {
        QByteArray got;
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) break;
            char buf[64];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }
    // Everything the instrument received within `ms`; empty when nothing came.
    QByteArray peerReadWithin(int ms) {
        QByteArray got;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, ms) == 1) {
            char buf[64];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }

    int master_ = -1;
    QString path_;
    PortMap map_;
    QtSerialDevice device_;
};

TEST_F(PtyDevice, DtrOnALineWithoutModemControlIsANoOp) {
    device_.open();
    CommandChannel channel(device_, [](int) {});
    EXPECT_NO_THROW(channel.dtrHigh());
    EXPECT_NO_THROW(channel.send("b"));
    EXPECT_EQ(peerRead(1), "b");
}

// An adapter hands a message over in pieces; waking the window for each would cost more than the
// message. The device signals the first piece after a read, counts what waits in the system's
// buffer, and a read takes all of it in order; the next piece is signalled again.
TEST_F(PtyDevice, OnlyTheFirstPieceAfterAReadIsSignalledAndAReadTakesEveryPiece) {
    device_.open();
    QSignalSpy ready(&device_, &SerialPort::readyRead);
    const QList<QByteArray> pieces{"###\r\n00", "0123\r\n", QByteArray("\xff\x00tech", 6),
                                   "end\r\n"};
    for (const QByteArray& piece : pieces) {
        ASSERT_EQ(::write(master_, piece.constData(), piece.size()), piece.size());
        QTest::qWait(20);  // each piece reaches the device on its own
    }
    const QByteArray all = pieces.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device_.bytesAvailable() == all.size(); }, 5000))
        << "device_.bytesAvailable() never became all.size()";
    QTest::qWait(20);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(device_.readAll(), all);
    EXPECT_EQ(device_.bytesAvailable(), 0);

    ASSERT_EQ(::write(master_, "kkk", 3), 3);
    EXPECT_TRUE(ready.wait(5000));
    EXPECT_EQ(ready.count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device_.bytesAvailable() == 3; }, 5000))
        << "device_.bytesAvailable() never became 3";
    EXPECT_EQ(device_.readAll(), "kkk");
}

TEST_F(PtyDevice, ASecondOpenOfTheSamePortIsRefusedAsBusy) {
    device_.open();
    QtSerialDevice other(map_);
    other.setPortName("COM3");
    try {
        other.open();
        FAIL() << "the port is held";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text().toStdString(), "Unable to open com port (Error: 16)");
    }
    EXPECT_FALSE(other.isOpen());
    EXPECT_TRUE(device_.isOpen());
    // The probe sees the held port as busy, not as one without rights, and as free once it is
    // closed.
    EXPECT_EQ(openExclusively(path_), PortAccess::Busy);
    EXPECT_TRUE(probePorts(map_).names.isEmpty());
    EXPECT_TRUE(probePorts(map_).noRights.isEmpty());
    device_.close();
    EXPECT_EQ(openExclusively(path_), PortAccess::Free);
    EXPECT_EQ(probePorts(map_).names, QStringList({"COM3"}));
}

// Root opens any device, so the probe runs without root's rights: as nobody when the tests run as
// root (as in CI), else as this user with the device's rights taken away.
TEST_F(PtyDevice, ADeviceThisUserMayNotOpenIsNoRightsNotBusy) {
    // A copy of the probe where any user may run it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString probe = dir.filePath(QStringLiteral("probe_port"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEK_PROBE_PORT_BIN), probe));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(probe).constData(), 0755), 0);
    QString program = probe;
    QStringList args{path_};
    if (::geteuid() == 0) {
        program = QStringLiteral("setpriv");
        args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", probe, path_};
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0), 0);
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under the sanitizers: nobody may not read the leak suppressions, and leaks are not the point.
    env.remove(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    run.setProcessEnvironment(env);
    run.start(program, args);
    ASSERT_TRUE(run.waitForFinished(30000)) << program.toStdString();
    // A container whose root may not change user cannot show this; say so rather than fail.
    const QByteArray refused = run.readAllStandardError();
    if (program == QStringLiteral("setpriv") && run.exitCode() != 0 &&
        refused.startsWith("setpriv:"))
        GTEST_SKIP() << "cannot run the probe as nobody here: " << refused.trimmed().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << refused.toStdString();
    EXPECT_EQ(run.readAllStandardOutput().toStdString(), "no-rights\n");
}

TEST(OpenExclusively, APathWithNoDeviceIsAbsent) {
    EXPECT_EQ(openExclusively(QStringLiteral("/dev/orvek-test-no-such-device")),
              PortAccess::Absent);
}

TEST_F(PtyDevice, AWriteToAHungUpLineFailsWithTheSystemCode) {
    QSignalSpy gone(&device_, &SerialPort::vanished);
    device_.open();
    ::close(master_);
    master_ = -1;
    try {
        device_.write("b");
        ADD_FAILURE() << "the line is gone";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text().toStdString(), "WriteFile function failed (Error: 5)");
    }
    EXPECT_TRUE(gone.count() == 1 || gone.wait(5000));
}

// Flow control holding the line, or an adapter that stalls, keeps the bytes queued: the write gives
// up at its deadline (100 ms a byte plus 1000 ms) with the system's time-out code, drops what is
// stuck, and the port goes on working.
TEST_F(PtyDevice, AWriteThatNeverDrainsFailsAtItsDeadline) {
    device_.open();
    bool stalled = true;
    device_.setOutputQueued(
        [&](int fd) { return stalled ? 1 : QtSerialDevice::kernelOutputQueued(fd); });
    QElapsedTimer waited;
    waited.start();
    try {
        device_.write("b");
        ADD_FAILURE() << "the queue never drains";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text().toStdString(), "WriteFile function failed (Error: 110)");
    }
    EXPECT_GE(waited.elapsed(), 1100);
    EXPECT_TRUE(device_.isOpen());
    peerReadWithin(100);  // whatever left before the flush
    stalled = false;
    device_.write("n");
    EXPECT_EQ(peerRead(1), "n");
}

// A write may take the component's 100 ms a byte plus a second; on a line so slow that a byte
// takes longer than that, the bytes' own time on the line plus the second, so that a healthy slow
// line is not cut off mid-command.
TEST(QtSerialDevice, TheWriteDeadlineFollowsTheLineSettings) {
    struct Row {
        const char* why;
        qint32 baud;
        QSerialPort::DataBits data;
        QSerialPort::Parity parity;
        QSerialPort::StopBits stop;
        qsizetype bytes;
        qint64 byteUs;
        qint64 deadlineMs;
    };
    const Row rows[] = {
        {"the instrument's line", 115200, QSerialPort::Data8, QSerialPort::NoParity,
         QSerialPort::OneStop, 1, 87, 1100},
        {"eight bytes", 115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop, 8,
         87, 1800},
        {"9600 baud", 9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop, 8,
         1042, 1800},
        // 12 bits at 110 baud: 109 ms a byte, over the component's 100.
        {"110 baud, parity, two stop bits", 110, QSerialPort::Data8, QSerialPort::EvenParity,
         QSerialPort::TwoStop, 10, 109091, 2091},
        {"75 baud", 75, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop, 8, 133334,
         2067},
        {"50 baud", 50, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop, 8, 200000,
         2600},
        {"50 baud, 5 bits, 1.5 stop bits", 50, QSerialPort::Data5, QSerialPort::NoParity,
         QSerialPort::OneAndHalfStop, 2, 150000, 1300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        PortSettings s;
        s.baudRate = r.baud;
        s.dataBits = r.data;
        s.parity = r.parity;
        s.stopBits = r.stop;
        EXPECT_EQ(QtSerialDevice::byteTimeUs(s), r.byteUs);
        EXPECT_EQ(QtSerialDevice::writeDeadlineMs(s, r.bytes), r.deadlineMs);
        // The device's own deadline is the one of the settings it was given last.
        QtSerialDevice device;
        device.setSettings(s);
        EXPECT_EQ(device.writeDeadlineMs(r.bytes), r.deadlineMs);
    }
}

TEST(QtSerialDevice, OpenFailsWithTheSystemCodeForMissingDevices) {
    struct Row {
        const char* why;
        QString name;
        QString path;
    };
    // Names that lead nowhere are part of every port's contract (test_port_contract.cpp).
    const Row rows[] = {
        {"no such device", "COM4", "/nonexistent/ttyORVEK"},
    };
    for (const Row& r : rows) {
        PortMap map;
        if (!r.path.isEmpty()) map.setPath(4, r.path);
        QtSerialDevice device(map);
        device.setPortName(r.name);
        try {
            device.open();
            ADD_FAILURE() << r.why;
        } catch (const SerialError& e) {
            EXPECT_EQ(e.text(), "Unable to open com port (Error: 2)") << r.why;
            EXPECT_FALSE(e.detail().isEmpty()) << r.why;
        }
        EXPECT_FALSE(device.isOpen()) << r.why;
    }
}

TEST(QtSerialDevice, ConnectWithNoPortFoundShowsTheOpenError) {
    QtSerialDevice device;
    DisplayFields fields;
    CommandChannel channel(device, [](int) {});
    PortController controller(device, channel, fields);
    try {
        controller.connectPort({}, -1);
        FAIL() << "nothing to connect to";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.text(), "Unable to open com port (Error: 2)");
    }
    EXPECT_EQ(fields.get(Field::PortStatus), "отключён");
}

}  // namespace
}  // namespace orvek
