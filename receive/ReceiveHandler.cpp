#include "receive/ReceiveHandler.h"

namespace orvek {

ReceiveHandler::ReceiveHandler(SerialPort& port, ReceivePath& path, Reports reports,
                               QObject* parent)
    : QObject(parent), port_(port), path_(path), reports_(std::move(reports)) {
    burstWait_.setSingleShot(true);
    burstWait_.setInterval(kBurstWaitMs);
    connect(&burstWait_, &QTimer::timeout, this, &ReceiveHandler::readChunk);
    connect(&port_, &SerialPort::readyRead, this, &ReceiveHandler::onReadyRead);
}

void ReceiveHandler::onReadyRead() {
    // Called again from inside itself (a nested event loop): leave the bytes on the port.
    if (busy_) return;
    if (burstWait_.interval() <= 0) {
        readChunk();
        return;
    }
    // Later pieces of the burst only add to what the wait will read.
    if (!burstWait_.isActive()) burstWait_.start();
}

void ReceiveHandler::readChunk() {
    // The wait ran out inside a nested event loop of the handler: the bytes stay on the port
    // and are read once the handler has returned (see below).
    if (busy_) return;
    // The gathering wait can run out after the port was closed; nothing is left to read then.
    if (!port_.isOpen()) return;
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty()) return;

    ReceiveOutcome out;
    {
        struct Busy {
            bool& flag;
            explicit Busy(bool& f) : flag(f) { flag = true; }
            ~Busy() { flag = false; }
        } guard(busy_);
        out = path_.handleChunk(ReceivePath::chunkFromBytes(bytes));
    }
    report(out);

    // Bytes that came in while the handler ran get no readyRead of their own (the port does not
    // signal from inside its own signal, and the nested call above returned early): read them,
    // after a wait of their own, once this handler has returned, after the reports queued above.
    if (port_.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ReceiveHandler::onReadyRead, Qt::QueuedConnection);
}

// Queued, so that a modal box raised by a report never runs inside the handler.
void ReceiveHandler::report(const ReceiveOutcome& out) {
    for (const QString& text : out.notices) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (reports_.notice) reports_.notice(text);
            },
            Qt::QueuedConnection);
    }
    for (const DecodeError& e : out.decodeFailures) {
        ++decodeFailures_;
        QMetaObject::invokeMethod(
            this,
            [this, message = e.text()] {
                if (reports_.decodeFailed) reports_.decodeFailed(message);
            },
            Qt::QueuedConnection);
    }
    if (out.serialFailure) {
        QMetaObject::invokeMethod(
            this,
            [this, e = *out.serialFailure] {
                if (reports_.serialFailed) reports_.serialFailed(e);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace orvek
