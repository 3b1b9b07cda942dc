#include "serial/RoutedPort.h"

namespace orvek {

RoutedPort::RoutedPort(std::unique_ptr<SerialPort> fallback, QObject* parent)
    : SerialPort(parent), fallback_(std::move(fallback)), settings_(fallback_->settings()) {
    forward(*fallback_);
}

RoutedPort::~RoutedPort() {
    // Closing signals nothing outward any more: whoever listened may be gone already.
    disconnect(fallback_.get(), nullptr, this, nullptr);
    for (auto& [name, port] : routes_) disconnect(port.get(), nullptr, this, nullptr);
}

void RoutedPort::route(const QString& comName, std::unique_ptr<SerialPort> port) {
    port->setSettings(settings_);
    forward(*port);
    routes_[comName] = std::move(port);
}

SerialPort& RoutedPort::portFor(const QString& comName) const {
    const auto it = routes_.find(comName);
    return it == routes_.end() ? *fallback_ : *it->second;
}

void RoutedPort::forward(SerialPort& port) {
    // Only the port of the current name is ever open, so only it speaks.
    connect(&port, &SerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&port, &SerialPort::openChanged, this, &SerialPort::openChanged);
    connect(&port, &SerialPort::vanished, this, &SerialPort::vanished);
    connect(&port, &SerialPort::playedOut, this, &SerialPort::playedOut);
}

void RoutedPort::setSettings(const PortSettings& s) {
    SerialPort& from = current();
    SerialPort& to = portFor(s.portName);
    if (&from == &to) {
        settings_ = s;
        to.setSettings(s);  // the port itself moves between names it serves
        return;
    }
    const bool reopen = from.isOpen();
    if (reopen) from.close();
    settings_ = s;
    to.setSettings(s);
    if (reopen) to.open();
}

}  // namespace orvek
