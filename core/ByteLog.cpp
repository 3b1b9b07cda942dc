#include "core/ByteLog.h"

#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvek {
namespace {

// The first block starts this small and doubles up to a whole block, so the frame views, which
// hold a few hundred bytes, do not each sit on 64 KiB.
constexpr qint64 kFirstBlockMin = 512;

// Clearing more than this asks the allocator to hand free pages back to the system: the freed
// blocks sit among other allocations and would otherwise stay resident. Smaller logs, such as a
// frame view replaced once a frame, are not worth the walk over the heap.
constexpr qint64 kTrimAfterBytes = qint64(1) << 20;

}  // namespace

void ByteLog::store(const char* data, qint64 n) {
    while (n > 0) {
        const qint64 block = size_ >> kBlockShift;
        const qint64 offset = size_ & kBlockMask;
        const qint64 take = std::min(n, kBlockBytes - offset);
        if (block == static_cast<qint64>(blocks_.size())) {
            qint64 capacity = kBlockBytes;
            if (block == 0) {
                capacity = kFirstBlockMin;
                while (capacity < take) capacity *= 2;
            }
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity));
            lastBlockCapacity_ = capacity;
        } else if (offset + take > lastBlockCapacity_) {
            // Only the first block is ever short; it grows by copying at most 32 KiB.
            qint64 capacity = lastBlockCapacity_ * 2;
            while (capacity < offset + take) capacity *= 2;
            capacity = std::min(capacity, kBlockBytes);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(grown.get(), blocks_[block].get(), offset);
            blocks_[block] = std::move(grown);
            lastBlockCapacity_ = capacity;
        }
        std::memcpy(blocks_[block].get() + offset, data, take);
        size_ += take;
        data += take;
        n -= take;
    }
}

void ByteLog::append(QByteArrayView bytes, qint64 arrivedMs) {
    if (bytes.isEmpty()) return;
    const ReadStart read = readStart();
    appendBytes(bytes);
    noteArrival(read, arrivedMs);
}

void ByteLog::appendBytes(QByteArrayView bytes) {
    const char* p = bytes.data();
    const qint64 n = bytes.size();
    if (n == 0) return;
    const qint64 base = size_;
    store(p, n);

    qint64 i = 0;
    if (crPending_) {
        crPending_ = false;
        if (p[0] == '\n') {
            // The LF of a CR LF torn between two appends: the CR already broke the line, so the
            // last line now starts one byte later.
            const qint64 last = lineCount_ - 1;
            setStep(last, step(last) + 1);
            if ((last & ((1 << kCheckpointShift) - 1)) == 0) ++checkpoints_.back();
            ++lastLineStart_;
            i = 1;
        }
    }
    while (i < n) {
        qint64 j = i;
        while (j < n && p[j] != '\r' && p[j] != '\n') ++j;
        if (j == n) break;
        longest_ = std::max(longest_, base + j - lastLineStart_);
        if (p[j] == '\r') {
            if (j + 1 == n)
                crPending_ = true;
            else if (p[j + 1] == '\n')
                ++j;
        }
        addLine(base + j + 1);
        i = j + 1;
    }
    longest_ = std::max(longest_, size_ - lastLineStart_);
}

void ByteLog::append(QStringView latin1, qint64 arrivedMs) {
    if (latin1.isEmpty()) return;
    const ReadStart read = readStart();
    char buffer[1024];
    while (!latin1.isEmpty()) {
        const qsizetype n = std::min<qsizetype>(latin1.size(), sizeof buffer);
        for (qsizetype i = 0; i < n; ++i) buffer[i] = static_cast<char>(latin1[i].unicode());
        appendBytes(QByteArrayView(buffer, n));
        latin1 = latin1.sliced(n);
    }
    noteArrival(read, arrivedMs);
}

