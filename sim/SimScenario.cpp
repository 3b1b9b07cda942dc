/*
 * Turns a line-based script of network events into simulated instrument readings, made one frame
 * at a time. parseScenario hands what is left of each line to readLine, which puts settings
 * straight into the Scenario and events into its placements, still as a day and a time of day. The
 * ScenarioRecording constructor resolves these against the start and the span into events_:
 * milliseconds from the start, clipped and sorted. From then on network works out a frame's
 * electrical values from events_, the seed and the frame number, reading adds the clock and the
 * counter, and frameText writes the result out. No frame depends on an earlier one, so they can be
 * asked for in any order.
 */
#include "sim/SimScenario.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvek::sim {
namespace {

constexpr qint64 kDayMs = 86'400'000;
// The currents at nominal load, as the drifting network's.
constexpr std::array<double, 3> kNominalCurrent{5.0, 4.8, 5.2};
constexpr double kNominalPhi = 25.0;

// A number from -1 to 1 that depends on the seed, the frame and the channel alone: the noise of
// any frame can be made again on its own (splitmix64's mixing).
double noise(quint32 seed, qint64 frame, int channel) {
    // The channel sits in the low six bits, below the frame number, so channels must stay under 64
    // or they would run into the next frame's. network() uses 0 to 15.
    quint64 z = (static_cast<quint64>(seed) << 40) ^ (static_cast<quint64>(frame) << 6) ^
                static_cast<quint64>(channel);
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits over 2^52 give 0 up to just under 2, so the result can be -1 but stays just
    // below 1.
    return static_cast<double>(z >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// The words of one statement, read from left to right. Past the end, peek and take give an empty
// string and the position stays put, so a missing word fails the same checks as a wrong one and
// needs no test of its own.
struct Words {
    QStringList list;
    int at = 0;
    bool done() const { return at >= list.size(); }
    QString peek() const { return done() ? QString() : list[at]; }
    QString take() { return done() ? QString() : list[at++]; }
};

// Phases as bits, A = 1, B = 2, C = 4: "AC" gives 5 and "ABC" gives 7. Order is free, but a
// repeated or lower-case letter is refused.
std::optional<int> phasesOf(const QString& text) {
    if (text.isEmpty() || text.size() > 3) return std::nullopt;
    int bits = 0;
    for (QChar c : text) {
        const int k = c.unicode() - 'A';
        if (k < 0 || k > 2 || (bits & (1 << k))) return std::nullopt;
        bits |= 1 << k;
    }
    return bits;
}

std::optional<double> numberOf(QString text, const QString& unit) {
    if (!unit.isEmpty()) {
        if (!text.endsWith(unit, Qt::CaseInsensitive)) return std::nullopt;
        text.chop(unit.size());
    }
    static const QRegularExpression plain(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    if (!plain.match(text).hasMatch()) return std::nullopt;
    return text.toDouble();  // "." whatever the locale
}

// "HH:MM" or "HH:MM:SS".
std::optional<QTime> timeOfDay(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d\\d):(\\d\\d)(?::(\\d\\d))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt(),
                  m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    // The pattern checks digits only, so "25:00" gets this far and is refused here.
    if (!t.isValid()) return std::nullopt;
    return t;
}

// "[day N] HH:MM[:SS]" from `w`: the day and the time, or why not.
QString readWhen(Words& w, int& day, QTime& at) {
    // Day 1 is the calendar day on which the recording starts (see placeEvents), not its first 24
    // hours.
    day = 1;
    if (w.peek() == QLatin1String("day")) {
        w.take();
        bool ok = false;
        day = w.take().toInt(&ok);
        if (!ok || day < 1) return QStringLiteral("'day' needs a day number from 1");
    }
    const QString t = w.take();
    const std::optional<QTime> time = timeOfDay(t);
    if (!time) return QStringLiteral("'%1' is no time of day (HH:MM or HH:MM:SS)").arg(t);
    at = *time;
    return {};
}

// The event after its WHEN: kind, its arguments, and (unless `duration` is given) its duration.
QString readEvent(Words& w, Scenario::Placement& p, std::optional<qint64> duration) {
    ScenarioEvent& e = p.event;
    const QString kind = w.take();
    const auto percent = [&](const QString& text, double& out) -> QString {
        const std::optional<double> v = numberOf(text, QStringLiteral("%"));
        if (!v || *v < 0 || *v > 200)
            return QStringLiteral("'%1' is no level from 0% to 200%").arg(text);
        out = *v;
        return {};
    };
    const auto phases = [&](const QString& text) -> QString {
        const std::optional<int> bits = phasesOf(text);
        if (!bits) return QStringLiteral("'%1' names no phases (letters of ABC)").arg(text);
        e.phases = *bits;
        return {};
    };
    QString why;
    bool durationOptional = false;
    if (kind == QLatin1String("dip") || kind == QLatin1String("swell")) {
        e.kind =
            kind == QLatin1String("dip") ? ScenarioEvent::Kind::Dip : ScenarioEvent::Kind::Swell;
        if (!(why = phases(w.take())).isEmpty() || !(why = percent(w.take(), e.level)).isEmpty())
            return why;
        // Limits for dips and swells alone; an unbalance may have any level that percent lets
        // through.
        if (e.kind == ScenarioEvent::Kind::Dip && e.level >= 90)
            return QStringLiteral("a dip is below 90% of nominal");
        if (e.kind == ScenarioEvent::Kind::Swell && e.level <= 110)
            return QStringLiteral("a swell is above 110% of nominal");
    } else if (kind == QLatin1String("interruption")) {
        e.kind = ScenarioEvent::Kind::Interruption;
        // All three phases. An interruption takes neither phases nor a level, so its duration
        // comes next.
        e.phases = 7;
    } else if (kind == QLatin1String("unbalance")) {
        e.kind = ScenarioEvent::Kind::Unbalance;
        if (!(why = phases(w.take())).isEmpty() || !(why = percent(w.take(), e.level)).isEmpty())
            return why;
        durationOptional = true;
    } else if (kind == QLatin1String("frequency")) {
        e.kind = ScenarioEvent::Kind::Frequency;
        e.phases = 7;
        QString text = w.take();
        if (text.endsWith(QLatin1String("Hz"))) text.chop(2);
        const std::optional<double> hz = numberOf(text, {});
        if (!hz || *hz < 40 || *hz > 60)
            return QStringLiteral("'%1' is no frequency from 40 to 60 Hz").arg(text);
        // For this kind the level is in hertz, where the others hold a percentage of nominal.
        e.level = *hz;
        durationOptional = true;
    } else {
        return kind.isEmpty() ? QStringLiteral("an event is missing")
                              : QStringLiteral("unknown event '%1'").arg(kind);
    }
    if (duration) {
        e.durationMs = *duration;
    } else if (w.done() && durationOptional) {
        // Without a duration the event lasts until the recording ends. The span is not known while
        // parsing, so placeEvents works out the length.
        p.toEnd = true;
    } else {
        const QString text = w.take();
        const std::optional<qint64> d = parseDuration(text);
        if (!d || *d <= 0)
            return text.isEmpty() ? QStringLiteral("'%1' needs its duration").arg(kind)
                                  : QStringLiteral("'%1' is no duration").arg(text);
        e.durationMs = *d;
    }
    // This also refuses a duration after a "from ... to" event, whose length is already fixed: in
    // "from 10:00 to 11:00 interruption 90s" the "90s" is left over.
    if (!w.done()) return QStringLiteral("'%1' after the event").arg(w.peek());
    return {};
}

// One line into `s`: why it is no statement, or nothing.
QString readLine(const QString& line, int number, Scenario& s) {
    Words w{line.split(QLatin1Char(' '), Qt::SkipEmptyParts)};
    const QString first = w.take();
    const auto rest = [&] { return w.list.mid(w.at).join(QLatin1Char(' ')); };
    if (first == QLatin1String("name")) {
        s.name = rest();
        return s.name.isEmpty() ? QStringLiteral("'name' needs a name") : QString();
    }
    if (first == QLatin1String("nominal")) {
        const std::optional<double> v = numberOf(w.take(), {});
        if (!v || *v < 50 || *v > 1000 || !w.done())
            return QStringLiteral("'nominal' needs a voltage from 50 to 1000");
        s.nominal = *v;
        return {};
    }
    if (first == QLatin1String("number")) {
        const QString n = w.take();
        bool plain = !n.isEmpty() && n.size() <= 16 && w.done();
        // isLetterOrNumber accepts letters of every script, so the ASCII test has to stand beside
        // it.
        for (QChar c : n) plain = plain && c.unicode() < 0x80 && c.isLetterOrNumber();
        if (!plain) return QStringLiteral("'number' needs 1 to 16 letters and digits");
        s.number = n;
        return {};
    }
    if (first == QLatin1String("wiring")) {
        const QString m = w.take();
        if (m.size() != 1 || !m[0].isDigit() || !w.done())
            return QStringLiteral("'wiring' needs one digit (3: line-to-line)");
        s.wiringMark = m[0];
        return {};
    }
    if (first == QLatin1String("steady")) {
        s.steady = true;
        return w.done() ? QString() : QStringLiteral("'steady' takes nothing after it");
    }
    if (first == QLatin1String("reversed-ct")) {
        const std::optional<int> bits = phasesOf(w.take());
        if (!bits || !w.done())
            return QStringLiteral("'reversed-ct' needs phases (letters of ABC)");
        // Several reversed-ct lines add up, whereas a repeated name, nominal or number replaces
        // the earlier one.
        s.reversedCt |= *bits;
        return {};
    }
    if (first == QLatin1String("clock-drift")) {
        const std::optional<double> v = numberOf(w.take(), QStringLiteral("s/day"));
        if (!v || std::abs(*v) > 3600 || !w.done())
            return QStringLiteral("'clock-drift' needs seconds a day, such as 2s/day");
        s.clockDriftSecondsPerDay = *v;
        return {};
    }
    Scenario::Placement p;
    p.event.line = number;
    QString why;
    if (first == QLatin1String("daily")) {
        p.daily = true;
        if (w.take() != QLatin1String("at")) return QStringLiteral("'daily' needs 'at'");
        if (!(why = readWhen(w, p.day, p.at)).isEmpty()) return why;
        if (p.day != 1) return QStringLiteral("a daily event names no day");
        why = readEvent(w, p, std::nullopt);
    } else if (first == QLatin1String("at")) {
        if (!(why = readWhen(w, p.day, p.at)).isEmpty()) return why;
        why = readEvent(w, p, std::nullopt);
    } else if (first == QLatin1String("from")) {
        int endDay = 1;
        QTime end;
        if (!(why = readWhen(w, p.day, p.at)).isEmpty()) return why;
        if (w.take() != QLatin1String("to")) return QStringLiteral("'from' needs 'to'");
        if (!(why = readWhen(w, endDay, end)).isEmpty()) return why;
        // msecsTo is negative when the end is earlier in the day, and the day difference makes up
        // for it: 23:00 to day 2 01:00 is 86,400,000 - 79,200,000 = 7,200,000 ms, two hours. The
        // end's day defaults to 1, not to the start's day, so "from day 5 18:00 to 18:30" is
        // refused.
        const qint64 ms = (endDay - p.day) * kDayMs + p.at.msecsTo(end);
        if (ms <= 0) return QStringLiteral("'to' is not after 'from'");
        why = readEvent(w, p, ms);
    } else {
        return QStringLiteral("unknown statement '%1'").arg(first);
    }
    if (!why.isEmpty()) return why;
    s.placements << p;
    return {};
}

}  // namespace

// Gives the same words that readEvent accepts; the two lists must be kept in step.
QString scenarioEventName(ScenarioEvent::Kind kind) {
    switch (kind) {
        case ScenarioEvent::Kind::Dip:
            return QStringLiteral("dip");
        case ScenarioEvent::Kind::Swell:
            return QStringLiteral("swell");
        case ScenarioEvent::Kind::Interruption:
            return QStringLiteral("interruption");
        case ScenarioEvent::Kind::Unbalance:
            return QStringLiteral("unbalance");
        case ScenarioEvent::Kind::Frequency:
            return QStringLiteral("frequency");
    }
    return {};
}

// The reverse of phasesOf, with the letters in ABC order: 5 gives "AC", and 0 gives an empty
// string.
QString phaseLetters(int phases) {
    QString out;
    for (int k = 0; k < 3; ++k)
        if (phases & (1 << k)) out += QLatin1Char(static_cast<char>('A' + k));
    return out;
}

// Adds up number and unit pairs written without gaps: "1h30min" is 3,600,000 + 1,800,000 =
// 5,400,000 ms. Zero passes here; readEvent is what refuses it.
std::optional<qint64> parseDuration(const QString& text) {
    static const QRegularExpression part(QStringLiteral("(\\d+(?:\\.\\d+)?)(ms|min|s|h|d)"));
    if (text.isEmpty()) return std::nullopt;
    double ms = 0;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = part.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // globalMatch skips over text that does not fit, so each part must start where the last
        // one ended. The comparison with the text's size after the loop does the same for the
        // tail, and refuses "5m", which matches nothing.
        if (m.capturedStart() != at) return std::nullopt;
        at = m.capturedEnd();
        const QString unit = m.captured(2);
        const double scale = unit == QLatin1String("ms")    ? 1
                             : unit == QLatin1String("s")   ? 1e3
                             : unit == QLatin1String("min") ? 6e4
                             : unit == QLatin1String("h")   ? 3.6e6
                                                            : 8.64e7;
        ms += m.captured(1).toDouble() * scale;
    }
    // Up to a hundred years.
    if (at != text.size() || ms > 3.2e12) return std::nullopt;
    return std::llround(ms);
}

std::optional<Scenario> parseScenario(const QString& text, QString* error) {
    Scenario s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0) line.truncate(hash);
        // Turns tabs and a carriage return at the end into plain spacing, which readLine relies on
        // because it splits at spaces alone.
        line = line.simplified();
        if (line.isEmpty()) continue;
        if (const QString why = readLine(line, i + 1, s); !why.isEmpty()) {
            // The reason goes in last, so a percent sign and digit quoted from the script are not
            // taken for a place marker.
            if (error) *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        }
    }
    return s;
}

