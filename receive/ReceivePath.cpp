#include "receive/ReceivePath.h"

#include <utility>

#include "core/Protocol.h"

namespace orvek {

using namespace protocol;

ReceivePath::ReceivePath(DisplayFields& fields, PinState& pin, FrameAssembler& assembler,
                         CommandSender sendCommand)
    : fields_(fields), pin_(pin), assembler_(assembler), sendCommand_(std::move(sendCommand)) {}

namespace {

// A message kept back longer than this is handed over as it stands: a line that never stops
// must not grow it without bound.
constexpr qsizetype kMaxKeptBack = 64 * 1024;

}  // namespace

ReceiveOutcome ReceivePath::handleChunk(const QString& chunk, bool lineBusy, qint64 arrivedMs) {
    ReceiveOutcome out;
    if (terminalKept_) {
        fields_.appendView(View::TerminalView,
                           pin_.pinCaptureActive ? maskedForTerminal(chunk) : chunk, arrivedMs);
    }

    // With ProcessingOff ticked no frame rule runs: marks, fill index and slots stay as they are,
    // so a frame in progress goes on afterwards without the chunks received meanwhile.
    if (fields_.ticked(CheckBox::ProcessingOff)) {
        keptBack_.clear();
    } else {
        const QString text = keptBack_.isEmpty() ? chunk : std::exchange(keptBack_, {}) + chunk;
        const MessageCuts found = findMessageCuts(text, assembler_.anyInProgress());
        qsizetype end = text.size();
        if (lineBusy && !found.lastWhole) {
            const qsizetype last = found.cuts.isEmpty() ? 0 : found.cuts.last();
            if (end - last <= kMaxKeptBack) {
                keptBack_ = text.sliced(last);
                end = last;
            }
        }
        if (text.isEmpty()) {
            // Nothing came and nothing was kept back: the end of an input.
        } else if (found.cuts.isEmpty() && end == text.size()) {
            frameRules(text, out);
        } else {
            qsizetype from = 0;
            for (const qsizetype cut : found.cuts) {
                if (cut > end) break;
                frameRules(text.sliced(from, cut - from), out);
                from = cut;
            }
            if (from < end) frameRules(text.sliced(from, end - from), out);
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

void ReceivePath::frameRules(const QString& message, ReceiveOutcome& out) {
    const ChunkMarkers markers = markersIn(message);
    assembler_.assemble(message, markers, out);
    statusLine(message, markers, out);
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
    try {
        sendCommand_(kOutputOn);
    } catch (const SerialError& e) {
        out.serialFailure = e;
    }
}

}  // namespace orvek