void ByteLog::noteArrival(const ReadStart& read, qint64 arrivedMs) {
    // Logs that never get a time (the frame views) keep nothing.
    if (arrivals_.empty() && arrivedMs == kNoTime) return;
    const qint64 base = read.size;
    // A line starts in the read: right at its start (the read before ended with a break), or
    // after a break inside it. A break that is the read's last byte starts a line in the next.
    const bool lineStarts = read.lastLineStart == base || lineCount_ - read.lines >= 2 ||
                            (lineCount_ > read.lines && lastLineStart_ < size_);
    const qint64 nextRow = (base + kHexRowBytes - 1) / kHexRowBytes * kHexRowBytes;
    if (!lineStarts && nextRow >= size_) return;

    if (!arrivals_.empty()) {
        const ArrivalBlock& last = arrivals_.back();
        const Arrival& before = last.reads.back();
        // The same time as the read before: a lookup finds that one just as well.
        const qint64 beforeMs = before.ms == kNoTimeMark ? kNoTime : last.ms + before.ms;
        if (beforeMs == arrivedMs) return;
    }
    const auto fits = [&](const ArrivalBlock& b) {
        if (b.reads.size() >= kArrivalsPerBlock ||
            base - b.pos > qint64(std::numeric_limits<quint32>::max()))
            return false;
        if (arrivedMs == kNoTime) return true;
        const qint64 d = arrivedMs - b.ms;
        return d > kNoTimeMark && d <= std::numeric_limits<qint32>::max();
    };
    if (arrivals_.empty() || !fits(arrivals_.back()))
        arrivals_.push_back({base, arrivedMs == kNoTime ? 0 : arrivedMs, {}});
    ArrivalBlock& block = arrivals_.back();
    block.reads.push_back(
        {static_cast<quint32>(base - block.pos),
         arrivedMs == kNoTime ? kNoTimeMark : static_cast<qint32>(arrivedMs - block.ms)});
}

qint64 ByteLog::arrivalAt(qint64 pos) const {
    const auto block = std::upper_bound(arrivals_.begin(), arrivals_.end(), pos,
                                        [](qint64 p, const ArrivalBlock& b) { return p < b.pos; });
    if (block == arrivals_.begin()) return kNoTime;
    const ArrivalBlock& b = *(block - 1);
    const quint32 offset =
        static_cast<quint32>(std::min<qint64>(pos - b.pos, std::numeric_limits<quint32>::max()));
    const auto read = std::upper_bound(b.reads.begin(), b.reads.end(), offset,
                                       [](quint32 o, const Arrival& a) { return o < a.offset; });
    const Arrival& a = *(read - 1);  // the block's first read starts at its position
    return a.ms == kNoTimeMark ? kNoTime : b.ms + a.ms;
}

qint64 ByteLog::timedReads() const {
    qint64 n = 0;
    for (const ArrivalBlock& b : arrivals_) n += static_cast<qint64>(b.reads.size());
    return n;
}

void ByteLog::clear() {
    const bool trim = memoryUsed() >= kTrimAfterBytes;
    // Swapping with empty vectors releases their capacity too, which clear() would keep.
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    std::vector<std::unique_ptr<quint8[]>>().swap(steps_);
    std::vector<qint64>{0}.swap(checkpoints_);
    std::vector<std::pair<qint64, qint64>>().swap(longSteps_);
    std::vector<ArrivalBlock>().swap(arrivals_);
    lastBlockCapacity_ = 0;
    size_ = 0;
    lineCount_ = 1;
    lastLineStart_ = 0;
    longest_ = 0;
    crPending_ = false;
    ++generation_;
#if defined(__GLIBC__)
    if (trim) malloc_trim(0);
#else
    (void)trim;
#endif
}

void ByteLog::addLine(qint64 start) {
    const qint64 line = lineCount_;
    setStep(line, start - lastLineStart_);
    if ((line & ((1 << kCheckpointShift) - 1)) == 0) checkpoints_.push_back(start);
    lastLineStart_ = start;
    ++lineCount_;
}

void ByteLog::setStep(qint64 line, qint64 value) {
    const auto chunk = static_cast<std::size_t>(line / kIndexChunk);
    if (chunk == steps_.size())
        steps_.push_back(std::make_unique_for_overwrite<quint8[]>(kIndexChunk));
    quint8& slot = steps_[chunk][line % kIndexChunk];
    // Only the newest line is ever rewritten, so its long entry, if any, is the last one.
    if (line < lineCount_ && slot == kLongStep) {
        longSteps_.back().second = value;
        return;
    }
    if (value < kLongStep) {
        slot = static_cast<quint8>(value);
    } else {
        slot = kLongStep;
        longSteps_.emplace_back(line, value);
    }
}

