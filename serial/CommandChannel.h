#pragma once

#include <QByteArray>
#include <QString>

#include "core/TimeSource.h"
#include "serial/SerialPort.h"

namespace orvek {

// One-letter commands to the instrument, with DTR as the strobe: the instrument listens only
// while DTR is low, so a command is the falling edge, its byte and the rising edge, with no
// pause between them. Failures throw SerialError and skip the remaining steps.
class CommandChannel {
  public:
    explicit CommandChannel(SerialPort& port, Pause pause = systemPause())
        : port_(port), pause_(std::move(pause)) {}

    // DTR low, the command's bytes, DTR high. Nothing follows the command: no CR, no LF.
    void send(const QString& command);
    // One of the protocol's one-letter commands (core/Protocol.h).
    void send(char letter) { send(QString(QLatin1Char(letter))); }

    // The pieces the clock-setting sequences are built from.
    void dtrLow() { port_.setDtr(false); }
    void dtrHigh() { port_.setDtr(true); }
    void write(const QString& text) { port_.write(toWire(text)); }  // returns once sent
    void pause(int ms) { pause_(ms); }
    bool connected() const { return port_.isOpen(); }
    SerialPort& port() const { return port_; }

    // One byte per character: the low eight bits of its code, no code page.
    static QByteArray toWire(const QString& text);

  private:
    SerialPort& port_;
    Pause pause_;
};

}  // namespace orvek
