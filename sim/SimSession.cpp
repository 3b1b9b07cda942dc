#include "sim/SimSession.h"

#include <QRandomGenerator>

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

    connect(&instrument_, &SimInstrument::transmit, &writer_, &SimWriter::send);
    connect(&pty_, &SimPty::received, this, [this](const QByteArray& bytes) {
        emit received(bytes);
        instrument_.receive(bytes);
    });
}

bool SimSession::open(QString* error) {
    if (!pty_.open(error)) return false;
    instrument_.start();
    return true;
}

void SimSession::close() {
    instrument_.stop();
    pty_.close();
}

}  // namespace orvek::sim
