#include "tests/support/RecordingPort.h"

#include <QPointer>
#include <cerrno>

#include "serial/SerialErrors.h"

namespace orvek {

RecordingPort::RecordingPort(QObject* parent) : SerialPort(parent) {}

void RecordingPort::setSettings(const PortSettings& s) {
    ++settingsApplied_;
    const bool reopen = open_ && s.portName != settings_.portName;
    if (reopen) close();
    settings_ = s;
    if (reopen) open();
}

void RecordingPort::open() {
    if (open_) return;
    const QString& name = settings_.portName;
    if (name.isEmpty() || (existing_ && !existing_->contains(name))) throw openFailed(ENOENT);
    if (openErrno_ != 0) throw openFailed(openErrno_);
    open_ = true;
    dtr_ = false;
    incoming_.clear();
    log(QStringLiteral("open"));
    emit openChanged(true);
}

void RecordingPort::close() {
    if (!open_) return;
    open_ = false;
    dtr_ = false;
    incoming_.clear();
    log(QStringLiteral("close"));
    emit openChanged(false);
}

void RecordingPort::setDtr(bool high) {
    if (!open_) throw dtrFailed(EBADF);
    if (high == dtr_) return;
    dtr_ = high;
    log(high ? QStringLiteral("on") : QStringLiteral("off"));
}

void RecordingPort::write(const QByteArray& bytes) {
    if (!open_) throw writeFailed(EBADF);
    if (writeErrno_ != 0) throw writeFailed(writeErrno_);
    writes_.append(bytes);
    for (char b : bytes)
        log(QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')));
}

QByteArray RecordingPort::readAll() {
    QByteArray out;
    out.swap(incoming_);
    return out;
}

void RecordingPort::clearWire() {
    tokens_.clear();
    writes_.clear();
}

Pause RecordingPort::pauser() {
    QPointer<RecordingPort> self(this);
    return [self](int ms) {
        if (self) self->log(QStringLiteral("%1ms").arg(ms));
    };
}

void RecordingPort::feed(const QByteArray& bytes) {
    if (!open_) return;
    const bool told = !everyPiece_ && !incoming_.isEmpty();
    incoming_.append(bytes);
    if (!told) emit readyRead();
}

void RecordingPort::vanish(const QString& reason) {
    if (!open_) return;
    open_ = false;
    dtr_ = false;
    incoming_.clear();
    log(QStringLiteral("vanish"));
    emit openChanged(false);
    emit vanished(reason);
}

}  // namespace orvek
