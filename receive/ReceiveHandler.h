#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

#include "core/Error.h"
#include "receive/GatheringRule.h"
#include "receive/ReceivePath.h"
#include "serial/SerialPort.h"

namespace orvek {

// The receive handler of `ComPort1`: it notes when each piece of a burst becomes available and
// reads exactly the bytes waiting, as one chunk, when its gathering rule says so (by default
// once the line has gone quiet), then hands the chunk to the receive path. A port may signal only
// the first piece after a read: the handler then counts the bytes waiting each time its wait runs
// out, and a count that has grown is a piece come at that moment, never earlier than it really
// came, so the line is read only once it has truly been quiet for the rule's time. It is never
// re-entered: bytes that arrive while it runs (for instance while something inside it spins a
// nested event loop) stay on the port and are read, in order, once it has returned. Failures are
// reported only after it has returned, in the order they happened, and reception goes on with the
// next chunk.
class ReceiveHandler : public QObject {
    Q_OBJECT
  public:
    struct Reports {
        std::function<void(const QString& message)> decodeFailed;  // non-modal
        std::function<void(const SerialError&)> serialFailed;      // the window shows a modal box
        std::function<void(const QString& text)> notice;           // non-modal
        // What the chunk gave (its decoded frames and readings), right after the receive path
        // has handled it: for whoever keeps readings, which it may not wait on.
        std::function<void(const ReceiveOutcome&)> handled;
    };
    // Microseconds on a monotonic clock. Tests inject their own and call wake() themselves.
    using Clock = std::function<qint64()>;
    // The PC's time in milliseconds since 1970 UTC, for the time each chunk's first byte came,
    // which the terminal shows (unless the port knows that time itself: a capture played back).
    // Read about once a second: in between, the monotonic clock counts on from it (the local clock
    // costs some 5 µs a reading, more than a small chunk's handling).
    using WallClock = std::function<qint64()>;

    ReceiveHandler(SerialPort& port, ReceivePath& path, Reports reports, QObject* parent = nullptr,
                   Clock clock = {}, WallClock wallClock = {});

    int decodeFailures() const { return decodeFailures_; }  // since construction
    bool busy() const { return busy_; }

    // GatheringRule::quietLine() unless set.
    void setRule(const GatheringRule& rule);
    const GatheringRule& rule() const { return rule_; }
    // Bytes are waiting to be read as one chunk.
    bool gathering() const { return rule_.gathering(); }

    // `ComPort1RxChar`: connected to the port's readyRead.
    void onReadyRead();
    // The gathering wait ran out: reads the chunk if the rule says it is due by now.
    void wake();

  signals:
    // A chunk of this many bytes was read; told before it is handled (the wire capture).
    // `busy`: it was read at the cap while bytes still came, so it may end inside a message.
    void chunkRead(qint64 bytes, bool busy);

  private:
    // The PC's time at `us` on the monotonic clock, `nowUs` being now.
    qint64 wallMsAt(qint64 us, qint64 nowUs);
    void schedule();
    void readChunk();
    void report(const ReceiveOutcome& out);

    SerialPort& port_;
    ReceivePath& path_;
    Reports reports_;
    Clock clock_;
    WallClock wallClock_;
    qint64 wallReadUs_ = 0;  // when the wall clock was last read, on the monotonic clock
    qint64 wallReadMs_ = 0;  // what it said then
    bool wallRead_ = false;
    QElapsedTimer elapsed_;
    GatheringRule rule_ = GatheringRule::quietLine();
    qint64 seen_ = 0;  // bytes waiting when last looked at
    QTimer wait_;
    bool busy_ = false;
    int decodeFailures_ = 0;
};

}  // namespace orvek
