#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "sim/SimFrames.h"

namespace orvek::sim {

// The instrument's side of the line. While its output is off it sends a status line once a
// second; "b" starts its KkkFrames and TechFrames, "n" stops them; "c" then "i" make it answer
// with its PIN; "t" and seven bytes set its clock; "r" ends a command sequence. It listens to
// command bytes only: a pseudo-terminal carries no DTR, so the strobe is not looked at.
class SimInstrument : public QObject {
    Q_OBJECT
  public:
    // Milliseconds on a monotonic clock; tests inject their own to move time by hand.
    using MonotonicMs = std::function<qint64()>;

    static constexpr int kStatusIntervalMs = 1000;
    // The seven payload bytes must follow "t" within this time, or the payload is abandoned
    // (so a payload cut short does not swallow the next commands).
    static constexpr qint64 kPayloadTimeoutMs = 1000;

    explicit SimInstrument(QObject* parent = nullptr);

    // --- settings
    void setPin(const QString& pin) { pin_ = pin; }
    const QString& pin() const { return pin_; }
    void setNumber(const QString& number) { number_ = number; }
    const QString& number() const { return number_; }
    // '3' for a line-to-line connection, '4' (the default) for phase voltages.
    void setWiringMark(QChar mark) { wiringMark_ = mark; }
    QChar wiringMark() const { return wiringMark_; }
    // Each frame kind this many times a second (> 0); the TechFrame goes half a period after
    // the KkkFrame, so the two never travel in one read.
    void setRate(double framesPerSecond);
    double rate() const { return rate_; }
    // Fraction 0..1 of frames that are garbled on their way out.
    void setNoise(double fraction) { noise_ = std::clamp(fraction, 0.0, 1.0); }
    double noise() const { return noise_; }
    void setSeed(quint32 seed);
    // The records counter (minutes) now; it grows by one each minute from here.
    void setRecordsMinutes(qint64 minutes);
    qint64 recordsMinutes() const;
    void setTimeSource(MonotonicMs source);

    // --- the clock (wall-clock time without a zone, held as UTC)
    QDateTime clock() const;
    void setClock(const QDateTime& dt);

    // --- running
    // Powers the instrument: status lines (or frames, if its output is on) on its own timers.
    void start();
    void stop();
    bool running() const { return running_; }
    bool outputOn() const { return outputOn_; }

    // Command bytes from the line.
    void receive(const QByteArray& bytes);

    // What the timers send; callable by hand (tests drive the instrument without its timers).
    void sendStatusLine();
    void sendKkkFrame();
    void sendTechFrame();

    // The last frames as the model made them (before any garbling).
    const std::optional<SimReading>& lastKkk() const { return lastKkk_; }
    const std::optional<SimReading>& lastTech() const { return lastTech_; }
    // Whether the noise garbled the last frame sent.
    bool lastGarbled() const { return lastGarbled_; }
    // The last clock setting taken from a valid payload.
    const std::optional<TimeSetting>& lastTimeSet() const { return lastTimeSet_; }

  signals:
    // Bytes for the line, in order.
    void transmit(const QByteArray& bytes);
    // Something worth a line in a log: a clock set, a payload refused, an unknown byte.
    void event(const QString& text);
    void outputChanged(bool on);
    // The bytes just transmitted were a frame of this kind (its reading is lastKkk()/lastTech(),
    // lastGarbled() says whether the noise hit it).
    void frameSent(bool kkk);

  private:
    void receiveByte(uchar b);
    void setOutput(bool on);
    void finishPayload();
    void frameTick();
    void sendFrame(const QByteArray& text, bool kkk);
    qint64 nowMs() const { return timeSource_(); }
    SimReading makeReading();

    QString pin_ = QStringLiteral("1234");
    QString number_ = QStringLiteral("000123");
    QChar wiringMark_ = QLatin1Char('4');
    double rate_ = 1.0;
    double noise_ = 0.0;

    MonotonicMs timeSource_;
    QDateTime clockBase_;
    qint64 clockBaseMs_ = 0;
    qint64 recordsBase_ = 100000;
    qint64 recordsBaseMs_ = 0;

    NetworkModel model_;
    QRandomGenerator noiseRng_{2};

    bool running_ = false;
    bool outputOn_ = false;
    bool afterC_ = false;
    bool payloadActive_ = false;
    qint64 payloadStartMs_ = 0;
    QByteArray payload_;
    bool nextIsKkk_ = true;

    QTimer statusTimer_;
    QTimer frameTimer_;

    std::optional<SimReading> lastKkk_;
    std::optional<SimReading> lastTech_;
    std::optional<TimeSetting> lastTimeSet_;
    bool lastGarbled_ = false;
};

}  // namespace orvek::sim
