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
// The instrument answers the clock setting with its PIN in clear. While PinCaptureActive is on,
// what the terminal gets of the chunk outside the instrument's frames has its digits as "*", and
// so has whatever stands ahead of a status line's own line in DeviceTime; PinCapture, the frame
// rules and the frames' own text get every byte as it came.
// The frame rules look for markers in each chunk on their own, so they are handed one message at
// a time: a chunk that holds several of the instrument's messages is cut at their boundaries
// first (findMessageCuts), and each part runs through the frame and status-line rules in order. A
// chunk that holds one message, or part of one, goes through as it is.
// It catches the failures that may not end reception (a SerialError from "b"; decode failures come
// back from the assembler) and returns them, so that they are reported only after the handler has
// returned.
class ReceivePath {
  public:
    ReceivePath(DisplayFields& fields, PinState& pin, FrameAssembler& assembler,
                CommandSender sendCommand);

    // `lineBusy`: the chunk was read while bytes were still coming (a burst cut at the gathering
    // rule's cap, a file read in blocks). Its last message may then be cut off; it is kept back
    // and goes to the frame rules at the front of the next chunk, so no marker is torn by where
    // the read fell. TerminalView and the clock setting still get every byte at once.
    // `arrivedMs`: when the chunk's first byte reached the PC (ms since 1970 UTC), kept beside
    // the terminal's text.
    ReceiveOutcome handleChunk(const QString& chunk, bool lineBusy = false,
                               qint64 arrivedMs = ByteLog::kNoTime);
    // A new connection, or the end of an input: what was kept back is forgotten.
    void forgetKeptBack() { keptBack_.clear(); }
    qsizetype keptBack() const { return keptBack_.size(); }

    // Where nothing shows the terminal (orvek-decode), its text is not kept: it would grow with
    // every byte received.
    void setTerminalKept(bool kept) { terminalKept_ = kept; }
    bool terminalKept() const { return terminalKept_; }

    // One byte is one character with the same code, 0 to 255; no code page.
    static QString chunkFromBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

  private:
    // The chunk as the terminal shows it while the clock setting listens.
    QString maskedForTerminal(const QString& chunk) const;
    void frameRules(const QString& message, ReceiveOutcome& out);
    void statusLine(const QString& chunk, const protocol::ChunkMarkers& markers,
                    ReceiveOutcome& out);

    DisplayFields& fields_;
    PinState& pin_;
    FrameAssembler& assembler_;
    CommandSender sendCommand_;
    bool terminalKept_ = true;
    QString keptBack_;  // the start of a message cut off by a busy read
};

}  // namespace orvek
