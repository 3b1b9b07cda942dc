#include "capture/ReplayPort.h"

#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cmath>
#include <utility>

#include "core/Error.h"
#include "core/TimeSource.h"
#include "serial/SerialErrors.h"

namespace orvek {

ReplayPort::ReplayPort(QString fileName, double speed, QObject* parent)
    : SerialPort(parent),
      fileName_(std::move(fileName)),
      speed_(speed > 0.0 && std::isfinite(speed) ? speed : 1.0) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplayPort::playDue);
}

ReplayPort::~ReplayPort() = default;

namespace {

// Where the window says it, the reader's words follow as the detail, in the window's Russian.
QString badLineText(const QString& fileName, qint64 line) {
    return QStringLiteral("Запись обмена не воспроизводится: ошибка в строке %1 (%2)")
        .arg(line)
        .arg(QDir::toNativeSeparators(fileName));
}

}  // namespace

QString ReplayPort::check(const QString& fileName, QStringList* warnings) {
    QString why;
    const int fd = openCaptureFile(fileName, &why);
    if (fd < 0) return why;
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    CaptureReader reader(file);
    CaptureEvent e;
    while (reader.next(e)) {
    }
    if (warnings) *warnings = reader.warnings();
    return reader.error();
}

std::optional<CaptureClock> ReplayPort::clockOf(const QString& fileName) {
    const int fd = openCaptureFile(fileName, nullptr);
    if (fd < 0) return std::nullopt;
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    CaptureReader reader(file);
    if (!reader.readHeader()) return std::nullopt;
    return reader.clock();
}

void ReplayPort::open() {
    if (open_) return;
    // Read through once before anything plays: a capture gone bad since the start is refused
    // here, with its line, rather than halfway through.
    int error = 0;
    const int fd = openRegularFile(fileName_, &error);
    if (fd < 0) {
        if (error == kNotRegularFile)
            throw ReplayError(QStringLiteral("Запись обмена не воспроизводится: это не обычный "
                                             "файл (%1)")
                                  .arg(QDir::toNativeSeparators(fileName_)));
        throw openFailed(error);
    }
    {
        QFile whole;
        whole.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        CaptureReader check(whole);
        CaptureEvent e;
        while (check.next(e)) {
        }
        if (!check.error().isEmpty()) {
            ::close(fd);
            throw ReplayError(badLineText(fileName_, check.lineNumber()),
                              check.problem().russian());
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        const int err = errno;
        ::close(fd);
        throw openFailed(err);
    }
    file_.close();
    file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    reader_ = std::make_unique<CaptureReader>(file_);
    // Read through above: the header is a good one.
    reader_->readHeader();
    captureClock_ = reader_->clock();
    next_.reset();
    originUs_.reset();
    waiting_.clear();
    playedOut_ = false;
    open_ = true;
    clock_.start();
    emit openChanged(true);
    // From the event loop, so the window has finished connecting before the first piece comes.
    timer_.start(0);
}

void ReplayPort::close() {
    if (!open_) return;
    stop();
    emit openChanged(false);
}

void ReplayPort::stop() {
    open_ = false;
    timer_.stop();
    reader_.reset();
    file_.close();
    next_.reset();
    waiting_.clear();
}

void ReplayPort::setDtr(bool) {
    if (!open_) throw dtrFailed(EBADF);
}

void ReplayPort::write(const QByteArray&) {
    if (!open_) throw writeFailed(EBADF);
}

QByteArray ReplayPort::readAll() {
    return std::exchange(waiting_, QByteArray());
}

std::optional<qint64> ReplayPort::firstWaitingReceivedMs() const {
    if (!captureClock_ || waiting_.isEmpty()) return std::nullopt;
    return captureClock_->msAt(waitingUs_);
}

// The next rx piece into next_; false when the capture has none left (or went bad, and the port
// is closed).
bool ReplayPort::fetch() {
    CaptureEvent e;
    while (reader_->next(e)) {
        if (e.kind != CaptureKind::Open && e.kind != CaptureKind::Rx) continue;
        if (!originUs_) originUs_ = e.us;
        if (e.kind == CaptureKind::Rx) {
            next_ = std::move(e);
            return true;
        }
    }
    if (!reader_->error().isEmpty()) {
        const QString why = QStringLiteral("%1; %2").arg(
            badLineText(fileName_, reader_->lineNumber()), reader_->problem().russian());
        stop();
        emit openChanged(false);
        emit vanished(why);
    }
    return false;
}

void ReplayPort::playDue() {
    // A piece handed over may end up in a nested event loop that runs this timer again.
    if (!open_ || playing_) return;
    playing_ = true;
    while (open_ && (next_ || fetch())) {
        const double atUs = static_cast<double>(next_->us - *originUs_) / speed_;
        const qint64 leftUs = std::llround(atUs) - clock_.nsecsElapsed() / 1000;
        if (leftUs > 0) {
            timer_.start(timerMs(leftUs));
            break;
        }
        if (waiting_.isEmpty()) waitingUs_ = next_->us;
        waiting_ += std::exchange(next_, std::nullopt)->bytes;
        emit readyRead();
    }
    playing_ = false;
    // Still open with nothing left: the capture's end (one that went bad has closed the port).
    if (open_ && !next_ && !playedOut_) {
        playedOut_ = true;
        emit playedOut();
    }
}

}  // namespace orvek
