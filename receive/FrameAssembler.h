#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/ByteLog.h"
#include "core/Error.h"
#include "core/Protocol.h"
#include "receive/ChunkStore.h"

namespace orvek {

struct DecodeOutput;

// A frame of the kind given whose end marker has come: its chunks in the order they arrived,
// and when its first chunk reached the PC (ms since 1970 UTC; ByteLog::kNoTime when unknown).
struct AssembledFrame {
    FrameKind kind = FrameKind::Kkk;
    QStringList chunks;
    qint64 arrivedMs = ByteLog::kNoTime;
};

// What the receive path made of a chunk, one item at a time in the order it happened: a frame
// decoded (its output stays valid until the path handles its next chunk), or the instrument's
// status line answered with "b".
struct Received {
    enum class What { Frame, StatusLine };
    What what = What::Frame;
    FrameKind kind = FrameKind::Kkk;
    const DecodeOutput* output = nullptr;  // Frame
    QString deviceTime;                    // StatusLine: DeviceTime as it then stood
};

// What one chunk's handling gave, in order, and what went wrong. Nothing here is shown while the
// chunk is being handled: the receive handler returns first, then whoever drives it reports
// these.
struct ReceiveOutcome {
    std::vector<Received> received;            // decodes and answered status lines, in order
    QStringList notices;                       // non-modal, e.g. a frame dropped for its length
    std::vector<DecodeError> decodeFailures;   // in the order the decoders ran
    std::optional<SerialError> serialFailure;  // the command "b" could not be sent
    bool clean() const { return notices.isEmpty() && decodeFailures.empty() && !serialFailure; }
};

// Gathers KkkFrames ("kkk" with ":" ... "kkkend") and TechFrames ("###" ... "techend") from the
// chunks into the ChunkStore and hands each complete frame out. Markers are looked for in each
// chunk on its own: how the output is cut into chunks depends only on what was waiting on the
// port. The assembler alone sets and clears its marks and starts its store; it never decodes.
//
// The rules of one chunk run in a fixed order: the single-chunk KkkFrame, the KkkFrame start,
// store and end (kkkRules), then the TechFrame start, store and end (techRules). A frame handed
// out by the first is decoded before the second runs, since a decode that used its frame up
// starts the shared store afresh (consume) and the TechFrame rules store into it after.
class FrameAssembler {
  public:
    // Work is in proportion to the chunk; a dropped frame's notice goes to `out`. `arrivedMs`:
    // when the chunk's first byte reached the PC.
    std::optional<AssembledFrame> kkkRules(const QString& chunk,
                                           const protocol::ChunkMarkers& markers, qint64 arrivedMs,
                                           ReceiveOutcome& out);
    std::optional<AssembledFrame> techRules(const QString& chunk,
                                            const protocol::ChunkMarkers& markers, qint64 arrivedMs,
                                            ReceiveOutcome& out);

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
    // afresh for the next frame. A decode that failed before that leaves both for the next
    // frame start to reset.
    void consume(FrameKind kind);

  private:
    struct Marks {
        bool inProgress = false;
        bool complete = false;
    };
    Marks& mark(FrameKind kind) { return kind == FrameKind::Kkk ? kkk_ : tech_; }
    const Marks& mark(FrameKind kind) const { return kind == FrameKind::Kkk ? kkk_ : tech_; }

    bool store(const QString& chunk, qint64 arrivedMs);
    bool storeOrDrop(const QString& chunk, qint64 arrivedMs, FrameKind kind, ReceiveOutcome& out);
    AssembledFrame completed(FrameKind kind);

    ChunkStore store_;
    qint64 firstMs_ = ByteLog::kNoTime;  // when the chunk in slot 1 came
    Marks kkk_;
    Marks tech_;
};

}  // namespace orvek
