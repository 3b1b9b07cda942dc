// A capture played back as a port: its pieces at their recorded times, nothing written anywhere,
// and a capture gone bad refused or ended with its line.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "capture/ReplayPort.h"
#include "core/Error.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

class ReplayPortTest : public ::testing::Test {
  protected:
    QString write(const QByteArray& body, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile f(name);
        EXPECT_TRUE(f.open(mode));
        f.write(body);
        return name;
    }
    QTemporaryDir dir;
    QString name = dir.filePath("session.cap");
};

// The capture began 5 s before the connection; the open line is where the replay starts.
const QByteArray kCapture = QByteArray(kCaptureHeader) +
                            "5000000 open COM3 /dev/ttyUSB0\n"
                            "5100000 rx 6162\n"
                            "5100500 dtr 0\n"
                            "5300000 rx 63\n";

TEST_F(ReplayPortTest, PlaysThePiecesAtTheirRecordedTimesFasterBySpeed) {
    write(kCapture);
    ReplayPort port(name, 2.0);
    EXPECT_EQ(port.devicePath(), name);
    QList<qint64> whenMs;
    QByteArrayList pieces;
    QElapsedTimer clock;
    QObject::connect(&port, &SerialPort::readyRead, [&] {
        whenMs << clock.elapsed();
        pieces << port.readAll();
    });
    QSignalSpy opened(&port, &SerialPort::openChanged);
    // The end is told once the last piece is there, and the port stays open.
    QObject::connect(&port, &SerialPort::playedOut, [&] {
        pieces << "(played out)";
        EXPECT_TRUE(port.isOpen());
    });
    clock.start();
    port.open();
    EXPECT_TRUE(port.isOpen());
    ASSERT_EQ(opened.count(), 1);
    // What the window writes goes nowhere, and is no error.
    port.setDtr(true);
    port.write("b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pieces.size() == 3; }, 10000));
    EXPECT_EQ(pieces, (QByteArrayList{"ab", "c", "(played out)"}));
    // Never early: 100 ms and 300 ms after the open, at twice the speed.
    EXPECT_GE(whenMs[0], 50);
    EXPECT_GE(whenMs[1], 150);
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(opened.count(), 2);
    // Connected again, it plays from the start and ends once more.
    port.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pieces.size() == 6; }, 10000));
    EXPECT_EQ(pieces.mid(3), (QByteArrayList{"ab", "c", "(played out)"}));
}

// A capture with its clock says when the bytes waiting were received, whatever the speed they
// play at; one without says nothing, and the reader takes the PC's clock.
TEST_F(ReplayPortTest, ACaptureWithItsClockSaysWhenTheWaitingBytesWereReceived) {
    const qint64 openedMs =
        QDateTime(QDate(2026, 12, 16), QTime(11, 30, 5, 123), Qt::UTC).toMSecsSinceEpoch();
    const QByteArray clocked =
        "# orvek capture 2 2026-12-16T11:30:05.123Z +03:00\n" + kCapture.mid(18);
    for (const QByteArray& file : {clocked, kCapture}) {
        write(file, QIODevice::WriteOnly | QIODevice::Truncate);
        const bool hasClock = file == clocked;
        EXPECT_EQ(ReplayPort::clockOf(name).has_value(), hasClock);
        ReplayPort port(name, 50.0);
        QList<std::optional<qint64>> said;
        // Two pieces may be waiting at once: the first one's time is the chunk's.
        QObject::connect(&port, &SerialPort::readyRead, [&] {
            said << port.firstWaitingReceivedMs();
            port.readAll();
            said << port.firstWaitingReceivedMs();
        });
        bool done = false;
        QObject::connect(&port, &SerialPort::playedOut, [&] { done = true; });
        port.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        if (hasClock)
            EXPECT_EQ(said, (QList<std::optional<qint64>>{openedMs + 5100, std::nullopt,
                                                          openedMs + 5300, std::nullopt}));
        else
            EXPECT_EQ(said, (QList<std::optional<qint64>>(4, std::nullopt)));
    }
}

