#include "capture/CapturePort.h"

#include <utility>

namespace orvek {

CapturePort::CapturePort(SerialPort& inner, QObject* parent) : SerialPort(parent), inner_(inner) {
    connect(&inner_, &SerialPort::readyRead, this, &CapturePort::pull);
    connect(&inner_, &SerialPort::openChanged, this, &CapturePort::openChangedInside);
    connect(&inner_, &SerialPort::vanished, this, &SerialPort::vanished);
}

void CapturePort::setWriter(CaptureWriter* writer) {
    writer_ = writer;
    if (!recording() || !inner_.isOpen()) return;
    writer_->portOpened(portName(), devicePath());
    // Bytes already waiting are part of the next chunk read: a capture holds every byte its
    // chunks count.
    if (waiting_.isEmpty()) waitingReceivedMs_ = inner_.firstWaitingReceivedMs();
    waiting_ += inner_.readAll();
    writer_->received(waiting_);
}

void CapturePort::chunkRead(qint64 bytes, bool busy) {
    if (recording()) writer_->chunkRead(bytes, busy);
}

void CapturePort::openChangedInside(bool open) {
    // Bytes still waiting when the port closes are gone, as they are from the device itself.
    waiting_.clear();
    waitingReceivedMs_.reset();
    dtr_ = false;
    if (recording()) {
        if (open)
            writer_->portOpened(portName(), devicePath());
        else
            writer_->portClosed();
    }
    emit openChanged(open);
}

void CapturePort::setDtr(bool high) {
    inner_.setDtr(high);
    // A set that keeps the level puts nothing on the line.
    if (high == dtr_) return;
    dtr_ = high;
    if (recording()) writer_->dtrSet(high);
}

void CapturePort::write(const QByteArray& bytes) {
    inner_.write(bytes);
    if (recording()) writer_->sent(bytes);
}

qint64 CapturePort::bytesAvailable() const {
    return waiting_.size() + inner_.bytesAvailable();
}

QByteArray CapturePort::readAll() {
    // Pieces taken for a capture came first; any later ones still wait in the inner port.
    QByteArray bytes = std::exchange(waiting_, QByteArray());
    waitingReceivedMs_.reset();
    bytes += inner_.readAll();
    return bytes;
}

std::optional<qint64> CapturePort::firstWaitingReceivedMs() const {
    return waiting_.isEmpty() ? inner_.firstWaitingReceivedMs() : waitingReceivedMs_;
}

void CapturePort::pull() {
    // A piece is taken as it comes only while a capture wants its time; otherwise the bytes stay
    // in the inner port until the handler reads them, with no copy per piece.
    if (recording()) {
        const std::optional<qint64> receivedMs = inner_.firstWaitingReceivedMs();
        const QByteArray bytes = inner_.readAll();
        if (bytes.isEmpty()) return;
        if (waiting_.isEmpty()) waitingReceivedMs_ = receivedMs;
        waiting_ += bytes;
        writer_->received(bytes);
    }
    emit readyRead();
}

}  // namespace orvek
