#include "serial/PortController.h"

#include "core/Error.h"
#include "core/Protocol.h"

namespace orvek {

PortController::PortController(SerialPort& port, CommandChannel& channel, DisplayFields& fields,
                               QObject* parent)
    : QObject(parent), port_(port), channel_(channel), fields_(fields) {
    connect(&port_, &SerialPort::vanished, this, &PortController::onVanished);
}

void PortController::connectPort(const QStringList& items, int picked) {
    QString name;
    if (picked >= 0 && picked < items.size())
        name = items[picked];
    else if (!items.isEmpty())
        name = items.last();
    try {
        port_.setPortName(name);  // on an open port another name closes it and opens the new one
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

void PortController::disconnectPort() {
    channel_.send(protocol::kOutputOff);
    port_.close();
    fields_.set(Field::PortStatus, disconnectedText());
}

void PortController::onVanished(const QString& reason) {
    fields_.set(Field::PortStatus, disconnectedText());
    if (notice_) notice_(port_.portName(), reason);
}

}  // namespace orvek
