#include "receive/GatheringRule.h"

#include <algorithm>
#include <utility>

namespace orvek {

GatheringRule::GatheringRule(qint64 quietUs, qint64 capUs)
    : quietUs_(std::clamp<qint64>(quietUs, 0, kNever)),
      capUs_(std::clamp<qint64>(capUs, 0, kNever)) {}

void GatheringRule::arrived(qint64 us) {
    if (!gathering_) {
        gathering_ = true;
        firstUs_ = lastUs_ = us;
        return;
    }
    lastUs_ = std::max(lastUs_, us);
}

qint64 GatheringRule::deadline() const {
    return std::min(lastUs_ + quietUs_, firstUs_ + capUs_);
}

ChunkGatherer::ChunkGatherer(GatheringRule rule, qsizetype maxBytes, Sink sink)
    : rule_(rule), maxBytes_(std::max<qsizetype>(maxBytes, 1)), sink_(std::move(sink)) {}

void ChunkGatherer::advance(qint64 nowUs) {
    if (!rule_.due(nowUs)) return;
    // Busy as the handler would have found it at the read, which falls at the deadline.
    const bool busy = rule_.cutShort(rule_.deadline());
    rule_.read();
    if (!pending_.isEmpty()) emitChunk(pending_.size(), busy);
}

void ChunkGatherer::received(qint64 us, const QByteArray& bytes) {
    advance(us);
    if (bytes.isEmpty()) return;
    pending_ += bytes;
    rule_.arrived(us);
    // A burst longer than a chunk may hold: the full chunks go now, the rest gathers on from here.
    if (pending_.size() >= maxBytes_) {
        while (pending_.size() >= maxBytes_) emitChunk(maxBytes_, true);
        rule_.read();
        if (!pending_.isEmpty()) rule_.arrived(us);
    }
    // A rule that reads at once (no wait) reads each piece as it comes.
    advance(us);
}

void ChunkGatherer::flush() {
    rule_.read();
    if (!pending_.isEmpty()) emitChunk(pending_.size(), false);
}

void ChunkGatherer::drop() {
    rule_.read();
    pending_.clear();
}

std::optional<qint64> ChunkGatherer::deadline() const {
    if (!rule_.gathering()) return std::nullopt;
    return rule_.deadline();
}

void ChunkGatherer::emitChunk(qsizetype n, bool lineBusy) {
    QByteArray chunk =
        n == pending_.size() ? std::exchange(pending_, QByteArray()) : pending_.left(n);
    if (!pending_.isEmpty()) pending_.remove(0, n);
    if (sink_) sink_(chunk, lineBusy);
}

}  // namespace orvek