qint64 ByteLog::step(qint64 line) const {
    const quint8 slot = steps_[static_cast<std::size_t>(line / kIndexChunk)][line % kIndexChunk];
    if (slot != kLongStep) return slot;
    const auto found =
        std::lower_bound(longSteps_.begin(), longSteps_.end(), line,
                         [](const auto& entry, qint64 l) { return entry.first < l; });
    return found->second;
}

qint64 ByteLog::lineStart(qint64 line) const {
    const qint64 checkpoint = line >> kCheckpointShift;
    qint64 start = checkpoints_[static_cast<std::size_t>(checkpoint)];
    for (qint64 l = (checkpoint << kCheckpointShift) + 1; l <= line; ++l) start += step(l);
    return start;
}

qint64 ByteLog::lineLength(qint64 line) const {
    const qint64 start = lineStart(line);
    if (line + 1 >= lineCount_) return size_ - start;
    qint64 end = start + step(line + 1) - 1;  // the last byte of the break
    // The line itself holds no CR, so a CR just before a closing LF is the start of a CR LF.
    if (at(end) == '\n' && end > start && at(end - 1) == '\r') --end;
    return end - start;
}

QByteArray ByteLog::line(qint64 line) const {
    const qint64 start = lineStart(line);
    return bytes(start, start + lineLength(line));
}

LogCursor ByteLog::cursorAt(qint64 pos) const {
    pos = std::clamp<qint64>(pos, 0, size_);
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), pos);
    const qint64 checkpoint = (after - checkpoints_.begin()) - 1;
    qint64 line = checkpoint << kCheckpointShift;
    qint64 start = *(after - 1);
    // The next checkpoint's line starts after pos, so the walk stays inside this group.
    while (line + 1 < lineCount_ && ((line + 1) & ((1 << kCheckpointShift) - 1)) != 0) {
        const qint64 next = start + step(line + 1);
        if (next > pos) break;
        start = next;
        ++line;
    }
    return {line, std::min(pos - start, lineLength(line))};
}

qint64 ByteLog::position(LogCursor at) const {
    const qint64 line = std::clamp<qint64>(at.line, 0, lineCount_ - 1);
    const qint64 column = std::clamp<qint64>(at.column, 0, lineLength(line));
    return lineStart(line) + column;
}

QByteArray ByteLog::bytes(qint64 from, qint64 to) const {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    QByteArray out(to - from, Qt::Uninitialized);
    char* write = out.data();
    forEachSpan(from, to, [&](const char* data, qint64 n) {
        std::memcpy(write, data, n);
        write += n;
    });
    return out;
}

QString ByteLog::displayText(qint64 from, qint64 to) const {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    QString out(to - from, Qt::Uninitialized);
    QChar* write = out.data();
    // An LF right after a CR belongs to that CR's break, even when the CR lies before `from`.
    bool cr = from > 0 && at(from - 1) == '\r';
    forEachSpan(from, to, [&](const char* data, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n' && cr) {
                cr = false;
                continue;
            }
            cr = c == '\r';
            *write++ = cr ? QLatin1Char('\n') : QLatin1Char(c);
        }
    });
    out.truncate(write - out.constData());
    return out;
}

qint64 ByteLog::memoryUsed() const {
    const qint64 text =
        blocks_.empty() ? 0 : qint64(blocks_.size() - 1) * kBlockBytes + lastBlockCapacity_;
    const qint64 index = qint64(steps_.size()) * kIndexChunk +
                         qint64(checkpoints_.capacity() * sizeof(qint64)) +
                         qint64(longSteps_.capacity() * sizeof(longSteps_[0]));
    const qint64 pointers = qint64((blocks_.capacity() + steps_.capacity()) * sizeof(void*));
    qint64 times = qint64(arrivals_.capacity() * sizeof(ArrivalBlock));
    for (const ArrivalBlock& b : arrivals_) times += qint64(b.reads.capacity() * sizeof(Arrival));
    return text + index + pointers + times;
}

}  // namespace orvek
