#include "sim/SimFrames.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "decode/FrameLayouts.h"

namespace orvek::sim {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

qint64 powerOfTen(int n) {
    qint64 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

QString digits(quint64 v) {
    QString out;
    do {
        out.prepend(QLatin1Char(static_cast<char>('0' + v % 10)));
        v /= 10;
    } while (v != 0);
    return out;
}

QString twoDigits(int v) {
    QString d = digits(static_cast<quint64>(v));
    return d.size() < 2 ? QLatin1Char('0') + d : d;
}

// Angles are kept in hundredths of a degree so that the texts and the differences between them
// are exact: AngleUI computed from two printed angles has no rounding of its own.
qint64 wrapHundredths(qint64 a) {
    while (a <= -18000) a += 36000;
    while (a > 18000) a -= 36000;
    return a;
}

void drift(QRandomGenerator& rng, double& x, double target, double pull, double step, double lo,
           double hi) {
    x += pull * (target - x) + step * (2.0 * rng.generateDouble() - 1.0);
    x = std::clamp(x, lo, hi);
}

double printed(double value, int decimals) {
    const double p = static_cast<double>(powerOfTen(decimals));
    return static_cast<double>(std::llround(value * p)) / p;
}

QString timeText(const QTime& t) {
    return twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute()) + QLatin1Char(':') +
           twoDigits(t.second());
}

QString dateText(const QDate& d) {
    return twoDigits(d.day()) + QLatin1Char('.') + twoDigits(d.month()) + QLatin1Char('.') +
           twoDigits(d.year() % 100);
}

// What the reading holds for a field the frames carry.
const QString& textOf(const SimReading& r, orvek::Field f) {
    using orvek::Field;
    const auto phase = [f](Field a) { return static_cast<std::size_t>(int(f) - int(a)); };
    if (f >= Field::VoltageA && f <= Field::VoltageC) return r.voltage[phase(Field::VoltageA)];
    if (f >= Field::CurrentA && f <= Field::CurrentC) return r.current[phase(Field::CurrentA)];
    if (f >= Field::PowerSA && f <= Field::PowerSC) return r.powerS[phase(Field::PowerSA)];
    if (f >= Field::PowerPA && f <= Field::PowerPC) return r.powerP[phase(Field::PowerPA)];
    if (f >= Field::PowerQA && f <= Field::PowerQC) return r.powerQ[phase(Field::PowerQA)];
    if (f >= Field::AngleUA && f <= Field::AngleUC) return r.angleU[phase(Field::AngleUA)];
    if (f >= Field::AngleIA && f <= Field::AngleIC) return r.angleI[phase(Field::AngleIA)];
    if (f >= Field::AngleUIA && f <= Field::AngleUIC) return r.angleUI[phase(Field::AngleUIA)];
    if (f == Field::Frequency) return r.frequency;
    if (f == Field::CurrentN) return r.currentN;
    static const QString none;
    return none;
}

// The values of `fields`, separated by ",".
template <std::size_t N>
QString values(const SimReading& r, const std::array<orvek::Field, N>& fields) {
    QString out;
    for (std::size_t k = 0; k < N; ++k) {
        if (k > 0) out += QLatin1Char(',');
        out += textOf(r, fields[k]);
    }
    return out;
}

}  // namespace

QString scaledDecimalText(qint64 scaled, int decimals) {
    const bool negative = scaled < 0;
    const quint64 mag = negative ? 0 - static_cast<quint64>(scaled) : static_cast<quint64>(scaled);
    const quint64 p = static_cast<quint64>(powerOfTen(decimals));
    QString out = negative ? QStringLiteral("-") : QString();
    out += digits(mag / p);
    if (decimals > 0) {
        QString frac = digits(mag % p);
        while (frac.size() < decimals) frac.prepend(QLatin1Char('0'));
        out += QLatin1Char('.') + frac;
    }
    return out;
}

QString fixedText(double value, int decimals) {
    return scaledDecimalText(std::llround(value * static_cast<double>(powerOfTen(decimals))),
                             decimals);
}

