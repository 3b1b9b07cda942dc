#include "receive/CapturePort.h"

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
    writer_->received(waiting_);
}

void CapturePort::chunkRead(qint64 bytes) {
    if (recording()) writer_->chunkRead(bytes);
}

void CapturePort::openChangedInside(bool open) {
    // Bytes still waiting when the port closes are gone, as they are from the device itself.
    waiting_.clear();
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

QByteArray CapturePort::readAll() {
    return std::exchange(waiting_, QByteArray());
}

void CapturePort::pull() {
    const QByteArray bytes = inner_.readAll();
    if (bytes.isEmpty()) return;
    waiting_ += bytes;
    if (recording()) writer_->received(bytes);
    emit readyRead();
}

}  // namespace orvek