// Each name here needs its text in builtInScenario.
QStringList builtInScenarioNames() {
    return {QStringLiteral("steady"), QStringLiteral("week")};
}

// An unknown name gives an empty text, which parseScenario accepts as a scenario without events,
// so a caller has to tell the two apart itself.
QString builtInScenario(const QString& name) {
    if (name == QLatin1String("steady"))
        return QStringLiteral(
            "name steady\n"
            "# Nothing happens: every value at its nominal, for checks by hand.\n"
            "steady\n");
    if (name == QLatin1String("week"))
        return QStringLiteral(
            "name week\n"
            "# Each kind of event the analysis looks for, over a week from the start's day.\n"
            "at 03:12:05 dip B 70% 4s\n"
            "daily at 07:30 dip A 85% 1500ms\n"
            "at day 2 10:00 swell ABC 112% 2h\n"
            "at day 3 14:00 interruption 90s\n"
            "at day 4 16:00 unbalance C 92% 6h\n"
            "from day 5 18:00 to day 5 18:30 frequency 50.6\n"
            "at day 6 09:00 dip AC 40% 600ms\n"
            "at day 7 12:00 interruption 4min\n"
            "reversed-ct B\n"
            "clock-drift 2s/day\n");
    return {};
}

// A negative span counts as 0 and gives no frames. A started half second counts as a whole frame:
// 1200 ms gives (1200 + 499) / 500 = 3. The frame count reads spanMs_, so that member has to be
// initialised before it.
ScenarioRecording::ScenarioRecording(Scenario scenario, const QDateTime& start, qint64 spanMs,
                                     quint32 seed)
    : scenario_(std::move(scenario)),
      start_(start),
      zone_(start.timeSpec() == Qt::LocalTime ? QTimeZone::systemTimeZone() : start.timeZone()),
      startUtcMs_(start.toMSecsSinceEpoch()),
      spanMs_(std::max<qint64>(0, spanMs)),
      frames_((spanMs_ + 499) / 500),
      seed_(seed) {
    placeEvents();
}