NetworkModel::NetworkModel(quint32 seed) : rng_(seed) {}

SimReading NetworkModel::next(const QDateTime& clock, const QString& number, QChar wiringMark,
                              qint64 recordsMinutes) {
    static constexpr std::array<double, 3> kNominalCurrent{5.0, 4.8, 5.2};
    NetworkState& n = state_;
    for (int k = 0; k < 3; ++k) {
        drift(rng_, n.u[k], 230.0, 0.1, 0.4, 220.0, 240.0);
        drift(rng_, n.i[k], kNominalCurrent[k], 0.1, 0.05, 3.5, 6.5);
        drift(rng_, n.phi[k], 25.0, 0.1, 0.3, 10.0, 40.0);
    }
    // Phase A is the instrument's reference, so its angle is 0 by definition.
    n.uAngle[0] = 0.0;
    drift(rng_, n.uAngle[1], -120.0, 0.2, 0.1, -121.0, -119.0);
    drift(rng_, n.uAngle[2], 120.0, 0.2, 0.1, 119.0, 121.0);
    drift(rng_, n.frequency, 50.0, 0.2, 0.01, 49.9, 50.1);
    return networkReading(n, clock, number, wiringMark, recordsMinutes);
}

SimReading networkReading(const NetworkState& n, const QDateTime& clock, const QString& number,
                          QChar wiringMark, qint64 recordsMinutes) {
    SimReading r;
    r.clock = clock;
    r.time = timeText(clock.time());
    r.date = dateText(clock.date());
    r.number = number;
    r.wiringMark = wiringMark;
    r.recordsMinutes = recordsMinutes;
    r.frequency = fixedText(n.frequency, 2);

    double sumS = 0, sumP = 0, nRe = 0, nIm = 0;
    double uMin = 1e9, uMax = -1e9, uSum = 0;
    for (int k = 0; k < 3; ++k) {
        r.voltage[k] = fixedText(n.u[k], 1);
        r.current[k] = fixedText(n.i[k], 2);
        const double u = printed(n.u[k], 1);
        const double i = printed(n.i[k], 2);

        const qint64 aU = wrapHundredths(std::llround(n.uAngle[k] * 100.0));
        const qint64 phi = std::llround(n.phi[k] * 100.0);
        const qint64 aI = wrapHundredths(aU - phi);
        const qint64 aUI = wrapHundredths(aU - aI);
        r.angleU[k] = scaledDecimalText(aU, 2);
        r.angleI[k] = scaledDecimalText(aI, 2);
        r.angleUI[k] = scaledDecimalText(aUI, 2);
        r.angleUDeg[k] = static_cast<double>(aU) / 100.0;
        r.angleIDeg[k] = static_cast<double>(aI) / 100.0;
        r.angleUIDeg[k] = static_cast<double>(aUI) / 100.0;
        r.cosPhi[k] = std::cos(r.angleUIDeg[k] * kDegToRad);

        const double s = u * i;
        const double p = s * r.cosPhi[k];
        const double q = s * std::sin(r.angleUIDeg[k] * kDegToRad);
        r.powerS[k] = fixedText(s, 1);
        r.powerP[k] = fixedText(p, 1);
        r.powerQ[k] = fixedText(q, 1);
        sumS += s;
        sumP += p;
        nRe += i * std::cos(r.angleIDeg[k] * kDegToRad);
        nIm += i * std::sin(r.angleIDeg[k] * kDegToRad);
        uMin = std::min(uMin, u);
        uMax = std::max(uMax, u);
        uSum += u;
    }
    r.currentN = fixedText(std::hypot(nRe, nIm), 2);
    // A network without load (an interruption) has no power factor to print: 0, as without
    // voltage it has no unbalance either.
    r.powerFactor = fixedText(sumS > 0 ? sumP / sumS : 0.0, 3);
    r.unbalance = fixedText(uSum > 0 ? (uMax - uMin) / (uSum / 3.0) * 100.0 : 0.0, 2);
    return r;
}

