/*
 * Turns capture events into the steps a session replays. next() reads events and hands each to
 * take() until ready_ holds a step, then gives steps out from the front. In Gathered mode the
 * bytes go through gatherer_, whose callback queues the chunks; in Recorded mode they collect in
 * unread_ until a chunk event cuts them off. In both modes pieces_ keeps the arrival times beside
 * the bytes, so whatever consumes bytes must consume pieces_ too.
 */
#include "capture/CaptureReplay.h"

#include <algorithm>

namespace orvek {

CaptureReplay::CaptureReplay(QIODevice& capture, Chunks chunks, GatheringRule rule)
    : reader_(capture),
      chunks_(chunks),
      gatherer_(rule, kMaxChunkBytes, [this](const QByteArray& chunk, bool lineBusy) {
          // The callback holds this, so a moved or copied replay would still fill the old object's
          // queue.
          ready_.append(Step{Step::Kind::Chunk, chunk, lineBusy, takeFirstUs(chunk.size())});
      }) {}

// error() returns only error_, so the reader's message has to be copied into it.
bool CaptureReplay::readHeader() {
    if (reader_.readHeader()) return true;
    error_ = reader_.error();
    return false;
}

qint64 CaptureReplay::takeFirstUs(qsizetype bytes) {
    if (pieces_.empty()) return 0;  // not reached: a chunk's bytes came in pieces
    const qint64 first = pieces_.front().us;
    // Pieces of 10 bytes at 100 us and 5 at 200 us: taking 12 returns 100 and leaves 3 bytes at
    // 200, the time the next chunk then gets.
    while (bytes > 0 && !pieces_.empty()) {
        Piece& p = pieces_.front();
        const qsizetype n = std::min(bytes, p.bytes);
        p.bytes -= n;
        bytes -= n;
        if (p.bytes == 0) pieces_.pop_front();
    }
    return first;
}

bool CaptureReplay::next(Step& step) {
    while (ready_.isEmpty()) {
        if (ended_) return false;
        CaptureEvent e;
        if (!reader_.next(e)) {
            ended_ = true;
            if (!reader_.error().isEmpty()) {
                error_ = reader_.error();
                return false;
            }
            // The flush may queue a last chunk, so the loop tests ready_ again; if it is still
            // empty, ended_ stops it.
            finish();
            continue;
        }
        take(e);
        if (!error_.isEmpty()) {
            ended_ = true;
            ready_.clear();
            return false;
        }
    }
    step = ready_.takeFirst();
    return true;
}

void CaptureReplay::take(const CaptureEvent& e) {
    if (chunks_ == Chunks::Gathered) {
        // Every event moves the simulated clock on.
        gatherer_.advance(e.us);
        switch (e.kind) {
            case CaptureKind::Rx:
                // Noted first: bytes due before it are read inside received() and are older.
                pieces_.push_back({e.us, e.bytes.size()});
                gatherer_.received(e.us, e.bytes);
                break;
            case CaptureKind::Open:
                // A connection whose close the capture missed (a crash) ends with its bytes.
                gatherer_.flush();
                ready_.append(Step{Step::Kind::Opened, {}});
                break;
            case CaptureKind::Close:
                // The capture of that connection ends here: what it received is read.
                gatherer_.flush();
                break;
            default:
                break;
        }
        return;
    }
    switch (e.kind) {
        case CaptureKind::Rx:
            unread_ += e.bytes;
            pieces_.push_back({e.us, e.bytes.size()});
            // Tested after the append: exactly kMaxUnreadBytes passes, one byte more ends the
            // replay.
            if (unread_.size() > kMaxUnreadBytes)
                error_ = QStringLiteral(
                             "line %1: more than %2 bytes received and not read by a "
                             "'chunk' line")
                             .arg(reader_.lineNumber())
                             .arg(kMaxUnreadBytes);
            break;
        case CaptureKind::Chunk:
            if (e.count > unread_.size()) {
                error_ = QStringLiteral(
                             "line %1: 'chunk %2' is larger than the %3 bytes received "
                             "and not yet read")
                             .arg(reader_.lineNumber())
                             .arg(e.count)
                             .arg(unread_.size());
                break;
            }
            // takeFirstUs() drops as many bytes from pieces_ as are removed from unread_ below,
            // which keeps their totals equal.
            ready_.append(
                Step{Step::Kind::Chunk, unread_.left(e.count), e.busy, takeFirstUs(e.count)});
            unread_.remove(0, e.count);
            break;
        case CaptureKind::Open:
            // Bytes still waiting when a port closes are gone with it, never read.
            unread_.clear();
            pieces_.clear();
            ready_.append(Step{Step::Kind::Opened, {}});
            break;
        case CaptureKind::Close:
            unread_.clear();
            pieces_.clear();
            break;
        default:
            break;
    }
}

void CaptureReplay::finish() {
    if (chunks_ == Chunks::Gathered) {
        gatherer_.flush();
    } else {
        // Bytes no chunk event claimed were never read, so they make no step.
        unread_.clear();
        pieces_.clear();
    }
}

}  // namespace orvek
