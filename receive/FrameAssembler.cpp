#include "receive/FrameAssembler.h"

namespace orvek {

using namespace protocol;

void FrameAssembler::assemble(const QString& chunk, const ChunkMarkers& markers,
                              ReceiveOutcome& out) {
    const bool colon = markers.firstColon >= 0;
    const bool kkkEnd = markers.kkkEnd;

    if (kkkEnd && colon) {
        // A whole KkkFrame in one chunk is decoded from that chunk alone; a multi-chunk KkkFrame
        // that is in progress stays in progress and keeps collecting afterwards.
        store_.start();
        store_.store(chunk);  // cannot fail: the store was just started
        kkk_.complete = true;
        decode(FrameKind::Kkk, out);
    } else {
        if (colon && markers.kkk) {
            kkk_.inProgress = true;
            store_.start();
        }
        if (kkk_.inProgress && storeOrDrop(chunk, FrameKind::Kkk, out) && kkkEnd) {
            kkk_.inProgress = false;
            kkk_.complete = true;
            decode(FrameKind::Kkk, out);
        }
    }

    // Seen also when the chunk just ended a KkkFrame: a "###" in it starts a TechFrame with this
    // same chunk in slot 1.
    if (markers.techStart) {
        tech_.inProgress = true;
        store_.start();
    }
    if (tech_.inProgress && storeOrDrop(chunk, FrameKind::Tech, out) && markers.techEnd) {
        tech_.inProgress = false;
        tech_.complete = true;
        decode(FrameKind::Tech, out);
    }
}

void FrameAssembler::consume(FrameKind kind) {
    mark(kind).complete = false;
    store_.start();
}

// The store has 100 slots and never grows. A frame that is still in progress when its chunk would
// need slot 101 is dropped whole: its in-progress mark is cleared, the assembler waits for the next
// start marker (which starts the store again), and the user is told without being stopped. The
// fill index is left as it is, so a frame of the other kind that shares the store is dropped too
// on its next chunk instead of going on from slot 1 without its beginning.
bool FrameAssembler::storeOrDrop(const QString& chunk, FrameKind kind, ReceiveOutcome& out) {
    if (store_.store(chunk)) return true;
    mark(kind).inProgress = false;
    out.notices.append(
        QStringLiteral(
            "Кадр \"%1\" отброшен: в нём больше %2 частей. Ожидается начало следующего кадра.")
            .arg(kind == FrameKind::Kkk ? kKkkStart : kTechStart)
            .arg(ChunkStore::kSlots));
    return false;
}

// A decoder that fails ends only its own run. The rules after it still see the chunk, exactly as
// after a decode that succeeded: they depend on the chunk and the marks, never on the decoder's
// result, and skipping them would lose a TechFrame that starts in the chunk that ended a
// KkkFrame, a status line, or the chunk's place in the PIN capture of a running clock setting.
void FrameAssembler::decode(FrameKind kind, ReceiveOutcome& out) {
    if (!decode_) return;
    if (std::optional<DecodeError> failure = decode_(kind)) out.decodeFailures.push_back(*failure);
}

}  // namespace orvek
