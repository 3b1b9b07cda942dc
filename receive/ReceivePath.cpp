#include "receive/ReceivePath.h"

#include <QTimeZone>
#include <utility>

#include "core/DiagramCanvas.h"
#include "core/Protocol.h"

namespace orvek {

using namespace protocol;

ReceivePath::ReceivePath(DisplayFields& fields, PinState& pin, FrameAssembler& assembler,
                         CommandSender sendCommand, LocalClock clock)
    : fields_(fields),
      pin_(pin),
      assembler_(assembler),
      sendCommand_(std::move(sendCommand)),
      clock_(std::move(clock)),
      decoder_(decodeFrame) {}

namespace {

// A message kept back longer than this is handed over as it stands: a line that never stops
// must not grow it without bound.
constexpr qsizetype kMaxKeptBack = 64 * 1024;

// When the byte `offset` bytes after one that came at `ms` came, at the line's pace.
qint64 msAfter(qint64 ms, qsizetype offset) {
    if (ms == ByteLog::kNoTime) return ms;
    return ms + static_cast<qint64>(offset) * ReceivePath::kByteNs / 1'000'000;
}

// While the clock setting listens, the instrument's PIN reply may stand ahead of a frame: in a
// read that brought both, text before a message's start goes with that message (core/Protocol.h),
// and so into the frame views and the frame log. That text is masked there as in the terminal; the
// frame's own text, from its first line, stays as it came.
void maskAheadOfFrame(DecodeOutput& out, FrameKind kind, const QString& frameText) {
    const qsizetype start = firstMessageStart(frameText);
    if (start <= 0) return;
    const View frameView = kind == FrameKind::Kkk ? View::KkkFrameView : View::TechFrameView;
    qsizetype logged = 0;  // frame text already appended to the frame log
    for (DecodeStep& s : out.steps) {
        if (s.kind == DecodeStep::Kind::SetView && s.view == frameView) {
            maskDigits(s.text, 0, start);
        } else if (s.kind == DecodeStep::Kind::AppendView && s.view == View::FrameLog) {
            maskDigits(s.text, 0, start - logged);
            logged += s.text.size();
        }
    }
}

}  // namespace

ReceiveOutcome ReceivePath::handleChunk(const QString& chunk, bool lineBusy, qint64 arrivedMs) {
    ReceiveOutcome out;
    used_ = 0;
    if (terminalKept_) {
        fields_.appendView(View::TerminalView,
                           pin_.pinCaptureActive ? maskedForTerminal(chunk) : chunk, arrivedMs);
    }

    // With ProcessingOff ticked no frame rule runs: marks, fill index and slots stay as they are,
    // so a frame in progress goes on afterwards without the chunks received meanwhile.
    if (fields_.ticked(CheckBox::ProcessingOff)) {
        keptBack_.clear();
    } else {
        const qsizetype before = keptBack_.size();
        const qint64 beforeMs = keptBackMs_;
        const QString text = keptBack_.isEmpty() ? chunk : std::exchange(keptBack_, {}) + chunk;
        // When the byte at `at` in the text came: what was kept back came with an earlier read.
        const auto timeAt = [&](qsizetype at) {
            return at < before ? msAfter(beforeMs, at) : msAfter(arrivedMs, at - before);
        };
        const MessageCuts found = findMessageCuts(text, assembler_.anyInProgress());
        qsizetype end = text.size();
        if (lineBusy && !found.lastWhole) {
            const qsizetype last = found.cuts.isEmpty() ? 0 : found.cuts.last();
            if (end - last <= kMaxKeptBack) {
                keptBack_ = text.sliced(last);
                keptBackMs_ = timeAt(last);
                end = last;
            }
        }
        if (text.isEmpty()) {
            // Nothing came and nothing was kept back: the end of an input.
        } else if (found.cuts.isEmpty() && end == text.size()) {
            frameRules(text, timeAt(0), out);
        } else {
            qsizetype from = 0;
            for (const qsizetype cut : found.cuts) {
                if (cut > end) break;
                frameRules(text.sliced(from, cut - from), timeAt(from), out);
                from = cut;
            }
            if (from < end) frameRules(text.sliced(from, end - from), timeAt(from), out);
        }
    }

    // The clock setting listens for the instrument's reply whatever else the chunk did.
    if (pin_.pinCaptureActive) {
        fields_.appendView(View::PinCaptureView, chunk);
        pin_.pinCapture += chunk;
    }
    return out;
}

QString ReceivePath::maskedForTerminal(const QString& chunk) const {
    // Where the frames lie is read as the frame rules will read it: from the start of the message
    // kept back from the last read, with the frame in progress before it. That start is on screen
    // already.
    const bool rulesRun = !fields_.ticked(CheckBox::ProcessingOff);
    const qsizetype before = rulesRun ? keptBack_.size() : 0;
    const QString text = before > 0 ? keptBack_ + chunk : chunk;
    return digitsMaskedOutsideFrames(text, assembler_.anyInProgress()).sliced(before);
}

void ReceivePath::frameRules(const QString& message, qint64 arrivedMs, ReceiveOutcome& out) {
    const ChunkMarkers markers = markersIn(message);
    // A frame the KkkFrame rules complete is decoded before the TechFrame rules look at the
    // chunk: a decode that used its frame up has started the shared store afresh by then.
    if (std::optional<AssembledFrame> f = assembler_.kkkRules(message, markers, arrivedMs, out))
        decode(*f, out);
    if (std::optional<AssembledFrame> f = assembler_.techRules(message, markers, arrivedMs, out))
        decode(*f, out);
    statusLine(message, markers, out);
}

DecodeInputs ReceivePath::decodeInputs() const {
    DecodeInputs in;
    in.showVoltageVectors = fields_.ticked(CheckBox::ShowVoltageVectors);
    in.showCurrentVectors = fields_.ticked(CheckBox::ShowCurrentVectors);
    in.radius = diagram_ ? diagram_->radius() : 0;
    return in;
}

// A decoder that fails ends only its own run. The rules after it still see the chunk, exactly as
// after a decode that succeeded: they depend on the chunk and the marks, never on the decoder's
// result, and skipping them would lose a TechFrame that starts in the chunk that ended a
// KkkFrame, a status line, or the chunk's place in the PIN capture of a running clock setting.
void ReceivePath::decode(const AssembledFrame& frame, ReceiveOutcome& out) {
    if (used_ == outputs_.size()) outputs_.push_back(std::make_unique<DecodeOutput>());
    DecodeOutput& d = *outputs_[used_++];
    // The window shows what the instrument sent; a frame that the line garbled and that still
    // decoded is shown too, but told as a failure with its reason, so that nothing keeps it as a
    // reading.
    decoder_(frame.kind, frame.chunks, decodeInputs(), d);
    if (d.consumed) assembler_.consume(frame.kind);
    if (pin_.pinCaptureActive) maskAheadOfFrame(d, frame.kind, d.frameText);
    applyDecode(d, fields_, diagram_);
    if (d.reading) d.reading->pcTime = readingTime(frame.arrivedMs);
    out.received.push_back({Received::What::Frame, frame.kind, &d, {}});
    if (!d.ok()) out.decodeFailures.push_back(*d.error);
}

void ReceivePath::setReadingZone(const std::optional<QTimeZone>& zone) {
    zoneSet_ = zone.has_value();
    zoneKnown_ = zoneSet_;
    if (zone) zone_ = QDateTime::fromMSecsSinceEpoch(0, *zone);
}

QDateTime ReceivePath::readingTime(qint64 arrivedMs) {
    QDateTime t;
    qint64 ms = arrivedMs;
    if (ms == ByteLog::kNoTime) {
        t = clock_();
        ms = t.toMSecsSinceEpoch();
    }
    if (lastReadingMs_ != kNone && ms <= lastReadingMs_) ms = lastReadingMs_ + 1;
    lastReadingMs_ = ms;
    if (!t.isValid() || t.toMSecsSinceEpoch() != ms || zoneSet_) {
        // In the zone the PC's clock reads in (the local time, or a test's fixed offset).
        if (!zoneKnown_) {
            zone_ = clock_();
            zoneKnown_ = true;
        }
        switch (zone_.timeSpec()) {
            case Qt::TimeZone:
                t = QDateTime::fromMSecsSinceEpoch(ms, zone_.timeZone());
                break;
            case Qt::OffsetFromUTC:
                t = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, zone_.offsetFromUtc());
                break;
            default:
                t = QDateTime::fromMSecsSinceEpoch(ms, zone_.timeSpec());
                break;
        }
    }
    return t;
}