TEST_F(ReplayPortTest, AClosedReplayRefusesDtrAndWritesAsADeviceDoes) {
    write(kCapture);
    ReplayPort port(name);
    try {
        port.write("b");
        ADD_FAILURE() << "a write on a closed port";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.code(), EBADF);
    }
    EXPECT_THROW(port.setDtr(true), SerialError);
}

// The file was good when the program started and is not any more: the connect is refused with
// the line and why.
TEST_F(ReplayPortTest, ACaptureThatWentBadIsRefusedAtTheConnectWithItsLine) {
    write(kCapture);
    ReplayPort port(name);
    EXPECT_EQ(ReplayPort::check(name), "");
    write(QByteArray(kCaptureHeader) + "10 rx 61\n5 rx 62\n");
    try {
        port.open();
        ADD_FAILURE() << "opened a bad capture";
    } catch (const ReplayError& e) {
        EXPECT_EQ(e.text(), "Запись обмена не воспроизводится: ошибка в строке 3 (" + name + ")");
        // The window's words; the tools keep the reader's English ("line 3: time 5 is before 10").
        EXPECT_EQ(e.detail(), "строка 3: время 5 раньше времени строки перед ней (10)");
    }
    EXPECT_FALSE(port.isOpen());
}

// What is not a capture file fails at once: a file that cannot be opened as a device that cannot
// (the system's own code, through the serial texts), anything but a regular file as a capture
// that cannot play. A FIFO nobody writes to would otherwise hold the window inside the open.
TEST_F(ReplayPortTest, WhatIsNoCaptureFileIsRefusedAtOnce) {
    const QString fifo = dir.filePath("pipe.cap");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Row {
        const char* why;
        QString path;
        const char* text;  // "%1": the path
        bool serial;       // a SerialError with the system's code, else a ReplayError
    };
    const Row rows[] = {
        {"missing", dir.filePath("gone.cap"), "Unable to open com port (Error: 2)", true},
        {"a FIFO", fifo, "Запись обмена не воспроизводится: это не обычный файл (%1)", false},
        {"a folder", dir.path(), "Запись обмена не воспроизводится: это не обычный файл (%1)",
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_NE(ReplayPort::check(r.path), "");
        ReplayPort port(r.path);
        try {
            port.open();
            ADD_FAILURE() << "opened";
        } catch (const SerialError& e) {
            EXPECT_TRUE(r.serial);
            EXPECT_EQ(e.text(), QString::fromUtf8(r.text));
            EXPECT_EQ(e.code(), ENOENT);
        } catch (const ReplayError& e) {
            EXPECT_FALSE(r.serial);
            EXPECT_EQ(e.text(), QString::fromUtf8(r.text).arg(r.path));
        }
        EXPECT_FALSE(port.isOpen());
    }
    EXPECT_EQ(ReplayPort::check(fifo), "not a regular file");
}

// It goes bad while playing: the port closes and says why, as a device that went away.
TEST_F(ReplayPortTest, ACaptureGoingBadWhilePlayingEndsTheConnection) {
    write(QByteArray(kCaptureHeader) + "0 open COM1 x\n10000 rx 61\n");
    ReplayPort port(name);
    QSignalSpy vanished(&port, &SerialPort::vanished);
    QSignalSpy playedOut(&port, &SerialPort::playedOut);
    port.open();
    write("20000 rx zz\n", QIODevice::Append);
    ASSERT_TRUE(vanished.wait(10000));
    EXPECT_EQ(playedOut.count(), 0);  // it did not end: it broke
    EXPECT_EQ(vanished[0][0].toString(), "Запись обмена не воспроизводится: ошибка в строке 4 (" +
                                             name +
                                             "); строка 4: принятые байты записаны не "
                                             "шестнадцатеричными цифрами");
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.readAll(), QByteArray());
}

}  // namespace
}  // namespace orvek
