#include "receive/FrameAssembler.h"

namespace orvek {
namespace {

bool holds(const QString& chunk, QLatin1StringView marker) {
    return chunk.contains(marker);
}
bool holdsColon(const QString& chunk) {
    return chunk.contains(QLatin1Char(':'));
}

constexpr QLatin1StringView kKkk("kkk");
constexpr QLatin1StringView kKkkEnd("kkkend");
constexpr QLatin1StringView kTechStart("###");
constexpr QLatin1StringView kTechEnd("techend");

}  // namespace

FrameAssembler::FrameAssembler(ChunkStore& store, FrameDecoders decoders)
    : store_(store), decoders_(std::move(decoders)) {}

void FrameAssembler::assemble(const QString& chunk, ReceiveOutcome& out) {
    const bool colon = holdsColon(chunk);
    const bool kkkEnd = holds(chunk, kKkkEnd);

    if (kkkEnd && colon) {
        // A whole KkkFrame in one chunk is decoded from that chunk alone; a multi-chunk KkkFrame
        // that is in progress stays in progress and keeps collecting afterwards.
        store_.start();
        store_.store(chunk);  // cannot fail: the store was just started
        store_.kkkComplete = true;
        decode(decoders_.decodeKkk, out);
    } else {
        if (colon && holds(chunk, kKkk)) {
            store_.kkkInProgress = true;
            store_.start();
        }
        if (store_.kkkInProgress && storeOrDrop(chunk, store_.kkkInProgress, "kkk", out) &&
            kkkEnd) {
            store_.kkkInProgress = false;
            store_.kkkComplete = true;
            decode(decoders_.decodeKkk, out);
        }
    }

    // Seen also when the chunk just ended a KkkFrame: a "###" in it starts a TechFrame with this
    // same chunk in slot 1.
    if (holds(chunk, kTechStart)) {
        store_.techInProgress = true;
        store_.start();
    }
    if (store_.techInProgress && storeOrDrop(chunk, store_.techInProgress, "###", out) &&
        holds(chunk, kTechEnd)) {
        store_.techInProgress = false;
        store_.techComplete = true;
        decode(decoders_.decodeTech, out);
    }
}

// The store has 100 slots and never grows. A frame that is still in progress when its chunk would
// need slot 101 is dropped whole: its in-progress mark is cleared, the assembler waits for the next
// start marker (which starts the store again), and the user is told without being stopped. The
// fill index is left as it is, so a frame of the other kind that shares the store is dropped too
// on its next chunk instead of going on from slot 1 without its beginning.
bool FrameAssembler::storeOrDrop(const QString& chunk, bool& inProgress, const char* kind,
                                 ReceiveOutcome& out) {
    if (store_.store(chunk)) return true;
    inProgress = false;
    out.notices.append(
        QStringLiteral(
            "Кадр \"%1\" отброшен: в нём больше %2 частей. Ожидается начало следующего кадра.")
            .arg(QLatin1StringView(kind))
            .arg(ChunkStore::kSlots));
    return false;
}

// A decoder that fails ends only its own run. The rules after it still see the chunk, exactly as
// after a decode that succeeded: they depend on the chunk and the marks, never on the decoder's
// result, and skipping them would lose a TechFrame that starts in the chunk that ended a
// KkkFrame, a status line, or the chunk's place in the PIN capture of a running clock setting.
void FrameAssembler::decode(const std::function<void()>& decoder, ReceiveOutcome& out) {
    if (!decoder) return;
    try {
        decoder();
    } catch (const DecodeError& e) {
        out.decodeFailures.push_back(e);
    }
}

}  // namespace orvek
