#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "receive/ChunkStore.h"

namespace orvek {

// The two frame decoders as the assembler calls them: no arguments, no result. At the call the
// store holds exactly the frame's chunks and the matching complete mark is set; a decoder that
// consumes the frame clears that mark and resets the store itself. A decoder may throw DecodeError.
struct FrameDecoders {
    std::function<void()> decodeKkk;
    std::function<void()> decodeTech;
};

// What went wrong while one chunk was handled. Nothing here is shown while the chunk is being
// handled: the receive handler returns first, then whoever drives it reports these.
struct ReceiveOutcome {
    QStringList notices;                       // non-modal, e.g. a frame dropped for its length
    std::vector<DecodeError> decodeFailures;   // in the order the decoders ran
    std::optional<SerialError> serialFailure;  // the command "b" could not be sent
    bool clean() const { return notices.isEmpty() && decodeFailures.empty() && !serialFailure; }
};

// Gathers KkkFrames ("kkk" with ":" ... "kkkend") and TechFrames ("###" ... "techend") from the
// chunks into the shared ChunkStore and calls their decoders. Markers are looked for in each
// chunk on its own: how the output is cut into chunks depends only on what was waiting on the port.
class FrameAssembler {
  public:
    FrameAssembler(ChunkStore& store, FrameDecoders decoders);

    // The frame rules for one chunk, in their fixed order: the single-chunk KkkFrame, the KkkFrame
    // start, store and end, then the TechFrame start, store and end. Work is in proportion to the
    // chunk. Decode failures and dropped frames are added to `out`.
    void assemble(const QString& chunk, ReceiveOutcome& out);

    ChunkStore& store() { return store_; }
    const ChunkStore& store() const { return store_; }

  private:
    bool storeOrDrop(const QString& chunk, bool& inProgress, const char* kind, ReceiveOutcome& out);
    static void decode(const std::function<void()>& decoder, ReceiveOutcome& out);

    ChunkStore& store_;
    FrameDecoders decoders_;
};

}  // namespace orvek
