#include "sim/SimPty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvek::sim {

namespace {

QString systemError(const char* what, int err) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(err)));
}

// How often the pair looks for bytes that nobody reads, and how long it waits before the
// read side is retried after the master reported that no one holds the slave. Bytes are dropped
// only after lying unread for a whole interval: a viewer held up for a few seconds (a loaded PC,
// a debugger) finds them waiting, as a real port's buffer keeps them.
constexpr int kUnreadCheckMs = 5000;
constexpr int kReadRetryMs = 100;

}  // namespace

SimPty::SimPty(QObject* parent) : QObject(parent) {
    unreadCheck_.setInterval(kUnreadCheckMs);
    connect(&unreadCheck_, &QTimer::timeout, this, &SimPty::dropUnread);
    readRetry_.setSingleShot(true);
    readRetry_.setInterval(kReadRetryMs);
    connect(&readRetry_, &QTimer::timeout, this, [this] {
        if (readNotifier_) readNotifier_->setEnabled(true);
    });
}

SimPty::~SimPty() {
    close();
}

bool SimPty::open(QString* error) {
    close();
    auto fail = [&](const char* what) {
        const int err = errno;
        if (error) *error = systemError(what, err);
        close();
        return false;
    };

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail("posix_openpt");
    if (::grantpt(master_) != 0) return fail("grantpt");
    if (::unlockpt(master_) != 0) return fail("unlockpt");
    char name[256] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname_r");
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) return fail("fcntl");

    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveKeeper_ < 0) return fail("open slave");
    // A terminal starts in cooked mode: it would echo what the viewer sends, turn CR into LF and
    // LF into CR LF. The line must carry bytes untouched.
    termios t{};
    if (::tcgetattr(slaveKeeper_, &t) != 0) return fail("tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    if (::tcsetattr(slaveKeeper_, TCSANOW, &t) != 0) return fail("tcsetattr");

    slavePath_ = QString::fromLocal8Bit(name);
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &SimPty::readMaster);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &SimPty::flushOut);
    lastUnread_ = 0;
    lastConsumed_ = 0;
    written_ = 0;
    unreadCheck_.start();
    return true;
}

void SimPty::close() {
    unreadCheck_.stop();
    readRetry_.stop();
    readNotifier_.reset();
    writeNotifier_.reset();
    if (master_ >= 0) ::close(master_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    master_ = -1;
    slaveKeeper_ = -1;
    slavePath_.clear();
    out_.clear();
}

qint64 SimPty::unreadBytes() const {
    if (!isOpen()) return 0;
    int unread = 0;
    if (::ioctl(slaveKeeper_, FIONREAD, &unread) != 0) unread = 0;
    return unread + out_.size();
}

void SimPty::write(const QByteArray& bytes) {
    if (!isOpen() || bytes.isEmpty()) return;
    out_ += bytes;
    flushOut();
}

void SimPty::flushOut() {
    while (!out_.isEmpty()) {
        const ssize_t n = ::write(master_, out_.constData(), static_cast<size_t>(out_.size()));
        if (n > 0) {
            out_.remove(0, n);
            written_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier_->setEnabled(true);
            return;
        }
        // Nothing else can take the bytes; a line with a fault loses them.
        out_.clear();
    }
    if (writeNotifier_) writeNotifier_->setEnabled(false);
}

void SimPty::readMaster() {
    QByteArray got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EIO: no one holds the slave at this moment. Reading again at once would spin.
        readNotifier_->setEnabled(false);
        readRetry_.start();
        break;
    }
    if (!got.isEmpty()) emit received(got);
}

// A real line keeps nothing for a receiver that is not there. The terminal would keep what the
// instrument says while no viewer has the port open and hand a stale backlog to the next one, so
// bytes that lay a whole check interval without anyone reading any are dropped.
void SimPty::dropUnread() {
    int unread = 0;
    if (::ioctl(slaveKeeper_, FIONREAD, &unread) != 0) return;
    const qint64 consumed = written_ - unread;
    if (unread > 0 && lastUnread_ > 0 && consumed == lastConsumed_) {
        ::tcflush(slaveKeeper_, TCIFLUSH);
        emit unreadDropped(unread);
        lastUnread_ = 0;
        lastConsumed_ = written_;
        return;
    }
    lastUnread_ = unread;
    lastConsumed_ = consumed;
}

}  // namespace orvek::sim
