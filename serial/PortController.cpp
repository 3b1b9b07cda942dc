#include "serial/PortController.h"

#include "core/Error.h"
#include "core/Protocol.h"

namespace orvek {

PortController::PortController(SerialPort& port, CommandChannel& channel, DisplayFields& fields,
                               QObject* parent)
    : QObject(parent), port_(port), channel_(channel), fields_(fields) {
    connect(&port_, &SerialPort::vanished, this, &PortController::onVanished);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &PortController::tryAgain);
}

void PortController::connectPort(const QStringList& items, int picked) {
    abandonWait();  // the user's pick replaces whatever was awaited
    QString name;
    if (picked >= 0 && picked < items.size())
        name = items[picked];
    else if (!items.isEmpty())
        name = items.last();
    try {
        port_.setPortName(name);  // on an open port another name closes it and opens the new one
        if (!port_.isOpen()) port_.forgetDevice();  // the user's pick, not the last device
        port_.open();
    } catch (const Error&) {  // a device's failure, or a replay's capture gone bad
        // The port that was open under another name is closed by now; the status must not go
        // on naming it.
        if (!port_.isOpen()) fields_.set(Field::PortStatus, disconnectedText());
        throw;
    }
    channel_.dtrHigh();
    fields_.set(Field::PortStatus, port_.portName());
}

void PortController::connectOrWait(const QStringList& items, int picked) {
    try {
        connectPort(items, picked);
    } catch (const Error& e) {
        if (port_.isOpen()) throw;  // it opened; DTR failed: no device to wait for
        const auto* serial = dynamic_cast<const SerialError*>(&e);
        startWaiting(e.text(), serial ? serial->code() : 0);
    }
}

void PortController::disconnectPort() {
    if (waiting()) {
        // Nothing is open to tell the instrument anything; the user only ends the wait.
        abandonWait();
        fields_.set(Field::PortStatus, disconnectedText());
        return;
    }
    channel_.send(protocol::kOutputOff);
    port_.close();
    fields_.set(Field::PortStatus, disconnectedText());
}

void PortController::setReconnect(bool on) {
    reconnect_ = on;
    if (!on) abandonWait();
}

void PortController::abandonWait() {
    if (!waiting()) return;
    retry_.stop();
    emit waitAbandoned();
}

void PortController::onVanished(const QString& reason) {
    fields_.set(Field::PortStatus, disconnectedText());
    if (reconnect_ && port_.reconnectable()) {
        startWaiting(reason);
        return;
    }
    if (notice_) notice_(port_.portName(), reason);
}

void PortController::startWaiting(const QString& reason, int systemError) {
    fields_.set(Field::PortStatus, disconnectedText());
    retry_.start();
    emit waitingForDevice(port_.portName(), reason, systemError);
}

void PortController::tryAgain() {
    // The port's own open, as "Подключить" does it, under the same name: the line settings as
    // they stand, DTR low until raised. A device still away fails here, quietly.
    try {
        reopening_ = true;
        port_.open();
        reopening_ = false;
    } catch (const Error&) {
        reopening_ = false;
        return;
    }
    try {
        channel_.dtrHigh();
    } catch (const Error&) {
        // Not a connection yet: closed again, and the wait goes on (a device gone again at once
        // closes itself, and its vanish finds the wait running).
        port_.close();
        return;
    }
    retry_.stop();
    fields_.set(Field::PortStatus, port_.portName());
    emit deviceBack(port_.portName());
}

}  // namespace orvek
