#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "core/TimeSource.h"
#include "decode/FrameDecoders.h"
#include "receive/FrameAssembler.h"

namespace orvek {

// Sends a one-letter command on the port: DTR low, the byte, DTR high. Throws SerialError.
using CommandSender = std::function<void(char)>;

// Everything one receive event does with its chunk, free of ports and widgets:
//   the chunk goes to TerminalView; unless ProcessingOff is ticked, the frame rules run, each
//   frame they hand out is decoded at once (its field writes and the diagram in order with the
//   status lines around it) and checked for a reading, then the status-line rule runs (DeviceTime
//   and the command "b"); while PinCaptureActive is on the chunk goes to PinCaptureView and
//   PinCapture. The decoded frames, with their readings, come back in what handleChunk returns,
//   for whoever keeps readings.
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
    // `clock`: the PC's local time, for a reading whose arrival is not known.
    ReceivePath(DisplayFields& fields, PinState& pin, FrameAssembler& assembler,
                CommandSender sendCommand, LocalClock clock = systemClock());

    // How a complete frame is decoded: decodeFrame (decode/FrameDecoders.h) unless set. Tests of
    // the frame rules give one that records what it was handed.
    using Decoder = std::function<void(FrameKind, const QStringList& chunks, const DecodeInputs&,
                                       DecodeOutput&)>;
    void setDecoder(Decoder decoder) { decoder_ = std::move(decoder); }

    // The diagram the decoders draw on; until one is set, decodes draw nothing.
    void setDiagram(DiagramCanvas* diagram) { diagram_ = diagram; }
    // Forgets every reading's time: the next may be any (the window started afresh).
    void forgetReadingTimes() { lastReadingMs_ = kNone; }
    // The zone readings' times are told in from now on: a capture replayed with its clock gives
    // the zone it was received in. None: the PC clock's, as before.
    void setReadingZone(const std::optional<QTimeZone>& zone);

    // A byte's time on the line at 115200 baud, 8N1: where in a read a message began.
    static constexpr qint64 kByteNs = 86'806;

    // `lineBusy`: the chunk was read while bytes were still coming (a burst cut at the gathering
    // rule's cap, a file read in blocks). Its last message may then be cut off; it is kept back
    // and goes to the frame rules at the front of the next chunk, so no marker is torn by where
    // the read fell. TerminalView and the clock setting still get every byte at once.
    // `arrivedMs`: when the chunk's first byte reached the PC (ms since 1970 UTC), kept beside
    // the terminal's text. Each reading's PcTime is when its frame's first byte came: the time of
    // the read that brought it, plus its offset in that read at the line's byte time; without a
    // time, the PC's clock at the decode. No two readings share a time and none goes back: one
    // that would is put a millisecond after the last.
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
    void frameRules(const QString& message, qint64 arrivedMs, ReceiveOutcome& out);
    void decode(const AssembledFrame& frame, ReceiveOutcome& out);
    DecodeInputs decodeInputs() const;
    QDateTime readingTime(qint64 arrivedMs);
    void statusLine(const QString& chunk, const protocol::ChunkMarkers& markers,
                    ReceiveOutcome& out);

    DisplayFields& fields_;
    PinState& pin_;
    FrameAssembler& assembler_;
    CommandSender sendCommand_;
    LocalClock clock_;
    Decoder decoder_;
    DiagramCanvas* diagram_ = nullptr;
    bool terminalKept_ = true;
    QString keptBack_;                      // the start of a message cut off by a busy read
    qint64 keptBackMs_ = ByteLog::kNoTime;  // when its first byte came
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    qint64 lastReadingMs_ = kNone;
    QDateTime zone_;  // a reading of the PC's clock, for the zone it reads in
    bool zoneKnown_ = false;
    bool zoneSet_ = false;  // zone_ is a replayed capture's, not the PC clock's
    // The decodes of the chunk being handled; their storage serves again for the next chunk (a
    // decode takes about fifty steps, and new storage for each was a good part of its cost).
    std::vector<std::unique_ptr<DecodeOutput>> outputs_;
    std::size_t used_ = 0;
};

}  // namespace orvek
