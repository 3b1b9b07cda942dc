#include "receive/FrameAssembler.h"

namespace orvek {

using namespace protocol;

std::optional<AssembledFrame> FrameAssembler::kkkRules(const QString& chunk,
                                                       const ChunkMarkers& markers,
                                                       qint64 arrivedMs, ReceiveOutcome& out) {
    const bool colon = markers.firstColon >= 0;
    if (markers.kkkEnd && colon) {
        // A whole KkkFrame in one chunk is decoded from that chunk alone; a multi-chunk KkkFrame
        // that is in progress stays in progress and keeps collecting afterwards.
        store_.start();
        store(chunk, arrivedMs);  // cannot fail: the store was just started
        return completed(FrameKind::Kkk);
    }
    if (colon && markers.kkk) {
        kkk_.inProgress = true;
        store_.start();
    }
    if (kkk_.inProgress && storeOrDrop(chunk, arrivedMs, FrameKind::Kkk, out) && markers.kkkEnd) {
        kkk_.inProgress = false;
        return completed(FrameKind::Kkk);
    }
    return std::nullopt;
}

std::optional<AssembledFrame> FrameAssembler::techRules(const QString& chunk,
                                                        const ChunkMarkers& markers,
                                                        qint64 arrivedMs, ReceiveOutcome& out) {
    // Seen also when the chunk just ended a KkkFrame: a "###" in it starts a TechFrame with this
    // same chunk in slot 1.
    if (markers.techStart) {
        tech_.inProgress = true;
        store_.start();
    }
    if (tech_.inProgress && storeOrDrop(chunk, arrivedMs, FrameKind::Tech, out) &&
        markers.techEnd) {
        tech_.inProgress = false;
        return completed(FrameKind::Tech);
    }
    return std::nullopt;
}

AssembledFrame FrameAssembler::completed(FrameKind kind) {
    mark(kind).complete = true;
    return AssembledFrame{kind, store_.frameChunks(), firstMs_};
}

void FrameAssembler::consume(FrameKind kind) {
    mark(kind).complete = false;
    store_.start();
}

bool FrameAssembler::store(const QString& chunk, qint64 arrivedMs) {
    const bool first = store_.fillIndex() == 1;
    if (!store_.store(chunk)) return false;
    if (first) firstMs_ = arrivedMs;
    return true;
}

// The store has 100 slots and never grows. A frame that is still in progress when its chunk would
// need slot 101 is dropped whole: its in-progress mark is cleared, the assembler waits for the next
// start marker (which starts the store again), and the user is told without being stopped. The
// fill index is left as it is, so a frame of the other kind that shares the store is dropped too
// on its next chunk instead of going on from slot 1 without its beginning.
bool FrameAssembler::storeOrDrop(const QString& chunk, qint64 arrivedMs, FrameKind kind,
                                 ReceiveOutcome& out) {
    if (store(chunk, arrivedMs)) return true;
    mark(kind).inProgress = false;
    out.notices.append(
        QStringLiteral(
            "Кадр \"%1\" отброшен: в нём больше %2 частей. Ожидается начало следующего кадра.")
            .arg(kind == FrameKind::Kkk ? kKkkStart : kTechStart)
            .arg(ChunkStore::kSlots));
    return false;
}

}  // namespace orvek
