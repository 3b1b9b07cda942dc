/*
 * Appends chunks at a fill index that stops at 101, and lists only the slots below it, ignoring
 * older text.
 */
#include "receive/ChunkStore.h"

namespace orvek {

bool ChunkStore::store(const QString& chunk) {
    if (full()) return false;
    slots_[static_cast<size_t>(fillIndex_ - 1)] = chunk;
    ++fillIndex_;
    return true;
}

QStringList ChunkStore::frameChunks() const {
    QStringList out;
    out.reserve(fillIndex_ - 1);
    for (int i = 1; i < fillIndex_; ++i) out.append(slot(i));
    return out;
}

}  // namespace orvek
