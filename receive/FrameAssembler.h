#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "core/Protocol.h"
#include "receive/ChunkStore.h"

namespace orvek {

// What went wrong while one chunk was handled. Nothing here is shown while the chunk is being
// handled: the receive handler returns first, then whoever drives it reports these.
struct ReceiveOutcome {
    QStringList notices;                       // non-modal, e.g. a frame dropped for its length
    std::vector<DecodeError> decodeFailures;   // in the order the decoders ran
    std::optional<SerialError> serialFailure;  // the command "b" could not be sent
    bool clean() const { return notices.isEmpty() && decodeFailures.empty() && !serialFailure; }
};

// Gathers KkkFrames ("kkk" with ":" ... "kkkend") and TechFrames ("###" ... "techend") from the
// chunks into the ChunkStore and hands each complete frame to its decoder. Markers are looked for
// in each chunk on its own: how the output is cut into chunks depends only on what was waiting on
// the port. The assembler alone sets and clears its marks and starts its store.
class FrameAssembler {
  public:
    // Decodes the complete frame of that kind, which frameChunks() holds, and says why it failed.
    // A decoder that has used the frame up calls consume().
    using Decode = std::function<std::optional<DecodeError>(FrameKind)>;

    explicit FrameAssembler(Decode decode = {}) : decode_(std::move(decode)) {}
    void setDecode(Decode decode) { decode_ = std::move(decode); }

    // The frame rules for one chunk, in their fixed order: the single-chunk KkkFrame, the KkkFrame
    // start, store and end, then the TechFrame start, store and end. Work is in proportion to the
    // chunk. Decode failures and dropped frames are added to `out`.
    void assemble(const QString& chunk, ReceiveOutcome& out) {
        assemble(chunk, protocol::markersIn(chunk), out);
    }
    // The same, with the chunk's markers already found.
    void assemble(const QString& chunk, const protocol::ChunkMarkers& markers, ReceiveOutcome& out);

    // At start-up: the next chunk stored goes to slot 1, and the store holds nothing.
    void start() { store_.clear(); }
    // A new connection: no frame is in progress or complete, and the store starts afresh. What an
    // earlier connection left half-received must not swallow the next one's lines.
    void reset() {
        kkk_ = {};
        tech_ = {};
        store_.start();
    }

    bool inProgress(FrameKind kind) const { return mark(kind).inProgress; }
    bool complete(FrameKind kind) const { return mark(kind).complete; }
    bool anyInProgress() const { return kkk_.inProgress || tech_.inProgress; }

    // The chunks of the frame being assembled or just completed, in the order they arrived.
    QStringList frameChunks() const { return store_.frameChunks(); }
    const ChunkStore& store() const { return store_; }

    // The decoder has used the frame up: its complete mark is cleared and the store starts
    // afresh for the next frame.
    void consume(FrameKind kind);

  private:
    struct Marks {
        bool inProgress = false;
        bool complete = false;
    };
    Marks& mark(FrameKind kind) { return kind == FrameKind::Kkk ? kkk_ : tech_; }
    const Marks& mark(FrameKind kind) const { return kind == FrameKind::Kkk ? kkk_ : tech_; }

    bool storeOrDrop(const QString& chunk, FrameKind kind, ReceiveOutcome& out);
    void decode(FrameKind kind, ReceiveOutcome& out);

    Decode decode_;
    ChunkStore store_;
    Marks kkk_;
    Marks tech_;
};

}  // namespace orvek
