#include "session/FeedCapture.h"

namespace orvek {

FedCapture feedCapture(Session& session, QIODevice& capture, CaptureReplay::Chunks chunks,
                       const CaptureStarted& started, const GatheringRule& rule) {
    FedCapture fed;
    CaptureReplay replay(capture, chunks, rule);
    if (replay.readHeader()) {
        fed.clock = replay.clock();
        session.setReadingZone(fed.clock ? std::optional(fed.clock->zone()) : std::nullopt);
        if (started) started(fed.clock);
        CaptureReplay::Step step;
        while (replay.next(step)) {
            if (step.kind == CaptureReplay::Step::Kind::Opened)
                session.connectionStarted();
            else
                session.receiveChunk(step.bytes, step.lineBusy,
                                     fed.clock ? fed.clock->msAt(step.firstUs) : ByteLog::kNoTime);
        }
    }
    fed.error = replay.error();
    fed.warnings = replay.warnings();
    return fed;
}

}  // namespace orvek