// Line 1 holds the time and line 2 the marker, so a chunk that holds the frame's start holds
// both ":" and "kkk"; the only ":" of the frame are the time's, so no chunk of it can end a
// frame as a whole one unless it is the whole frame. There is no "#" and no "techend" in it.
// Lines 4 to 7 are free text and hold none of the markers.
QByteArray kkkFrameText(const SimReading& r) {
    namespace kkk = orvek::layout::kkk;
    const QString crlf = QStringLiteral("\r\n");
    const QStringList header{r.time,
                             QStringLiteral("kkk"),
                             r.number,
                             QStringLiteral("VELORN-T-A"),
                             QStringLiteral("U V, I A"),
                             QStringLiteral("S VA, P W, Q var"),
                             QStringLiteral("angles deg")};
    static_assert(kkk::kHeaderLines == 7);
    QString s;
    for (const QString& line : header) s += line + crlf;
    for (const orvek::layout::Row& row : kkk::kRows) s += values(r, row.fields) + crlf;
    s += QStringLiteral("wiring ") + r.wiringMark + crlf;
    s += QStringLiteral("kkkend") + crlf;
    return s.toLatin1();
}

// The blocks are told apart by single characters, so everything before the "t" line is kept
// free of a lower-case "t", and of "+", "*" and "y" before their own blocks; numbers hold only
// digits, "-" and ".". The header and number lines end in a bare LF (a CR would become part of
// the number); every other line ends in CR LF, and "techend" ends the frame with no line end.
// The time is the frame's only ":", and it always travels in a chunk that holds "#" or arrives
// while the frame is being assembled, so it is never taken for a status line.
QByteArray techFrameText(const SimReading& r) {
    namespace tech = orvek::layout::tech;
    const QString crlf = QStringLiteral("\r\n");
    const QString lf = QStringLiteral("\n");
    const QChar blank = QLatin1Char(' ');
    QString s;
    s += QStringLiteral("###") + lf;
    s += r.number + lf;
    s += r.date + blank + r.time + crlf;
    // The main line's groups passed over: the power factor and the voltage unbalance.
    static_assert(tech::kPassedOverGroups == 2);
    s += values(r, tech::kMainFields) + blank + r.powerFactor + blank + r.unbalance + blank +
         digits(static_cast<quint64>(std::max<qint64>(0, r.recordsMinutes))) + QLatin1Char(',') +
         crlf;
    s += QString(tech::kCurrentMarker) + crlf;
    static_assert(tech::kCurrentRowAfterMarker == 3);
    s += QStringLiteral("I A") + crlf;
    s += QStringLiteral("Ia,Ib,Ic,In") + crlf;
    s += values(r, tech::kCurrentFields) + QStringLiteral(" A") + crlf;
    s += QString(tech::kPowerMarker) + crlf;
    for (const orvek::layout::Row& row : tech::kPowerRows) s += values(r, row.fields) + crlf;
    s += QString(tech::kAngleMarker) + crlf;
    for (const orvek::layout::Row& row : tech::kAngleRows) s += values(r, row.fields) + crlf;
    s += QString(tech::kAngleUiMarker) + blank + r.wiringMark + crlf;
    s += values(r, tech::kAngleUiRow.fields) + crlf;
    s += QStringLiteral("techend");
    return s.toLatin1();
}

QByteArray statusLineText(const QTime& t) {
    return (timeText(t) + QStringLiteral(" ok\r\n")).toLatin1();
}

// The viewer finds the PIN anywhere in what it captures, so the reply only has to hold it. It
// must hold no ":" (a chunk with ":" and neither "kkk" nor "#" is a status line, and the viewer
// would answer with "b" in the middle of the exchange), no "#" or "kkk" (frame starts) and no
// lower-case "t" (it would be taken for the voltage-to-current block of a TechFrame in progress).
QByteArray pinReplyText(const QString& pin) {
    return (QStringLiteral("PIN ") + pin + QStringLiteral("\r\n")).toLatin1();
}