void ScenarioRecording::placeEvents() {
    const QDate first = start_.toTimeZone(zone_).date();
    // One day more for the part of a day that the division drops, and one because the span may
    // begin late in a day: two hours from 23:00 give 0 + 2, which reaches the events after
    // midnight.
    const qint64 days = spanMs_ / kDayMs + 2;
    for (const Scenario::Placement& p : scenario_.placements) {
        // A daily event is tried on each of those days, any other once: day 2 runs with d = 1
        // alone.
        for (qint64 d = p.daily ? 0 : p.day - 1; d < (p.daily ? days : p.day); ++d) {
            ScenarioEvent e = p.event;
            // Goes through the calendar in the recording's zone, so a daily event keeps its time
            // of day when the clocks change. An event earlier on the first day than the start
            // comes out negative here.
            e.startMs = QDateTime(first.addDays(d), p.at, zone_).toMSecsSinceEpoch() - startUtcMs_;
            if (p.toEnd) e.durationMs = spanMs_ - e.startMs;
            // Clipped to the span: what the recording holds of it.
            const qint64 end = std::min(spanMs_, e.startMs + e.durationMs);
            // The end is taken before the start moves. An event from -1000 ms lasting 4000 ms ends
            // at 3000, so it becomes 0 to 3000; one wholly outside the span gets a length of zero
            // or less and is left out.
            e.startMs = std::max<qint64>(0, e.startMs);
            e.durationMs = end - e.startMs;
            if (e.durationMs > 0) events_ << e;
        }
    }
    // network() stops at the first event that has not begun, so the order by start is required.
    // Being stable, the sort leaves events with equal starts in script order, and the later one
    // wins where both set the same value.
    std::stable_sort(
        events_.begin(), events_.end(),
        [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.startMs < b.startMs; });
}

