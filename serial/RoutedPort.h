#pragma once

#include <QString>
#include <map>
#include <memory>

#include "serial/SerialPort.h"

namespace orvek {

// ComPort1 when some COM names lead somewhere other than a serial device (a capture played back):
// each routed name reaches its own port, every other name the default port (the device). The
// settings go to the port of their name; a different name on an open port closes the one port and
// opens the other, as a single device does.
class RoutedPort : public SerialPort {
    Q_OBJECT
  public:
    explicit RoutedPort(std::unique_ptr<SerialPort> fallback, QObject* parent = nullptr);
    ~RoutedPort() override;

    // `comName` ("COM4") reaches `port` from now on.
    void route(const QString& comName, std::unique_ptr<SerialPort> port);
    // The port the current name reaches.
    SerialPort& current() const { return portFor(settings_.portName); }

    PortSettings settings() const override { return settings_; }
    void setSettings(const PortSettings& s) override;
    QString devicePath() const override { return current().devicePath(); }
    bool reconnectable() const override { return current().reconnectable(); }
    // Routed names reach their own ports whatever the map says; the rest reach the device.
    void updatePortMap(const PortMap& map) override { fallback_->updatePortMap(map); }
    void forgetDevice() override { current().forgetDevice(); }
    bool isOpen() const override { return current().isOpen(); }
    void open() override { current().open(); }
    void close() override { current().close(); }
    void setDtr(bool high) override { current().setDtr(high); }
    void write(const QByteArray& bytes) override { current().write(bytes); }
    qint64 bytesAvailable() const override { return current().bytesAvailable(); }
    QByteArray readAll() override { return current().readAll(); }
    std::optional<qint64> firstWaitingReceivedMs() const override {
        return current().firstWaitingReceivedMs();
    }

  private:
    SerialPort& portFor(const QString& comName) const;
    void forward(SerialPort& port);

    std::unique_ptr<SerialPort> fallback_;
    std::map<QString, std::unique_ptr<SerialPort>> routes_;
    PortSettings settings_;
};

}  // namespace orvek
