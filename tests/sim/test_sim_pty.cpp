// The instrument on a real pseudo-terminal, seen from the viewer's end: a raw file descriptor,
// and QSerialPort in the same event loop as the instrument (the viewer's demo mode).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSerialPort>

#include "sim/SimSession.h"
#include "tests/support/QtPrinters.h"

using namespace orvek::sim;

namespace {

int openRaw(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fd;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Reads from fd, running the event loop that pumps the instrument, until `until` has arrived
// (returns everything read) or the deadline passes.
QByteArray readUntil(int fd, const QByteArray& until, int ms = 5000) {
    QByteArray got;
    const QDeadlineTimer deadline(ms);
    while (!got.contains(until) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
        }
    }
    return got;
}

void writeAll(int fd, const QByteArray& b) {
    ASSERT_EQ(::write(fd, b.constData(), b.size()), b.size());
}

SimOptions fastOptions(WriteMode mode) {
    SimOptions o;
    o.seed = 12;
    o.rate = 5;
    o.write = mode;
    return o;
}

const QRegularExpression kStatusLine(QStringLiteral(R"(\d\d:\d\d:\d\d ok\r\n)"));

}  // namespace

TEST(SimPty, RoundTripThroughARawTerminalInEveryWriteMode) {
    for (WriteMode mode : {WriteMode::Whole, WriteMode::Paced, WriteMode::Torn}) {
        SCOPED_TRACE(writeModeName(mode).toStdString());
        SimSession sim(fastOptions(mode));
        QString error;
        ASSERT_TRUE(sim.open(&error)) << error.toStdString();
        EXPECT_TRUE(sim.slavePath().startsWith("/dev/pts/"));
        const int fd = openRaw(sim.slavePath());
        ASSERT_GE(fd, 0);

        const QByteArray status = readUntil(fd, "ok\r\n");
        EXPECT_TRUE(kStatusLine.match(QString::fromLatin1(status)).hasMatch())
            << status.toStdString();

        QByteArrayList frames;
        QObject::connect(&sim.instrument(), &SimInstrument::transmit, [&](const QByteArray& b) {
            if (!b.endsWith(" ok\r\n")) frames << b;
        });
        writeAll(fd, "b");
        QByteArray got = readUntil(fd, "techend");
        ASSERT_GE(frames.size(), 2);
        // The bytes arrive untouched: CR LF stays CR LF, nothing is echoed or added.
        EXPECT_TRUE(frames[0].endsWith("kkkend\r\n"));
        EXPECT_TRUE(got.contains(frames[0])) << got.toStdString();
        EXPECT_TRUE(frames[1].endsWith("techend"));
        EXPECT_TRUE(got.contains(frames[1])) << got.toStdString();

        writeAll(fd, "ci");
        got = readUntil(fd, "PIN 1234\r\n");
        EXPECT_TRUE(got.contains("PIN 1234\r\n"));

        writeAll(fd, "n");
        const QDeadlineTimer off(5000);
        while (sim.instrument().outputOn() && !off.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(sim.instrument().outputOn());
        got = readUntil(fd, " ok\r\n");
        EXPECT_TRUE(got.endsWith(" ok\r\n")) << got.toStdString();
        ::close(fd);
    }
}

TEST(SimPty, ViewerMayCloseAndReopenThePort) {
    SimSession sim(fastOptions(WriteMode::Whole));
    ASSERT_TRUE(sim.open());
    for (int round = 0; round < 3; ++round) {
        const int fd = openRaw(sim.slavePath());
        ASSERT_GE(fd, 0) << round;
        writeAll(fd, round % 2 ? "n" : "b");
        const QByteArray got =
            readUntil(fd, round % 2 ? QByteArray(" ok\r\n") : QByteArray("kkkend\r\n"));
        EXPECT_TRUE(got.endsWith(round % 2 ? QByteArray(" ok\r\n") : QByteArray("kkkend\r\n")))
            << round;
        ::close(fd);
        // Nobody holds the port for a moment; the instrument goes on talking into the void.
        const QDeadlineTimer pause(300);
        while (!pause.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(sim.pty().isOpen());
}

TEST(SimPty, QSerialPortInTheSameEventLoopReachesTheInstrument) {
    // The viewer's demo mode: its serial port and the instrument share one thread, so a write
    // that waited for the instrument to read would never return.
    SimSession sim(fastOptions(WriteMode::Paced));
    ASSERT_TRUE(sim.open());
    QSerialPort port(sim.slavePath());
    port.setBaudRate(115200);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    QByteArray got;
    auto readFor = [&](const QByteArray& until) {
        const QDeadlineTimer deadline(5000);
        while (!got.contains(until) && !deadline.hasExpired()) {
            port.waitForReadyRead(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            got += port.readAll();
        }
    };
    readFor("ok\r\n");
    EXPECT_TRUE(got.contains(" ok\r\n"));
    port.write("b");
    ASSERT_TRUE(port.waitForBytesWritten(1000));
    // The viewer drains after each write; on a pseudo-terminal that returns before the
    // instrument, on this same thread, has read anything.
    ASSERT_EQ(::tcdrain(port.handle()), 0);
    got.clear();
    readFor("kkkend\r\n");
    EXPECT_TRUE(got.contains("\r\nkkk\r\n000123\r\n"));
    EXPECT_TRUE(sim.instrument().outputOn());
    port.close();
}
