#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <limits>
#include <optional>

namespace orvek {

// When the receive handler reads the bytes waiting on the port as one chunk, from the times the
// pieces became available: once no piece has come for the quiet time, or once the cap has passed
// since the burst's first piece, whichever is first. Times are microseconds on any monotonic
// clock. No port and no timer here: the window's handler, orvek-decode (in simulated time for a
// capture, in real time for a device) and the tests run the same rule.
//
// Markers are looked for in each chunk on its own, so a chunk must hold a whole message: the
// instrument pauses between its messages, and the line going quiet is what ends one.
class GatheringRule {
  public:
    // The quiet time lies above the longest gap a common adapter leaves inside one message and
    // far below the instrument's pause between messages. Measured on 10 000 messages per adapter
    // model (orvek-sim --capture, bench/frame_loss): the longest gap inside a message is 2.8 ms
    // (CH340), 5.6 ms (pieces of 1..64 bytes), 11.7 ms (PL2303), 16.0 ms (FTDI, its latency
    // timer) and 19.2 ms (a loaded PC, each piece up to 15 ms late); FTDI on a loaded PC can
    // reach 16 + 15 = 31 ms. The shortest pause between two messages is 463.5 ms at the
    // instrument's pace (one message every 500 ms). 50 ms clears the worst gap by more than half
    // again, and the values still show a twentieth of a second after the message ends.
    static constexpr qint64 kQuietUs = 50'000;
    // The cap only ends a burst that never pauses (a stream faster than the instrument's pace, a
    // line full of noise), so that it still shows five times a second. A message takes at most
    // 36 ms from its first piece to its last in the models (261 bytes, 23 ms of them on the
    // line); read at the quiet time after that (86 ms) it stays well inside the cap.
    static constexpr qint64 kCapUs = 200'000;
    // A quiet time that never comes: the cap alone decides.
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max() / 4;

    // The window's rule.
    static GatheringRule quietLine() { return GatheringRule(kQuietUs, kCapUs); }
    // The handler's earlier rule: a fixed wait after the burst's first piece, however the line
    // goes on.
    static GatheringRule afterFirstPiece(qint64 waitUs) { return GatheringRule(kNever, waitUs); }
    // No wait: every piece is read on its own as it comes, one chunk per receive event.
    static GatheringRule readAtOnce() { return afterFirstPiece(0); }

    GatheringRule(qint64 quietUs, qint64 capUs);

    qint64 quietUs() const { return quietUs_; }
    qint64 capUs() const { return capUs_; }
    bool sameLimits(const GatheringRule& o) const {
        return quietUs_ == o.quietUs_ && capUs_ == o.capUs_;
    }

    // A piece became available at `us`.
    void arrived(qint64 us);
    // Bytes are waiting to be read.
    bool gathering() const { return gathering_; }
    // When the waiting bytes are read; only while gathering.
    qint64 deadline() const;
    // When the first of the waiting bytes came; only while gathering.
    qint64 firstUs() const { return firstUs_; }
    bool due(qint64 nowUs) const { return gathering_ && nowUs >= deadline(); }
    // Read at `nowUs`, the bytes would be cut short: the cap has ended the burst while pieces
    // still come, so the read may end inside a message. Never under a rule without a quiet time.
    bool cutShort(qint64 nowUs) const {
        return gathering_ && quietUs_ < kNever && nowUs < lastUs_ + quietUs_;
    }
    // The waiting bytes were read (or lost with a closing port): the next piece starts a burst.
    void read() { gathering_ = false; }

  private:
    qint64 quietUs_;
    qint64 capUs_;
    qint64 firstUs_ = 0;
    qint64 lastUs_ = 0;
    bool gathering_ = false;
};

// The largest chunk read at once wherever the chunks are cut here rather than by the port (a
// file, a capture, a burst that never pauses), so that memory stays bounded by it.
inline constexpr qsizetype kMaxChunkBytes = 64 * 1024;

// Pieces with the times they became available in, chunks out, as the receive handler would read
// them under a rule: in simulated time for a capture, in real time for a device or a pipe. A
// chunk never holds more than `maxBytes`: the rest of a longer burst starts the next chunk, so
// memory stays bounded whatever the input.
class ChunkGatherer {
  public:
    // `lineBusy`: the chunk was cut short (at the cap, or at the largest chunk) while the line
    // went on; the receive path keeps a message it cuts off for the next chunk.
    using Sink = std::function<void(const QByteArray& chunk, bool lineBusy)>;

    ChunkGatherer(GatheringRule rule, qsizetype maxBytes, Sink sink);

    // The time is `nowUs` (never earlier than before): the waiting bytes are read if they are due.
    void advance(qint64 nowUs);
    // A piece became available at `us`; bytes due before it are read first.
    void received(qint64 us, const QByteArray& bytes);
    // The waiting bytes are read now (the input ends).
    void flush();
    // The waiting bytes are lost (the port closed before they were read).
    void drop();

    // When the waiting bytes will be read, if any wait.
    std::optional<qint64> deadline() const;
    qsizetype waiting() const { return pending_.size(); }
    const GatheringRule& rule() const { return rule_; }

  private:
    void emitChunk(qsizetype n, bool lineBusy);

    GatheringRule rule_;
    qsizetype maxBytes_;
    Sink sink_;
    QByteArray pending_;
};

}  // namespace orvek
