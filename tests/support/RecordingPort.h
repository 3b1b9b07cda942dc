#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

#include "core/TimeSource.h"
#include "serial/SerialPort.h"

namespace orvek {

// A SerialPort that records what the instrument would see on the line, in order, as tokens:
//
//   open      the port was opened (DTR and RTS low afterwards)
//   close     the port was closed
//   vanish    the device went away while open (see vanish())
//   off / on  a falling / rising edge of DTR; a set that keeps the level puts nothing on the line
//   6e        one byte written, two lower-case hex digits, one token per byte
//   5ms       a pause of that many milliseconds taken through pauser()
//
// wire() joins them with single blanks: "open on off 6e on close". writes() keeps the byte
// groups of each write call for tests that care how the bytes were split.
//
// It keeps the real device's rules: open on an open port and close on a closed one do nothing; a
// different port name on an open port closes it and opens the new one; DTR or a write on a closed
// port fails with the component's text and errno EBADF. tests/serial/test_port_contract.cpp holds
// it and the device to the same rules.
class RecordingPort : public SerialPort {
    Q_OBJECT
  public:
    explicit RecordingPort(QObject* parent = nullptr);

    PortSettings settings() const override { return settings_; }
    void setSettings(const PortSettings& s) override;
    bool isOpen() const override { return open_; }
    void open() override;
    void close() override;
    void setDtr(bool high) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override { return incoming_.size(); }
    QByteArray readAll() override;

    QString wire() const { return tokens_.join(QLatin1Char(' ')); }
    const QStringList& tokens() const { return tokens_; }
    const QList<QByteArray>& writes() const { return writes_; }
    void clearWire();
    bool dtr() const { return dtr_; }
    int settingsApplied() const { return settingsApplied_; }  // setSettings calls so far

    // A pause that records its length into this wire instead of sleeping. Must not outlive the
    // port.
    Pause pauser();

    // Bytes arriving from the instrument: buffered; readyRead is emitted before this returns for
    // the first piece after a read only, as the real device does, while bytesAvailable() counts
    // every piece. Nothing arrives on a closed port, so bytes fed while closed are dropped.
    void feed(const QByteArray& bytes);
    // From now on readyRead comes for every piece, as from the capture tap while it captures;
    // false goes back to the device's way.
    void signalEveryPiece(bool every = true) { everyPiece_ = every; }

    // Which port names exist; opening any other name (or an empty one) fails with ENOENT.
    // Until this is called every non-empty name exists.
    void setExistingPorts(const QStringList& names) { existing_ = names; }
    // Every later open fails with `err` (a busy port: EBUSY); 0 lets opens succeed again.
    void failOpen(int err) { openErrno_ = err; }
    // Every later write on the open port fails with `err` and sends nothing; 0 ends it.
    void failWrite(int err) { writeErrno_ = err; }
    // The device goes away while open, as a pulled cable: the port closes, vanished is emitted.
    void vanish(const QString& reason = QStringLiteral("device removed"));

  private:
    void log(QString token) { tokens_.append(std::move(token)); }

    PortSettings settings_;
    bool open_ = false;
    bool dtr_ = false;
    bool everyPiece_ = false;
    int settingsApplied_ = 0;
    int openErrno_ = 0;
    int writeErrno_ = 0;
    std::optional<QStringList> existing_;
    QStringList tokens_;
    QList<QByteArray> writes_;
    QByteArray incoming_;
};

}  // namespace orvek