QDateTime TimeSetting::dateTime() const {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

std::optional<TimeSetting> decodeTimeSetPayload(const QByteArray& seven, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<TimeSetting> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (seven.size() != 7)
        return refuse(QStringLiteral("payload of %1 bytes, 7 expected").arg(seven.size()));

    struct Item {
        const char* name;
        int lo, hi;
        bool bcd;
    };
    static constexpr std::array<Item, 7> kItems{{{"seconds", 0, 59, true},
                                                 {"minutes", 0, 59, true},
                                                 {"hours", 0, 23, true},
                                                 {"weekday", 1, 7, false},
                                                 {"day", 1, 31, true},
                                                 {"month", 1, 12, true},
                                                 {"year", 0, 99, true}}};
    std::array<int, 7> v{};
    for (int k = 0; k < 7; ++k) {
        const int byte = static_cast<uchar>(seven[k]);
        const Item& item = kItems[static_cast<size_t>(k)];
        const QString hex = QStringLiteral("0x") +
                            QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        int value = byte;
        if (item.bcd) {
            if ((byte >> 4) > 9 || (byte & 0x0F) > 9)
                return refuse(
                    QStringLiteral("%1 byte %2 is not BCD").arg(QLatin1String(item.name), hex));
            value = (byte >> 4) * 10 + (byte & 0x0F);
        }
        if (value < item.lo || value > item.hi)
            return refuse(QStringLiteral("%1 byte %2 out of range %3..%4")
                              .arg(QLatin1String(item.name), hex)
                              .arg(item.lo)
                              .arg(item.hi));
        v[static_cast<size_t>(k)] = value;
    }
    TimeSetting t;
    t.second = v[0];
    t.minute = v[1];
    t.hour = v[2];
    t.weekday = v[3];
    t.day = v[4];
    t.month = v[5];
    t.year = 2000 + v[6];
    if (!QDate(t.year, t.month, t.day).isValid())
        return refuse(QStringLiteral("no such date %1.%2.%3")
                          .arg(twoDigits(t.day), twoDigits(t.month), twoDigits(v[6])));
    return t;
}

QByteArray encodeTimeSetPayload(const QDateTime& dt) {
    auto bcd = [](int v) { return static_cast<char>(v + 6 * (v / 10)); };
    const QDate d = dt.date();
    const QTime t = dt.time();
    QByteArray out;
    out += bcd(t.second());
    out += bcd(t.minute());
    out += bcd(t.hour());
    out += static_cast<char>(d.dayOfWeek() % 7 + 1);  // 1 = Sunday .. 7 = Saturday
    out += bcd(d.day());
    out += bcd(d.month());
    out += bcd(d.year() - 2000);
    return out;
}

QByteArray garbleFrame(const QByteArray& frame, QRandomGenerator& rng) {
    if (frame.size() < 2) return frame;
    static const QByteArray kDelimiters("\r\n,.: ");
    QList<qsizetype> delimiters;
    for (qsizetype k = 0; k < frame.size(); ++k)
        if (kDelimiters.contains(frame[k])) delimiters.append(k);

    QByteArray out = frame;
    int kind = static_cast<int>(rng.bounded(4));
    if (kind < 2 && delimiters.isEmpty()) kind = 3;
    switch (kind) {
        case 0:  // a delimiter lost
            out.remove(delimiters[rng.bounded(static_cast<int>(delimiters.size()))], 1);
            break;
        case 1: {  // a delimiter doubled
            const qsizetype at = delimiters[rng.bounded(static_cast<int>(delimiters.size()))];
            out.insert(at, out[at]);
            break;
        }
        case 2: {  // line noise: a few bytes of the upper half
            const int n = 1 + static_cast<int>(rng.bounded(3));
            for (int k = 0; k < n; ++k)
                out.insert(rng.bounded(static_cast<int>(out.size()) + 1),
                           static_cast<char>(0x80 + rng.bounded(0x80)));
            break;
        }
        default:  // cut short
            out.truncate(1 + rng.bounded(static_cast<int>(frame.size()) - 1));
            break;
    }
    return out;
}

}  // namespace orvek::sim
