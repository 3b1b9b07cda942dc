#include "sim/SimSession.h"

#include <QRandomGenerator>

#include "sim/SimOffline.h"

namespace orvek::sim {

SimSession::SimSession(const SimOptions& options, QObject* parent)
    : QObject(parent), writer_([this](const QByteArray& b) { pty_.write(b); }) {
    const quint32 seed = options.seed ? *options.seed : QRandomGenerator::system()->generate();
    instrument_.setPin(options.pin);
    instrument_.setRate(options.rate);
    instrument_.setNoise(options.noise);
    instrument_.setSeed(seed);
    writer_.setMode(options.write);
    writer_.setAdapter(options.adapter);
    writer_.setTearOffsets(options.tearOffsets);
    writer_.setSeed(seed + 1);

    instrument_.setNumber(options.number);
    connect(&instrument_, &SimInstrument::transmit, this, [this](const QByteArray& bytes) {
        // A message the line cannot take is dropped by the writer; it is not on its way.
        const qint64 dropped = writer_.droppedMessages();
        writer_.send(bytes);
        lastAccepted_ = pty_.isOpen() && writer_.droppedMessages() == dropped;
        if (lastAccepted_) accepted_ += bytes.size();
        lastBytes_ = bytes;
    });
    connect(&instrument_, &SimInstrument::frameSent, this, &SimSession::frameSent);
    connect(&pty_, &SimPty::unreadDropped, this, [this](qint64 bytes) {
        tellDelivered();
        dropped_ += bytes;
        loseUnread();
    });
    connect(&pty_, &SimPty::received, this, [this](const QByteArray& bytes) {
        emit received(bytes);
        instrument_.receive(bytes);
    });
}

bool SimSession::open(QString* error) {
    if (!pty_.open(error)) return false;
    forgetStream();
    instrument_.start();
    return true;
}

void SimSession::close() {
    tellDelivered();
    instrument_.stop();
    pty_.close();
}

void SimSession::unplug() {
    tellDelivered();
    loseUnread();
    pty_.hangUp();
    forgetStream();
}

bool SimSession::plugIn(QString* error) {
    if (!pty_.open(error)) return false;
    forgetStream();
    return true;
}

void SimSession::frameSent(bool kkk) {
    ++framesSent_;
    if (!lastAccepted_) return;
    OfflineMessage m;
    m.kind = kkk ? FrameKind::Kkk : FrameKind::Tech;
    m.bytes = lastBytes_;
    m.reading = kkk ? *instrument_.lastKkk() : *instrument_.lastTech();
    m.garbled = instrument_.lastGarbled();
    sent_.push_back({accepted_ - m.bytes.size(), accepted_, truthLine(m, framesSent_)});
    tellDelivered();
}

void SimSession::tellDelivered() {
    // What the terminal took and the viewer read is the stream so far, less what still waits and
    // what was dropped unread.
    const qint64 read = accepted_ - writer_.pendingBytes() - pty_.unreadBytes() - dropped_;
    while (!sent_.empty() && sent_.front().end <= read) {
        emit frameDelivered(sent_.front().truth);
        sent_.pop_front();
    }
}

void SimSession::loseUnread() {
    const qint64 written = accepted_ - writer_.pendingBytes();
    // A frame begun on the line can no longer be read whole; one only half on it is cut.
    while (!sent_.empty() && sent_.front().start < written) {
        if (sent_.front().end > written) ++cut_;
        sent_.pop_front();
    }
}

bool SimSession::midFrame() const {
    const qint64 written = accepted_ - writer_.pendingBytes();
    const qint64 read = written - pty_.unreadBytes() - dropped_;
    // A frame half on the line, everything before it read.
    return !sent_.empty() && sent_.back().start < written && sent_.back().end > written &&
           read >= sent_.back().start;
}

void SimSession::forgetStream() {
    // Whatever was on its way belongs to a line that is gone.
    writer_.clear();
    sent_.clear();
    accepted_ = 0;
    dropped_ = 0;
}

}  // namespace orvek::sim
