#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

#include "core/DisplayFields.h"
#include "serial/CommandChannel.h"
#include "serial/SerialPort.h"

namespace orvek {

// "Подключить" and "Отключить": which port to open, the DTR level of an idle connection and
// PortStatus. Serial failures throw SerialError and skip the remaining steps.
class PortController : public QObject {
    Q_OBJECT
  public:
    // Told once when the open port's device goes away (cable pulled); the port is already closed.
    using VanishNotice = std::function<void(const QString& portName, const QString& reason)>;

    static QString disconnectedText() { return QStringLiteral("отключён"); }

    PortController(SerialPort& port, CommandChannel& channel, DisplayFields& fields,
                   QObject* parent = nullptr);

    // The port at `picked` in `items`, else the last item, else an empty name; opens it and
    // raises DTR, which stays high while idle. A failed open leaves no port open and
    // PortStatus "отключён".
    void connectPort(const QStringList& items, int picked);
    // Tells the instrument to stop its output ("n"), closes the port. On a closed port the DTR
    // step fails and nothing is sent.
    void disconnectPort();

    void setVanishNotice(VanishNotice notice) { notice_ = std::move(notice); }

  private:
    void onVanished(const QString& reason);

    SerialPort& port_;
    CommandChannel& channel_;
    DisplayFields& fields_;
    VanishNotice notice_;
};

}  // namespace orvek
