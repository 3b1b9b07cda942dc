#pragma once

#include <termios.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

#include "receive/GatheringRule.h"

namespace orvek {

// One input of orvek-decode: a file, standard input, a pipe or a device. It is opened before
// anything is decoded and read as it goes, so memory stays small whatever its length, and a pipe
// or a device that never ends is decoded as its bytes come.
class DecodeInput {
  public:
    // A file larger than the largest chunk is read as several chunks.
    static constexpr qsizetype kMaxChunkBytes = orvek::kMaxChunkBytes;

    DecodeInput();
    ~DecodeInput();  // closes it, and gives a terminal its own settings back
    DecodeInput(const DecodeInput&) = delete;
    DecodeInput& operator=(const DecodeInput&) = delete;

    // "-" is standard input. A terminal device is set to the instrument's line (115200 baud,
    // 8 data bits, no parity, 1 stop bit, raw) while it is read. False, with the reason in
    // *error, when it cannot be read.
    bool open(const QString& name, QString* error);
    // A wire capture (--timed): a regular file only, "-" included. Anything else, a FIFO above
    // all, is refused at once ("not a regular file") rather than waited on.
    bool openCapture(const QString& name, QString* error);
    const QString& name() const { return name_; }
    // A pipe, a terminal or another device: bytes come when they come. A regular file can be read
    // at any pace.
    bool live() const { return !regular_; }

    // `lineBusy`: more of the same stream follows the chunk (see ReceivePath::handleChunk).
    using Sink = std::function<void(const QByteArray& chunk, bool lineBusy)>;
    // Chunks of `size` bytes, the last one shorter, whatever the pace of the input. `Reads`: each
    // is a receive event of its own after which the line went quiet (orvek-decode --chunk).
    // `Stream`: the input is one stream of messages read in blocks, as a saved view or another
    // terminal's log is; a message that a block boundary cuts goes on in the next block, and an
    // empty chunk that is not busy ends the input.
    enum class Cut { Reads, Stream };
    bool readFixed(qsizetype size, Cut cut, const Sink& sink, QString* error);
    // Chunks as the bytes arrive, gathered by `rule` on their real arrival times, none longer
    // than kMaxChunkBytes.
    bool readGathered(const GatheringRule& rule, const Sink& sink, QString* error);
    // The input as a sequential device that hands over what one read of it gives (a capture's
    // reader reads from it).
    QIODevice& device();

  private:
    bool failed(QString* error) const;

    QString name_;
    int fd_ = -1;
    bool ownFd_ = false;
    bool regular_ = false;
    bool terminal_ = false;
    termios savedTerminal_{};
    std::unique_ptr<QIODevice> device_;
};

}  // namespace orvek