// The instrument announces itself with a line such as "12:30:45 ok": it starts its output once it
// receives "b". Only while no frame is being assembled, and never for a chunk holding "kkk" or "#".
void ReceivePath::statusLine(const QString& chunk, const ChunkMarkers& markers,
                             ReceiveOutcome& out) {
    if (assembler_.anyInProgress()) return;
    const qsizetype colon = markers.firstColon;
    if (colon < 0) return;
    if (markers.kkk || markers.hash) return;

    // DeviceTime runs from the chunk's start through the first blank after the colon. Without
    // that blank the chunk is taken for no status line at all: neither DeviceTime nor "b". Such a
    // chunk is most often a KkkFrame's time line ("12:30:45" has no blank) whose "kkk" came in
    // the next read, or a torn fragment; answering it would strobe DTR in the middle of the
    // instrument's output and show a line end as the time.
    const qsizetype blank = chunk.indexOf(QLatin1Char(' '), colon + 1);
    if (blank < 0) return;
    QString time = chunk.left(blank + 1);
    // Text ahead of the status line's own line came in the same read (a PIN reply read together
    // with the next status line): it is no part of the instrument's time.
    if (pin_.pinCaptureActive) {
        const qsizetype own = firstMessageStart(chunk);
        maskDigits(time, 0, own < 0 ? time.size() : own);
    }
    fields_.set(Field::DeviceTime, time);

    if (!sendCommand_) return;
    out.received.push_back({Received::What::StatusLine, FrameKind::Kkk, nullptr, time});
    try {
        sendCommand_(kOutputOn);
    } catch (const SerialError& e) {
        out.serialFailure = e;
    }
}

}  // namespace orvek
