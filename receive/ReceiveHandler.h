#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "core/Error.h"
#include "receive/ReceivePath.h"
#include "serial/SerialPort.h"

namespace orvek {

// The receive handler of `ComPort1`: on the first readyRead of a burst it waits kBurstWaitMs, then
// reads exactly the bytes waiting as one chunk and hands it to the receive path. It is never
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
    };

    // Serial adapters hand the line's bytes over in pieces of a few dozen bytes, a few
    // milliseconds apart, and markers are looked for in each chunk on its own: read at once, a
    // frame's "kkk", ":", "###" or end marker is often cut between two chunks and the frame is
    // lost (one frame in six at 115200 baud with pieces of 1..64 bytes; 8% after a 2 ms wait,
    // 2% after 5 ms, none of 478 after 10 ms). Waiting this long after the first piece lets a
    // chunk gather ~115 bytes of the line. It stays well under the ~26 ms a 300-byte frame takes,
    // so the values still show at once.
    static constexpr int kBurstWaitMs = 10;

    ReceiveHandler(SerialPort& port, ReceivePath& path, Reports reports, QObject* parent = nullptr);

    int decodeFailures() const { return decodeFailures_; }  // since construction
    bool busy() const { return busy_; }

    // 0 reads at every readyRead.
    void setBurstWaitMs(int ms) { burstWait_.setInterval(ms); }
    int burstWaitMs() const { return burstWait_.interval(); }
    // The burst's wait is running: bytes are waiting to be read as one chunk.
    bool gathering() const { return burstWait_.isActive(); }

    // `ComPort1RxChar`: connected to the port's readyRead.
    void onReadyRead();

  private:
    void readChunk();
    void report(const ReceiveOutcome& out);

    SerialPort& port_;
    ReceivePath& path_;
    Reports reports_;
    QTimer burstWait_;
    bool busy_ = false;
    int decodeFailures_ = 0;
};

}  // namespace orvek
