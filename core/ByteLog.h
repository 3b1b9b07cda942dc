#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace orvek {

// A place in the text as a view shows it: display line and column (a byte index inside the line).
struct LogCursor {
    qint64 line = 0;
    qint64 column = 0;
    friend bool operator==(const LogCursor&, const LogCursor&) = default;
    friend auto operator<=>(const LogCursor&, const LogCursor&) = default;
};

// The received text of a view, held once as the bytes that came (a byte is the character with
// the same code), with a small index of where display lines start.
//
// A view keeps everything received until the user clears it, for hours, so the bytes sit in
// fixed-size blocks that are never copied to grow (only the first grows, up to one block, so that
// a frame view's few hundred bytes do not sit on 64 KiB), and each line costs one byte of index
// (its length) plus a 64-bit start every 64 lines: 1.09 resident bytes per byte held for the
// instrument's frames, 1.25 with an arrival time for each 64-byte read (log_view_bench).
//
// Display lines break as the window's text views always broke them: CR LF, a lone CR and a lone
// LF each make one break, and a CR LF torn between two appends is still one. An empty log is one
// empty line, so lineCount() is the number of breaks plus one.
//
// A read appended with the time it reached the PC keeps that time for the lines and the hex rows
// (kHexRowBytes each) that start in it: 8 bytes for each read that starts one, none for a read that
// only goes on with the line before it. The instrument's messages come one a read, a few hundred
// bytes each, so that is some 0.03 bytes per byte (0.14 for reads of 64 bytes); at worst, reads of
// a byte or two that each start a line, the gathering rule reads at most 20 times a second (160
// bytes a second).
class ByteLog {
  public:
    // 64 KiB blocks: large enough that their headers and pointers cost nothing per byte, small
    // enough that the half-filled last one does not matter.
    static constexpr qint64 kBlockBytes = qint64(1) << 16;

    // Where a read came without a time (a frame view, a file).
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    // The rows of the hex view; a time is kept for every read that starts one.
    static constexpr qint64 kHexRowBytes = 16;

    ByteLog() = default;
    ByteLog(const ByteLog&) = delete;
    ByteLog& operator=(const ByteLog&) = delete;

    // Costs time in proportion to `bytes`, whatever the log already holds. `arrivedMs`: when the
    // read reached the PC, in milliseconds since 1970 UTC, or kNoTime.
    void append(QByteArrayView bytes, qint64 arrivedMs = kNoTime);
    // Characters U+0000..U+00FF, one byte each; a character above U+00FF keeps its low 8 bits,
    // as when it is sent.
    void append(QStringView latin1, qint64 arrivedMs = kNoTime);
    // Drops the text and gives the memory back.
    void clear();

    qint64 size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // Goes up by one at every clear(), so a reader can tell "cleared and refilled" from "appended".
    quint64 generation() const { return generation_; }

    qint64 lineCount() const { return lineCount_; }
    qint64 lineStart(qint64 line) const;
    // Bytes of the line without its break.
    qint64 lineLength(qint64 line) const;
    QByteArray line(qint64 line) const;
    // The longest line seen since the last clear, in bytes without its break.
    qint64 longestLine() const { return longest_; }

    // The line and column of byte position `pos` (0..size()); a position inside a line break
    // gives the end of that line.
    LogCursor cursorAt(qint64 pos) const;
    // The byte position of a line and column; a column past the line's end gives its end.
    qint64 position(LogCursor at) const;

    char at(qint64 pos) const { return blocks_[pos >> kBlockShift][pos & kBlockMask]; }
    // The bytes in [from, to) exactly as they came, CR and LF included.
    QByteArray bytes(qint64 from, qint64 to) const;
    QByteArray all() const { return bytes(0, size_); }
    // The text in [from, to) as a view shows it: Latin-1 characters, each line break as "\n".
    QString displayText(qint64 from, qint64 to) const;

    // Calls fn(const char* data, qint64 length) for each stored run of bytes in [from, to), in
    // order, without copying them.
    template <typename Fn>
    void forEachSpan(qint64 from, qint64 to, Fn&& fn) const {
        while (from < to) {
            const qint64 offset = from & kBlockMask;
            const qint64 n = std::min(to - from, kBlockBytes - offset);
            fn(blocks_[from >> kBlockShift].get() + offset, n);
            from += n;
        }
    }

    // When the read holding byte `pos` reached the PC; kNoTime if it came without a time. Exact
    // for the first byte of a line or of a hex row, which is what the views show.
    qint64 arrivalAt(qint64 pos) const;
    // Reads whose time is kept.
    qint64 timedReads() const;

    // Heap bytes held for the text, its index and the arrival times (not counting the
    // allocator's own headers).
    qint64 memoryUsed() const;

  private:
    static constexpr int kBlockShift = 16;
    static constexpr qint64 kBlockMask = kBlockBytes - 1;
    // Every 64th line has its start stored whole; the lines between are found by adding lengths.
    static constexpr int kCheckpointShift = 6;
    static constexpr qint64 kIndexChunk = 4096;  // one-byte line lengths per index chunk
    // A line whose length with its break does not fit below this is looked up in longSteps_.
    static constexpr quint8 kLongStep = 0xFF;

    // Before an append: where the read starts, and the lines then.
    struct ReadStart {
        qint64 size;
        qint64 lines;
        qint64 lastLineStart;
    };
    ReadStart readStart() const { return {size_, lineCount_, lastLineStart_}; }
    void appendBytes(QByteArrayView bytes);
    // Keeps the read's time if a line or a hex row starts in it.
    void noteArrival(const ReadStart& read, qint64 arrivedMs);
    void store(const char* data, qint64 n);
    void addLine(qint64 start);
    qint64 step(qint64 line) const;  // lineStart(line) - lineStart(line - 1), for line >= 1
    void setStep(qint64 line, qint64 step);

    std::vector<std::unique_ptr<char[]>> blocks_;
    qint64 lastBlockCapacity_ = 0;  // only the first block starts small and grows to kBlockBytes
    qint64 size_ = 0;

    std::vector<std::unique_ptr<quint8[]>> steps_;      // per line: its start minus the previous
    std::vector<qint64> checkpoints_{0};                // start of lines 0, 64, 128, ...
    std::vector<std::pair<qint64, qint64>> longSteps_;  // (line, step) in line order
    qint64 lineCount_ = 1;
    qint64 lastLineStart_ = 0;
    qint64 longest_ = 0;
    bool crPending_ = false;  // the last byte held is a CR whose LF may still come
    quint64 generation_ = 0;

    // Arrival times, as offsets from a block's first: a read's start and its time in 8 bytes.
    struct Arrival {
        quint32 offset;  // from the block's position
        qint32 ms;       // from the block's time; kNoTimeMark: none
    };
    static constexpr qint32 kNoTimeMark = std::numeric_limits<qint32>::min();
    static constexpr std::size_t kArrivalsPerBlock = 4096;
    struct ArrivalBlock {
        qint64 pos;
        qint64 ms;
        std::vector<Arrival> reads;
    };
    std::vector<ArrivalBlock> arrivals_;
};

}  // namespace orvek
