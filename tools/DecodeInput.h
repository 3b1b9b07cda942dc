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
    const QString& name() const { return name_; }
    // A pipe, a terminal or another device: bytes come when they come. A regular file can be read
    // at any pace.
    bool live() const { return !regular_; }

    using Sink = std::function<void(const QByteArray& chunk)>;
    // Chunks of `size` bytes, the last one shorter, whatever the pace of the input.
    bool readFixed(qsizetype size, const Sink& sink, QString* error);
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
