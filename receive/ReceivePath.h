#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "receive/FrameAssembler.h"

namespace orvek {

// Sends a one-letter command on the port: DTR low, the byte, DTR high. Throws SerialError.
using CommandSender = std::function<void(char)>;

// Everything one receive event does with its chunk, free of ports and widgets:
//   the chunk goes to TerminalView; unless ProcessingOff is ticked, the frame rules run, then the
//   status-line rule (DeviceTime and the command "b"); while PinCaptureActive is on the chunk goes
//   to PinCaptureView and PinCapture.
// It catches the failures that may not end reception (a SerialError from "b"; decode failures come
// back from the assembler) and returns them, so that they are reported only after the handler has
// returned.
class ReceivePath {
  public:
    ReceivePath(DisplayFields& fields, PinState& pin, FrameAssembler& assembler,
                CommandSender sendCommand);

    ReceiveOutcome handleChunk(const QString& chunk);

    // Where nothing shows the terminal (orvek-decode), its text is not kept: it would grow with
    // every byte received.
    void setTerminalKept(bool kept) { terminalKept_ = kept; }
    bool terminalKept() const { return terminalKept_; }

    // One byte is one character with the same code, 0 to 255; no code page.
    static QString chunkFromBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

  private:
    void statusLine(const QString& chunk, ReceiveOutcome& out);

    DisplayFields& fields_;
    PinState& pin_;
    FrameAssembler& assembler_;
    CommandSender sendCommand_;
    bool terminalKept_ = true;
};

}  // namespace orvek
