#include "receive/ReceivePath.h"

#include "core/Protocol.h"

namespace orvek {

using namespace protocol;

ReceivePath::ReceivePath(DisplayFields& fields, PinState& pin, FrameAssembler& assembler,
                         CommandSender sendCommand)
    : fields_(fields), pin_(pin), assembler_(assembler), sendCommand_(std::move(sendCommand)) {}

ReceiveOutcome ReceivePath::handleChunk(const QString& chunk) {
    ReceiveOutcome out;
    if (terminalKept_) fields_.appendView(View::TerminalView, chunk);

    // With ProcessingOff ticked no frame rule runs: marks, fill index and slots stay as they are,
    // so a frame in progress goes on afterwards without the chunks received meanwhile.
    if (!fields_.ticked(CheckBox::ProcessingOff)) {
        assembler_.assemble(chunk, out);
        statusLine(chunk, out);
    }

    // The clock setting listens for the instrument's reply whatever else the chunk did.
    if (pin_.pinCaptureActive) {
        fields_.appendView(View::PinCaptureView, chunk);
        pin_.pinCapture += chunk;
    }
    return out;
}

// The instrument announces itself with a line such as "12:30:45 ok": it starts its output once it
// receives "b". Only while no frame is being assembled, and never for a chunk holding "kkk" or "#".
void ReceivePath::statusLine(const QString& chunk, ReceiveOutcome& out) {
    if (assembler_.anyInProgress()) return;
    const qsizetype colon = chunk.indexOf(QLatin1Char(kTimeColon));
    if (colon < 0) return;
    if (chunk.contains(kKkkStart) || chunk.contains(QLatin1Char(kStatusNoHash))) return;

    // DeviceTime runs from the chunk's start through the first blank after the colon. Without
    // that blank the chunk is taken for no status line at all: neither DeviceTime nor "b". Such a
    // chunk is most often a KkkFrame's time line ("12:30:45" has no blank) whose "kkk" came in
    // the next read, or a torn fragment; answering it would strobe DTR in the middle of the
    // instrument's output and show a line end as the time.
    const qsizetype blank = chunk.indexOf(QLatin1Char(' '), colon + 1);
    if (blank < 0) return;
    fields_.set(Field::DeviceTime, chunk.left(blank + 1));

    if (!sendCommand_) return;
    try {
        sendCommand_(kOutputOn);
    } catch (const SerialError& e) {
        out.serialFailure = e;
    }
}

}  // namespace orvek
