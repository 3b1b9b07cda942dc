#pragma once

// What the simulated instrument says, as pure functions: the network model that produces one
// reading, the texts of the two frames, the status line, the PIN reply, the time-set payload
// check and the garbling used for noisy lines. No I/O and no timers here.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <array>
#include <optional>

namespace orvek::sim {

// One reading as the instrument sent it: the texts exactly as they stand in the frame, and the
// numbers behind the texts that are computed from (angles, cosines).
struct SimReading {
    QDateTime
        clock;     // the instrument's wall-clock time when the frame was made (naive, held as UTC)
    QString time;  // "HH:MM:SS"
    QString date;  // "DD.MM.YY"
    QString number;                  // the instrument's number, without its line end
    std::array<QString, 3> voltage;  // V, one decimal
    std::array<QString, 3> current;  // A, two decimals
    std::array<QString, 3> powerS;   // VA, one decimal
    std::array<QString, 3> powerP;   // W
    std::array<QString, 3> powerQ;   // var
    std::array<QString, 3> angleU;   // degrees, two decimals, -180 < a <= 180
    std::array<QString, 3> angleI;
    std::array<QString, 3> angleUI;  // AngleU - AngleI, wrapped
    std::array<double, 3> angleUDeg{};
    std::array<double, 3> angleIDeg{};
    std::array<double, 3> angleUIDeg{};
    std::array<double, 3> cosPhi{};  // cos(AngleUI), taken with the true pi
    QString currentN;                // A, two decimals
    QString frequency;               // Hz, two decimals
    QString powerFactor;             // first passed-over group of the TechFrame's main line
    QString unbalance;               // second passed-over group (voltage unbalance, %)
    qint64 recordsMinutes = 0;
    QChar wiringMark = QLatin1Char('4');
};

// A three-phase network at one instant, before the instrument prints it.
struct NetworkState {
    std::array<double, 3> u{};       // phase voltages, V
    std::array<double, 3> i{};       // currents, A
    std::array<double, 3> phi{};     // voltage-to-current angle, degrees, current lagging
    std::array<double, 3> uAngle{};  // voltage angles, degrees, phase A the reference
    double frequency = 50.0;         // Hz
};

// The reading of a network in `state` as the instrument prints it, with the given
// instrument-side data: the texts of the values measured, and those computed from the printed
// ones (powers, angles, cosines, the N current, the power factor and the unbalance).
SimReading networkReading(const NetworkState& state, const QDateTime& clock, const QString& number,
                          QChar wiringMark, qint64 recordsMinutes);

// A three-phase network that drifts a little from one reading to the next: phase voltages near
// 230 V, currents near 5 A lagging by about 25 degrees, frequency near 50 Hz. Deterministic for a
// given seed.
class NetworkModel {
  public:
    explicit NetworkModel(quint32 seed = 1);

    // Moves the network one small random step and returns its reading with the given
    // instrument-side data.
    SimReading next(const QDateTime& clock, const QString& number, QChar wiringMark,
                    qint64 recordsMinutes);

  private:
    QRandomGenerator rng_;
    NetworkState state_{
        {230.0, 230.0, 230.0}, {5.0, 4.8, 5.2}, {25.0, 24.0, 26.0}, {0.0, -120.0, 120.0}, 50.0};
};

// Fixed-point text of `scaled` / 10^decimals with exactly `decimals` digits after a "." (never the
// locale's separator, never "-0.00").
QString scaledDecimalText(qint64 scaled, int decimals);
// `value` rounded half away from zero to `decimals` digits, as scaledDecimalText.
QString fixedText(double value, int decimals);

// The frame texts, byte for byte as they go on the line (one byte per character).
QByteArray kkkFrameText(const SimReading& r);
QByteArray techFrameText(const SimReading& r);
// "HH:MM:SS ok" CR LF
QByteArray statusLineText(const QTime& t);
// The answer to "c","i".
QByteArray pinReplyText(const QString& pin);

// The seven bytes after "t": seconds, minutes, hours (packed BCD), weekday 1..7 (plain),
// day, month, year - 2000 (packed BCD).
struct TimeSetting {
    int second = 0, minute = 0, hour = 0, weekday = 1, day = 1, month = 1, year = 2000;
    QDateTime dateTime() const;  // naive (held as UTC), like the instrument's clock
};
// The payload checked digit by digit and range by range; nullopt and a reason when refused.
std::optional<TimeSetting> decodeTimeSetPayload(const QByteArray& seven, QString* why = nullptr);
// The payload that sets `dt` (the viewer's side, for tests and tools).
QByteArray encodeTimeSetPayload(const QDateTime& dt);

// One way of spoiling a frame, as a bad line would: a delimiter dropped or doubled, a few bytes
// 0x80..0xFF inserted, or the frame cut short.
QByteArray garbleFrame(const QByteArray& frame, QRandomGenerator& rng);

}  // namespace orvek::sim
