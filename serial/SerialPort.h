#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <optional>

namespace orvek {

class PortMap;

// The line settings that the setup dialog shows and changes.
struct PortSettings {
    QString portName = QStringLiteral("COM1");
    qint32 baudRate = 115200;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    bool operator==(const PortSettings&) const = default;
};

// The one serial port the program talks through (`ComPort1`). The QSerialPort-backed device is
// the product; tests use a recording double. Every failing operation throws SerialError with the
// component's text, e.g. "Unable to open com port (Error: 16)".
class SerialPort : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~SerialPort() override = default;

    virtual PortSettings settings() const = 0;
    // Applies all settings at once, also while open. A different port name on an open port
    // closes it and opens the new one; the same name changes nothing.
    virtual void setSettings(const PortSettings& s) = 0;
    void setPortName(const QString& name) {
        PortSettings s = settings();
        s.portName = name;
        setSettings(s);
    }
    QString portName() const { return settings().portName; }
    // The device path behind the current port name ("/dev/ttyUSB0"), for tooltips; may be empty.
    virtual QString devicePath() const { return {}; }
    // Whether a device that went away may come back to this port: a serial device may; a
    // capture that ended or went bad does not.
    virtual bool reconnectable() const { return true; }
    // The COM names' device paths changed (a device came or came back under another node).
    virtual void updatePortMap(const PortMap&) {}
    // The user connects by name: whatever device the port had known under it is not looked for
    // any more; the name's path is opened as it stands.
    virtual void forgetDevice() {}

    virtual bool isOpen() const = 0;  // "connected"
    virtual void open() = 0;          // no-op when open; DTR and RTS are low afterwards
    virtual void close() = 0;         // no-op when closed
    virtual void setDtr(bool high) = 0;
    // Returns only when the bytes have left the port.
    virtual void write(const QByteArray& bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;  // exactly the bytes waiting
    // When the first of the bytes waiting was received, in ms since 1970 UTC, where the port
    // knows it better than the PC's clock: a capture played back with its clock says when the
    // bytes were received, not when they play. None: the reader takes the PC's clock.
    virtual std::optional<qint64> firstWaitingReceivedMs() const { return std::nullopt; }

  signals:
    // Bytes have come since the last read. A port may say so only for the first piece after a
    // read (the device does); bytesAvailable() counts every piece.
    void readyRead();
    void openChanged(bool open);
    // The device went away while open (cable pulled, peer closed). The port is already closed.
    void vanished(const QString& reason);
    // A port that plays a recording has handed over its last byte; it stays open, and silent.
    // A device never says it.
    void playedOut();
};

}  // namespace orvek
