/*
 * Cuts messages into pieces with due times and hands them to a sink from a single-shot timer, at
 * about the pace of a serial line. send() starts each message no sooner than lineFreeNs_, queues
 * its pieces in order and calls schedule(), which arms the timer for the front piece. writeDue()
 * delivers that piece and arms the timer again until the queue is empty. In Whole mode a message
 * bypasses the queue when nothing waits in it.
 */
#include "sim/SimWriter.h"

#include <algorithm>

namespace orvek::sim {

namespace {
// Torn pieces are held apart at least this long, so that the reader sees them as separate reads.
constexpr qint64 kTornGapNs = 3'000'000;
}  // namespace

QString writeModeName(WriteMode m) {
    switch (m) {
        case WriteMode::Whole:
            return QStringLiteral("whole");
        case WriteMode::Paced:
            return QStringLiteral("paced");
        case WriteMode::Torn:
            return QStringLiteral("torn");
    }
    return {};
}

std::optional<WriteMode> writeModeByName(const QString& name) {
    for (WriteMode m : {WriteMode::Whole, WriteMode::Paced, WriteMode::Torn})
        if (writeModeName(m) == name) return m;
    return std::nullopt;
}

SimWriter::SimWriter(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SimWriter::writeDue);
    clock_.start();
}

// At ten bits a byte, 1 byte takes 86,805 ns and 64 bytes take 5,555,555 ns. The division comes
// last so that its rounding is not multiplied by n.
qint64 SimWriter::lineNanoseconds(qsizetype n) {
    return static_cast<qint64>(n) * kBitsPerByte * 1'000'000'000LL / kBaud;
}

QList<QByteArray> SimWriter::pacedPieces(const QByteArray& message, QRandomGenerator& rng) {
    QList<QByteArray> out;
    for (qsizetype at = 0; at < message.size();) {
        const qsizetype n = std::min<qsizetype>(1 + rng.bounded(kMaxPiece), message.size() - at);
        out.append(message.mid(at, n));
        at += n;
    }
    return out;
}

// Offsets 16, 64 and 128 cut a 100-byte message into 16, 48 and 36 bytes. Sorting and removing
// repeats keeps every piece non-empty.
QList<QByteArray> SimWriter::tornPieces(const QByteArray& message, const QList<int>& offsets) {
    QList<int> cuts;
    for (int o : offsets)
        if (o > 0 && o < message.size()) cuts.append(o);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    QList<QByteArray> out;
    int from = 0;
    for (int c : cuts) {
        out.append(message.mid(from, c - from));
        from = c;
    }
    if (from < message.size()) out.append(message.mid(from));
    return out;
}

void SimWriter::clear() {
    queue_.clear();
    timer_.stop();
}

qsizetype SimWriter::pendingBytes() const {
    qsizetype n = 0;
    for (const Piece& p : queue_) n += p.bytes.size();
    return n;
}

void SimWriter::send(const QByteArray& message) {
    if (message.isEmpty()) return;
    // A message that brings the backlog to exactly kMaxBacklog is still taken; one byte more and
    // the whole message is dropped, never a part of it.
    if (pendingBytes() + message.size() > kMaxBacklog) {
        ++dropped_;
        return;
    }
    const qint64 now = clock_.nsecsElapsed();
    if (mode_ == WriteMode::Whole) {
        if (queue_.isEmpty()) {
            sink_(message);
            lineFreeNs_ = std::max(lineFreeNs_, now) + lineNanoseconds(message.size());
            return;
        }
        queue_.append({message, std::max(lineFreeNs_, now)});
        lineFreeNs_ = std::max(lineFreeNs_, now) + lineNanoseconds(message.size());
        schedule();
        return;
    }
    const qint64 start = std::max(lineFreeNs_, now);
    lineFreeNs_ = start + lineNanoseconds(message.size());
    if (mode_ == WriteMode::Paced) {
        // The adapter model says when each piece reaches the PC; the clock is the writer's.
        for (AdapterPiece& p : adapterPieces(adapter_, message, start, adapterState_, rng_))
            queue_.append({std::move(p.bytes), p.availableNs});
        schedule();
        return;
    }
    qint64 t = start;
    for (const QByteArray& p : tornPieces(message, tearOffsets_)) {
        // Pieces of 16, 48 and 36 bytes fall due about 3, 7.17 and 10.29 ms after start: the first
        // needs only 1.39 ms on the line, so the gap decides.
        t += std::max(kTornGapNs, lineNanoseconds(p.size()));
        queue_.append({p, t});
    }
    lineFreeNs_ = t;  // the gaps between torn pieces hold the line
    schedule();
}

void SimWriter::schedule() {
    if (queue_.isEmpty()) {
        timer_.stop();
        return;
    }
    const qint64 waitNs = queue_.front().dueNs - clock_.nsecsElapsed();
    // Rounds up, so 1,200,000 ns waits 2 ms; rounding down would wake writeDue() before the piece
    // is due.
    const int ms = waitNs <= 0 ? 0 : static_cast<int>((waitNs + 999'999) / 1'000'000);
    timer_.start(ms);
}

void SimWriter::writeDue() {
    // One piece per turn of the event loop, so pieces stay separate writes even when late.
    if (!queue_.isEmpty() && queue_.front().dueNs <= clock_.nsecsElapsed()) {
        sink_(queue_.takeFirst().bytes);
    }
    if (queue_.isEmpty()) {
        emit drained();
        return;
    }
    schedule();
}

}  // namespace orvek::sim
