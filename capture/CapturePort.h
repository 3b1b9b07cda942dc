#pragma once

#include <QByteArray>

#include "capture/Capture.h"
#include "serial/SerialPort.h"

namespace orvek {

// The port as the session talks through it, with a tap for the wire capture. While capturing it
// takes the inner port's bytes at each readyRead, so that each piece is captured with the time it
// became available; the receive handler reads from here exactly the bytes waiting, those taken
// and those still in the inner port, as it would from the inner port. While a capture writer is
// set, every piece received, every byte written, every change of DTR, each open and close, and each
// chunk the handler reports go to it. A capture that fails stops itself inside the writer; the port
// goes on regardless.
class CapturePort : public SerialPort {
    Q_OBJECT
  public:
    explicit CapturePort(SerialPort& inner, QObject* parent = nullptr);

    // Not owned; nullptr ends the capture's events. A writer set while the port is open is told
    // of the open port and of the bytes already waiting first, so that every capture says which
    // port it is and holds every byte its chunks count.
    void setWriter(CaptureWriter* writer);
    CaptureWriter* writer() const { return writer_; }
    // The receive handler read a chunk of this many bytes (`busy`: cut short while bytes came).
    void chunkRead(qint64 bytes, bool busy);

    SerialPort& inner() { return inner_; }

    PortSettings settings() const override { return inner_.settings(); }
    void setSettings(const PortSettings& s) override { inner_.setSettings(s); }
    QString devicePath() const override { return inner_.devicePath(); }
    bool reconnectable() const override { return inner_.reconnectable(); }
    void forgetDevice() override { inner_.forgetDevice(); }
    bool isOpen() const override { return inner_.isOpen(); }
    void open() override { inner_.open(); }
    void close() override { inner_.close(); }
    void setDtr(bool high) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    std::optional<qint64> firstWaitingReceivedMs() const override;

  private:
    void pull();
    void openChangedInside(bool open);
    bool recording() const { return writer_ && writer_->isOpen(); }

    SerialPort& inner_;
    CaptureWriter* writer_ = nullptr;
    QByteArray waiting_;                       // pieces taken for a capture and not yet read
    std::optional<qint64> waitingReceivedMs_;  // what the inner port said of waiting_'s first
    bool dtr_ = false;                         // the level the line has; low after every open
};

}  // namespace orvek
