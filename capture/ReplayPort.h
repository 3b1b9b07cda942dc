#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

#include "capture/Capture.h"
#include "serial/SerialPort.h"

namespace orvek {

// A wire capture played back as a serial port, so that a recorded session shows in the window
// without the instrument (`orvek --replay`). Once opened, the capture's rx pieces become available
// at their recorded times, `speed` times faster, counted from its first open or rx line; after
// the last one the port says it has played out, and stays open and silent. What is written, and
// DTR, go nowhere. The capture is read as it plays, never whole. A capture with a clock (version
// 2) says when the bytes waiting were received, so that the readings carry the reception's times
// rather than the replay's.
//
// Only a regular file plays: anything else (a FIFO that would hold the open until someone writes
// to it) is refused at once. An open checks the whole file again: a capture that has gone bad
// since is refused (ReplayError) with the line, the reader's words as the detail; a file that
// cannot be opened fails as a device does, with the system's code. If it goes bad while playing,
// the port closes and `vanished` says why.
class ReplayPort : public SerialPort {
    Q_OBJECT
  public:
    explicit ReplayPort(QString fileName, double speed = 1.0, QObject* parent = nullptr);
    ~ReplayPort() override;

    // Reads the whole capture: empty when it can be played, else why not ("line 7: bad hex in
    // 'rx'", "not a regular file"). A cut last line is only a warning: what comes before it
    // plays.
    static QString check(const QString& fileName, QStringList* warnings = nullptr);
    // The wall clock in the capture's header; none for a capture without one, or for a file that
    // is no capture.
    static std::optional<CaptureClock> clockOf(const QString& fileName);

    const QString& fileName() const { return fileName_; }
    double speed() const { return speed_; }

    PortSettings settings() const override { return settings_; }
    void setSettings(const PortSettings& s) override { settings_ = s; }
    QString devicePath() const override { return fileName_; }
    // A capture that ended or went bad is not waited for: it would only play again.
    bool reconnectable() const override { return false; }
    bool isOpen() const override { return open_; }
    void open() override;
    void close() override;
    void setDtr(bool high) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override { return waiting_.size(); }
    QByteArray readAll() override;
    std::optional<qint64> firstWaitingReceivedMs() const override;

  private:
    void playDue();
    bool fetch();
    void stop();

    QString fileName_;
    double speed_;
    PortSettings settings_;
    bool open_ = false;
    QFile file_;
    std::unique_ptr<CaptureReader> reader_;
    std::optional<CaptureEvent> next_;  // the next rx piece to play
    std::optional<qint64> originUs_;    // the capture's time that plays at the open
    std::optional<CaptureClock> captureClock_;
    qint64 waitingUs_ = 0;  // the capture's time of the first byte waiting
    QElapsedTimer clock_;
    QTimer timer_;
    QByteArray waiting_;
    bool playing_ = false;
    bool playedOut_ = false;  // said once an open
};

}  // namespace orvek
