#include "serial/QtSerialDevice.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>

#include "serial/DeviceIdentity.h"
#include "serial/SerialErrors.h"

namespace orvek {

namespace {

// Pseudo-terminals and some adapters have no modem-control lines; the kernel then answers
// ENOTTY (or EINVAL on older drivers), and the strobe simply has nothing to drive.
bool noModemLines(int err) {
    return err == ENOTTY || err == EINVAL;
}

}  // namespace

QtSerialDevice::QtSerialDevice(PortMap map, QObject* parent)
    : SerialPort(parent), map_(std::move(map)) {
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        // Bytes from the device show that it is there: the next look waits until the line has
        // been quiet for the whole interval, so a receiving port is not woken to look.
        putOffWatch();
        emit readyRead();
    });
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialDevice::onError);
    // QSerialPort takes one byte and then stops listening until it is read from: the rest stays
    // in the system's buffer, and readAll takes it from there.
    port_.setReadBufferSize(1);
    watch_.setInterval(500);
    connect(&watch_, &QTimer::timeout, this, &QtSerialDevice::checkDevice);
}

QtSerialDevice::~QtSerialDevice() {
    closing_ = true;
    port_.disconnect(this);
    port_.close();
}

void QtSerialDevice::setSettings(const PortSettings& s) {
    const bool move = isOpen() && s.portName != settings_.portName;
    if (move) close();
    if (s.portName != settings_.portName) lastingName_.clear();
    settings_ = s;
    if (move)
        open();
    else if (isOpen())
        applyLineSettings();
}

void QtSerialDevice::applyLineSettings() {
    port_.setBaudRate(settings_.baudRate);
    port_.setDataBits(settings_.dataBits);
    port_.setStopBits(settings_.stopBits);
    port_.setParity(settings_.parity);
    port_.setFlowControl(settings_.flowControl);
}

void QtSerialDevice::open() {
    if (isOpen()) return;
    const QString mapped = map_.pathOf(settings_.portName);
    const QString path = lastingName_.isEmpty() ? mapped : currentDeviceNode(lastingName_);
    if (path.isEmpty()) throw openFailed(ENOENT);
    port_.setPortName(path);
    applyLineSettings();
    errno_ = 0;
    // QSerialPort takes the device's lock file and TIOCEXCL: no other program shares the port.
    if (!port_.open(QIODevice::ReadWrite)) {
        const int err = openErrno(errno_, path);
        port_.clearError();
        throw openFailed(err);
    }
    // Opening a tty raises DTR and RTS; the instrument must see both low until told otherwise.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(port_.handle(), TIOCMBIC, &lines) == -1 && !noModemLines(errno)) {
        const int err = errno;
        closing_ = true;
        port_.close();
        closing_ = false;
        port_.clearError();
        throw openFailed(err);
    }
    openPath_ = path;
    if (lastingName_.isEmpty()) lastingName_ = lastingDeviceName(mapped, byIdFolder_);
    checkQueued_ = false;
    pendingReason_.clear();
    watch_.start();
    emit openChanged(true);
}

int QtSerialDevice::openErrno(int saved, const QString& path) const {
    switch (port_.error()) {
        case QSerialPort::DeviceNotFoundError:
            return ENOENT;
        case QSerialPort::PermissionError:
            // Either the system refused us (EACCES; EBUSY when another program holds the tty
            // exclusively) or another program's lock file names the port, which is busy too.
            if (saved == EACCES || saved == EBUSY) return saved;
            if (::access(path.toLocal8Bit().constData(), R_OK | W_OK) == -1) return errno;
            return EBUSY;
        case QSerialPort::OpenError:
            return EBUSY;
        default:
            return saved != 0 ? saved : EIO;
    }
}

void QtSerialDevice::close() {
    if (!isOpen()) return;
    watch_.stop();
    closing_ = true;
    port_.close();
    closing_ = false;
    port_.clearError();
    openPath_.clear();
    emit openChanged(false);
}

void QtSerialDevice::setDtr(bool high) {
    // A closed handle is what the component reports for DTR on a closed port.
    if (!isOpen()) throw dtrFailed(EBADF);
    int line = TIOCM_DTR;
    if (::ioctl(port_.handle(), high ? TIOCMBIS : TIOCMBIC, &line) == -1) {
        const int err = errno;
        if (!noModemLines(err)) throw dtrFailed(err);
    }
}