QDateTime ScenarioRecording::pcTime(qint64 frame) const {
    return QDateTime::fromMSecsSinceEpoch(startUtcMs_ + frameMs(frame), zone_);
}

// Starts from the undisturbed network and lets the running events overwrite it. Each quantity has
// its own noise channel, so a new one needs an unused number or it will move in step with another.
// "steady" removes the noise and the daily load curve, but events still apply.
NetworkState ScenarioRecording::network(qint64 frame) const {
    const Scenario& s = scenario_;
    const qint64 t = frameMs(frame);
    const auto n = [&](int channel) { return s.steady ? 0.0 : noise(seed_, frame, channel); };
    NetworkState st;
    // The load follows the day, and the voltage sags a little under it.
    const double dayPhase =
        2 * std::numbers::pi *
        static_cast<double>((startUtcMs_ + start_.offsetFromUtc() * 1000LL + t) % kDayMs) /
        static_cast<double>(kDayMs);
    // The load is 0.8 at night, starts to rise when the phase passes 1.6 (about 06:07), peaks at
    // 1.1 around 12:07 and is back at 0.8 about 18:07. At the peak the voltage is 1 - 0.01 * 0.3 =
    // 0.997 of nominal.
    const double load = s.steady ? 1.0 : 0.8 + 0.3 * std::max(0.0, std::sin(dayPhase - 1.6));
    for (int k = 0; k < 3; ++k) {
        st.u[k] = s.nominal * (s.steady ? 1.0 : 1.0 - 0.01 * (load - 0.8)) + 0.6 * n(k);
        st.i[k] = kNominalCurrent[k] * load + 0.03 * n(3 + k);
        st.phi[k] = kNominalPhi + 1.5 * n(6 + k);
    }
    // Phase A is the reference for the angles, so it carries no noise.
    st.uAngle = {0.0, -120.0 + 0.1 * n(9), 120.0 + 0.1 * n(10)};
    st.frequency = 50.0 + 0.03 * n(11);
    bool interrupted = false;
    for (const ScenarioEvent& e : events_) {
        if (e.startMs > t) break;
        // An event covers its start but not its end. This goes on to the next one, since a later
        // event may still be running after an earlier one is over.
        if (t >= e.startMs + e.durationMs) continue;
        switch (e.kind) {
            case ScenarioEvent::Kind::Dip:
            case ScenarioEvent::Kind::Swell:
            case ScenarioEvent::Kind::Unbalance:
                for (int k = 0; k < 3; ++k)
                    if (e.phases & (1 << k))
                        st.u[k] = s.nominal * e.level / 100.0 + 0.2 * n(12 + k);
                break;
            case ScenarioEvent::Kind::Frequency:
                st.frequency = e.level + 0.005 * n(15);
                break;
            case ScenarioEvent::Kind::Interruption:
                // Applied after the loop, so that an interruption wins over a dip or swell that
                // starts during it. Frequency and angles keep their values.
                interrupted = true;
                break;
        }
    }
    if (interrupted) {
        st.u = {0.0, 0.0, 0.0};
        st.i = {0.0, 0.0, 0.0};
    }
    // A current transformer the wrong way round turns its current through half a turn.
    for (int k = 0; k < 3; ++k)
        if (s.reversedCt & (1 << k)) st.phi[k] += 180.0;
    // A reversed phase is left unwrapped, near 25 + 180 = 205 degrees.
    return st;
}

