#include "tools/DecodeInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/Capture.h"
#include "core/TimeSource.h"

namespace orvek {

namespace {

// One read(2) per read: what a pipe or a device has now, without waiting for a full block.
class FdDevice : public QIODevice {
  public:
    explicit FdDevice(int fd) : fd_(fd) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        for (;;) {
            const ssize_t n = ::read(fd_, data, static_cast<size_t>(maxSize));
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            // A terminal whose far end has gone answers EIO: that is its end.
            if (errno == EIO) return 0;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    int fd_;
};

}  // namespace

DecodeInput::DecodeInput() = default;

DecodeInput::~DecodeInput() {
    if (terminal_) tcsetattr(fd_, TCSANOW, &savedTerminal_);
    if (ownFd_) ::close(fd_);
}

bool DecodeInput::open(const QString& name, QString* error) {
    name_ = name;
    if (name == QLatin1String("-")) {
        fd_ = STDIN_FILENO;
    } else {
        // No controlling terminal, and a device without its carrier still opens.
        fd_ = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return failed(error);
        ownFd_ = true;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) return failed(error);
    regular_ = S_ISREG(st.st_mode);
    if (ownFd_ && isatty(fd_) && tcgetattr(fd_, &savedTerminal_) == 0) {
        termios raw = savedTerminal_;
        cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        raw.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        cfsetispeed(&raw, B115200);
        cfsetospeed(&raw, B115200);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    }
    return true;
}

bool DecodeInput::openCapture(const QString& name, QString* error) {
    name_ = name;
    if (name == QLatin1String("-")) {
        struct stat st {};
        if (fstat(STDIN_FILENO, &st) != 0) return failed(error);
        if (!S_ISREG(st.st_mode)) {
            if (error) *error = QStringLiteral("not a regular file");
            return false;
        }
        fd_ = STDIN_FILENO;
    } else {
        fd_ = openCaptureFile(name, error);
        if (fd_ < 0) return false;
        ownFd_ = true;
    }
    regular_ = true;
    return true;
}

bool DecodeInput::failed(QString* error) const {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QIODevice& DecodeInput::device() {
    if (!device_) device_ = std::make_unique<FdDevice>(fd_);
    return *device_;
}

bool DecodeInput::readFixed(qsizetype size, Cut cut, const Sink& sink, QString* error) {
    const bool stream = cut == Cut::Stream;
    QIODevice& in = device();
    QByteArray block(kMaxChunkBytes, Qt::Uninitialized);
    QByteArray pending;
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            if (error) *error = in.errorString();
            return false;
        }
        if (n == 0) break;
        pending.append(block.constData(), n);
        qsizetype at = 0;
        for (; pending.size() - at >= size; at += size) sink(pending.sliced(at, size), stream);
        pending.remove(0, at);
    }
    // The end of a stream: whatever its last block kept back is handed over now.
    if (!pending.isEmpty() || stream) sink(pending, false);
    return true;
}

bool DecodeInput::readGathered(const GatheringRule& rule, const Sink& sink, QString* error) {
    ChunkGatherer gatherer(rule, kMaxChunkBytes, sink);
    QElapsedTimer clock;
    clock.start();
    const auto nowUs = [&clock] { return clock.nsecsElapsed() / 1000; };
    QByteArray block(kMaxChunkBytes, Qt::Uninitialized);
    QIODevice& in = device();
    for (;;) {
        int timeoutMs = -1;
        if (const auto due = gatherer.deadline()) timeoutMs = timerMs(*due - nowUs());
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return failed(error);
        }
        if (ready == 0) {
            gatherer.advance(nowUs());
            continue;
        }
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            if (error) *error = in.errorString();
            return false;
        }
        if (n == 0) break;
        gatherer.received(nowUs(), QByteArray(block.constData(), n));
    }
    gatherer.flush();
    // The input has ended: a message the last read kept back is handed over.
    sink(QByteArray(), false);
    return true;
}

}  // namespace orvek
