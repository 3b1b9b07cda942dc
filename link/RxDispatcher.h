#pragma once

#include <QObject>
#include <functional>

#include "core/Error.h"
#include "link/ReceivePath.h"
#include "link/SerialPort.h"

namespace orvek {

// The receive handler of `ComPort1`: on readyRead it reads exactly the bytes waiting as one chunk
// and hands it to the receive path. It is never re-entered: bytes that arrive while it runs (for
// instance while something inside it spins a nested event loop) stay on the port and are read,
// in order, once it has returned. Failures are reported only after it has returned, in the order
// they happened, and reception goes on with the next chunk.
class RxDispatcher : public QObject {
    Q_OBJECT
  public:
    struct Reports {
        std::function<void(const QString& message)> decodeFailed;  // non-modal
        std::function<void(const SerialError&)> serialFailed;      // the window shows a modal box
        std::function<void(const QString& text)> notice;           // non-modal
    };

    RxDispatcher(SerialPort& port, ReceivePath& path, Reports reports, QObject* parent = nullptr);

    int decodeFailures() const { return decodeFailures_; }  // since construction
    bool busy() const { return busy_; }

    // `ComPort1RxChar`: connected to the port's readyRead.
    void onReadyRead();

  private:
    void report(const ReceiveOutcome& out);

    SerialPort& port_;
    ReceivePath& path_;
    Reports reports_;
    bool busy_ = false;
    int decodeFailures_ = 0;
};

}  // namespace orvek