// The frame number decides the network values, the drift and the counter; `pcTime` decides only
// what the clock is set from.
SimReading ScenarioRecording::reading(qint64 frame, const QDateTime& pcTime) const {
    const qint64 t = frameMs(frame);
    // The instrument's clock reads the local time, off by as much as it has drifted since the
    // start.
    const qint64 driftMs = std::llround(scenario_.clockDriftSecondsPerDay * 1000.0 *
                                        static_cast<double>(t) / static_cast<double>(kDayMs));
    // The zone's offset is added and the result labelled UTC, so the digits are those of local
    // time and no later conversion shifts them: 10:00 at UTC+2 becomes 10:00 UTC.
    const QDateTime clock = QDateTime::fromMSecsSinceEpoch(
        pcTime.toMSecsSinceEpoch() + pcTime.offsetFromUtc() * 1000LL + driftMs, Qt::UTC);
    // The records counter started long before, and counts the minutes.
    return networkReading(network(frame), clock, scenario_.number, scenario_.wiringMark,
                          100'000 + t / 60'000);
}

QByteArray ScenarioRecording::frameText(qint64 frame, const QDateTime& pcTime) const {
    const SimReading r = reading(frame, pcTime);
    return isKkk(frame) ? kkkFrameText(r) : techFrameText(r);
}

}  // namespace orvek::sim