void QtSerialDevice::write(const QByteArray& bytes) {
    if (!isOpen()) throw writeFailed(EBADF);
    // Straight to the descriptor rather than through QSerialPort's buffer: the error code must
    // be the one of the call that failed, and QSerialPort reports a hang-up during its wait as
    // a read error with a stale errno.
    const int fd = port_.handle();
    QDeadlineTimer deadline(writeDeadlineMs(bytes.size()));
    const qint64 byteUs = byteTimeUs(settings_);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n >= 0) {
            done += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw writeFailed(errno);
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (rc == 0) throw writeFailed(ETIMEDOUT);
        if (rc == -1 && errno != EINTR) throw writeFailed(errno);
    }
    // write() returns once the kernel has the bytes; they must have left the port before a DTR
    // edge follows. tcdrain would wait for ever on a line held by flow control or a stalled
    // adapter, freezing the window, so the output queue is watched against the same deadline.
    for (;;) {
        const int queued = outputQueued_(fd);
        if (queued <= 0) break;  // empty, or a device that cannot tell (nothing to wait for)
        if (deadline.hasExpired()) {
            // What is stuck must not go out late, in the middle of a later command.
            ::tcflush(fd, TCOFLUSH);
            throw writeFailed(ETIMEDOUT);
        }
        // Look again about when the queue should be empty, but never spin, and never sleep far
        // past the deadline on a slow line.
        QThread::usleep(static_cast<unsigned long>(std::clamp<qint64>(queued * byteUs, 100, 2000)));
    }
    // The queue is empty; the UART's own shift register is all that is left, and the kernel
    // bounds that wait itself.
    int rc;
    do {
        rc = ::tcdrain(fd);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1 && !noModemLines(errno)) throw writeFailed(errno);
}

qint64 QtSerialDevice::bytesAvailable() const {
    if (!isOpen()) return 0;
    int waiting = 0;
    if (::ioctl(port_.handle(), FIONREAD, &waiting) == -1) waiting = 0;
    return port_.bytesAvailable() + waiting;
}

void QtSerialDevice::putOffWatch() {
    if (watch_.isActive()) watch_.start();
}

QByteArray QtSerialDevice::readAll() {
    if (!isOpen()) return {};
    // Timed from the first piece alone, the look would fall due just as the next message comes
    // (the instrument sends one every 500 ms, and a coarse timer may run out 5 % early): two
    // wake-ups a second while receiving. The last bytes read put it off too.
    putOffWatch();
    // The byte QSerialPort holds came first. Reading it lets QSerialPort listen again, so the
    // next piece after this read is signalled.
    QByteArray bytes = port_.readAll();
    const int fd = port_.handle();
    for (;;) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) == -1 || waiting <= 0) break;
        const qsizetype at = bytes.size();
        bytes.resize(at + waiting);
        const ssize_t n = ::read(fd, bytes.data() + at, static_cast<size_t>(waiting));
        bytes.resize(at + std::max<ssize_t>(n, 0));
        if (n > 0) continue;
        if (n == -1 && errno == EINTR) continue;
        // A hang-up or a vanished device: what was read is kept; the device watch closes the port.
        break;
    }
    return bytes;
}

qint64 QtSerialDevice::byteTimeUs(const PortSettings& s) {
    // Half bits, so that one and a half stop bits count exactly.
    qint64 halfBits = 2 * (1 + s.dataBits);
    if (s.parity != QSerialPort::NoParity) halfBits += 2;
    halfBits += s.stopBits == QSerialPort::OneAndHalfStop ? 3 : 2 * s.stopBits;
    // A rate the component cannot name (a custom one it reports as unknown): the designed line.
    const qint64 baud = s.baudRate > 0 ? s.baudRate : PortSettings{}.baudRate;
    return (halfBits * 1000000 + 2 * baud - 1) / (2 * baud);
}

qint64 QtSerialDevice::writeDeadlineMs(const PortSettings& s, qsizetype bytes) {
    constexpr qint64 kComponentMsPerByte = 100;
    constexpr qint64 kComponentMs = 1000;
    const qint64 lineUs = byteTimeUs(s) * bytes;
    return std::max(kComponentMsPerByte * bytes, (lineUs + 999) / 1000) + kComponentMs;
}

int QtSerialDevice::kernelOutputQueued(int fd) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) == -1) return -1;
    return queued;
}

void QtSerialDevice::onError(QSerialPort::SerialPortError error) {
    const int saved = errno;  // before anything else can change it
    if (error == QSerialPort::NoError) return;
    errno_ = saved;
    if (closing_ || !isOpen()) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    // QSerialPort calls a resource error a lost device. A hang-up may come as a read error with
    // a stale errno instead, so such errors only lead to a look at the device.
    // QSerialPort's own text is the system's, in the system's language; the window says it in
    // Russian.
    if (error == QSerialPort::ResourceError && pendingReason_.isEmpty())
        pendingReason_ =
            QStringLiteral("Устройство %1 не отвечает: ошибка ввода-вывода").arg(openPath_);
    if (checkQueued_) return;
    checkQueued_ = true;
    // Closing inside QSerialPort's own notification would pull the port from under it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkQueued_ = false;
            if (!isOpen()) return;
            QString reason = goneReason();
            if (reason.isEmpty()) reason = pendingReason_;
            pendingReason_.clear();
            if (!reason.isEmpty()) vanish(reason);
        },
        Qt::QueuedConnection);
}

void QtSerialDevice::checkDevice() {
    if (!isOpen()) return;
    const QString reason = goneReason();
    if (!reason.isEmpty()) vanish(reason);
}

QString QtSerialDevice::goneReason() const {
    if (!QFileInfo::exists(openPath_))
        return QStringLiteral("Устройство %1 пропало из системы").arg(openPath_);
    pollfd p{port_.handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return QStringLiteral("Устройство %1 разорвало связь").arg(openPath_);
    return {};
}

void QtSerialDevice::vanish(const QString& reason) {
    if (!isOpen()) return;
    close();
    emit vanished(reason);
}

}  // namespace orvek
