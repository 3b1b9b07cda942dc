#pragma once

#include <QSerialPort>
#include <QTimer>
#include <functional>

#include "serial/DeviceIdentity.h"
#include "serial/PortMap.h"
#include "serial/SerialPort.h"

namespace orvek {

// The serial port of the product, on QSerialPort. Port names COM1..COM26 reach devices through
// the PortMap. Operating-system errors become the component's texts here and nowhere else:
// "Unable to open com port (Error: 16)" with the errno of the call that failed.
//
// A device that goes away while open (USB cable pulled, the far end of a pseudo-terminal closed)
// closes the port and emits `vanished` once. Once a port name has opened, the port keeps the
// device's lasting name (its /dev/serial/by-id link, else the path as mapped) and opens that
// name again, followed afresh, until another port name is set: a device that comes back under
// another node is found, and another device that takes its old node is not. A connect by the user
// (forgetDevice) opens the name's path as it stands.
//
// Received bytes wait in the system's buffer until they are read: `readyRead` comes for the first
// piece after each read, not for every piece an adapter hands over, which would wake the program
// a dozen times a message. `bytesAvailable` counts them where they wait.
class QtSerialDevice : public SerialPort {
    Q_OBJECT
  public:
    explicit QtSerialDevice(PortMap map = {}, QObject* parent = nullptr);
    ~QtSerialDevice() override;

    void setPortMap(const PortMap& map) { map_ = map; }
    void updatePortMap(const PortMap& map) override { map_ = map; }
    void forgetDevice() override { lastingName_.clear(); }
    // Where the lasting names of USB serial devices are (kSerialByIdFolder unless set).
    void setByIdFolder(const QString& folder) { byIdFolder_ = folder; }
    const PortMap& portMap() const { return map_; }

    PortSettings settings() const override { return settings_; }
    void setSettings(const PortSettings& s) override;
    // While open, the device node it stands on; else the path the port name maps to.
    QString devicePath() const override {
        return isOpen() ? openPath_ : map_.pathOf(settings_.portName);
    }
    bool isOpen() const override { return port_.isOpen(); }
    void open() override;
    void close() override;
    void setDtr(bool high) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;

    // Microseconds one byte takes on the line at `s`: a start bit, the data bits, the parity bit
    // and the stop bits at the baud rate (87 at 115200 8N1, 200000 at 50 8N1).
    static qint64 byteTimeUs(const PortSettings& s);
    // How long a write of `bytes` may take at `s`: the component's 100 ms a byte plus 1000 ms,
    // or, on a line so slow that a byte takes longer than 100 ms, the bytes' own time plus
    // 1000 ms.
    static qint64 writeDeadlineMs(const PortSettings& s, qsizetype bytes);
    // The deadline of a write of `bytes` now, at the settings "Настройка" left.
    qint64 writeDeadlineMs(qsizetype bytes) const { return writeDeadlineMs(settings_, bytes); }

    // How many written bytes still wait to leave the port behind `fd` (TIOCOUTQ); -1 when the
    // device cannot say. A write waits for 0 until writeDeadlineMs at the current settings.
    using OutputQueued = std::function<int(int fd)>;
    void setOutputQueued(OutputQueued q) { outputQueued_ = std::move(q); }
    static int kernelOutputQueued(int fd);

  private:
    void applyLineSettings();
    void onError(QSerialPort::SerialPortError error);
    void checkDevice();
    void putOffWatch();  // the device showed it is there: the next look waits a whole interval
    QString goneReason() const;  // empty while the device is still there
    void vanish(const QString& reason);
    int openErrno(int saved, const QString& path) const;

    PortMap map_;
    PortSettings settings_;
    QSerialPort port_;
    QString openPath_;     // the device the open port stands on
    QString lastingName_;  // what finds the device of this port name again (see above)
    QString byIdFolder_ = QString::fromLatin1(kSerialByIdFolder);
    QTimer watch_;   // looks for a vanished device while open and quiet
    int errno_ = 0;  // errno when QSerialPort last reported an error
    bool closing_ = false;
    bool checkQueued_ = false;
    QString pendingReason_;  // a resource error's text, waiting for the queued look
    OutputQueued outputQueued_ = kernelOutputQueued;
};

}  // namespace orvek
