#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "core/DisplayFields.h"
#include "serial/CommandChannel.h"
#include "serial/SerialPort.h"

namespace orvek {

// "Подключить" and "Отключить": which port to open, the DTR level of an idle connection and
// PortStatus. Serial failures throw SerialError and skip the remaining steps.
//
// With reconnection on, a device that goes away is waited for: every kRetryMs the port tries to
// open again (the port knows its device by what survives a re-plug), and once it opens, DTR and
// PortStatus are as after "Подключить". Nothing runs while no device is awaited.
class PortController : public QObject {
    Q_OBJECT
  public:
    // Told once when the open port's device goes away (cable pulled); the port is already closed.
    using VanishNotice = std::function<void(const QString& portName, const QString& reason)>;

    static QString disconnectedText() { return QStringLiteral("отключён"); }
    // How often an awaited device is looked for: it opens again at most this long after it is back.
    static constexpr int kRetryMs = 500;

    PortController(SerialPort& port, CommandChannel& channel, DisplayFields& fields,
                   QObject* parent = nullptr);

    // The port at `picked` in `items`, else the last item, else an empty name; opens it and
    // raises DTR, which stays high while idle. A failed open leaves no port open and
    // PortStatus "отключён".
    void connectPort(const QStringList& items, int picked);
    // Tells the instrument to stop its output ("n"), closes the port. On a closed port the DTR
    // step fails and nothing is sent. While a device is awaited, it only stops the waiting.
    void disconnectPort();

    // A vanished device is told through `notice` while reconnection is off; while it is on, the
    // controller waits for it instead (waitingForDevice).
    void setVanishNotice(VanishNotice notice) { notice_ = std::move(notice); }

    void setReconnect(bool on);
    bool reconnects() const { return reconnect_; }
    // A device is awaited.
    bool waiting() const { return retry_.isActive(); }
    // The port is being opened again by the controller itself, not by "Подключить": true while
    // the port's openChanged(true) of such an open is told.
    bool reopening() const { return reopening_; }
    // "Подключить" for a program that must not give up (the recorder): when the port cannot
    // open now, says why once (waitingForDevice) and waits for it as for a vanished device.
    void connectOrWait(const QStringList& items, int picked);

  signals:
    // The port is closed and its device is awaited; `reason` says why it closed or cannot open,
    // `systemError` the system's error code behind a failed open (0 for a device that went away).
    void waitingForDevice(const QString& portName, const QString& reason, int systemError);
    // The awaited device opened again; the connection is as after "Подключить".
    void deviceBack(const QString& portName);
    // The wait ended without the device: the user connected, disconnected or turned
    // reconnection off.
    void waitAbandoned();

  private:
    void onVanished(const QString& reason);
    void startWaiting(const QString& reason, int systemError = 0);
    void tryAgain();
    void abandonWait();

    SerialPort& port_;
    CommandChannel& channel_;
    DisplayFields& fields_;
    VanishNotice notice_;
    bool reconnect_ = false;
    bool reopening_ = false;
    QTimer retry_;
};

}  // namespace orvek
