#pragma once

// A scripted recording: a scenario of what the supply does (dips, swells, interruptions, an
// unbalanced phase, a frequency excursion, a reversed current transformer, an instrument's clock
// that drifts) over any span, as the instrument would have measured it, one KkkFrame and one
// TechFrame a second. Pure: the parser reads text, the model gives each frame's reading from its
// index alone (no state carried from one frame to the next), so a week is made in parallel and
// any frame can be made again on its own.
//
// A scenario file holds one statement a line; "#" starts a comment, blank lines are skipped:
//
//   name      TEXT                 what the truth calls it (default: the file's base name)
//   nominal   V                    phase-to-neutral nominal voltage (default 230)
//   number    DIGITS               the instrument's number (default 000123; --number overrides)
//   wiring    MARK                 the wiring mark the frames carry (default 4; 3: line-to-line)
//   steady                         no daily swing and no noise: every value at its nominal
//   reversed-ct PHASES             those phases' current transformers mounted the wrong way round
//   clock-drift RATE               the instrument's clock gains RATE a day ("2s/day", "-1.5s/day")
//   WHEN dip PHASES P% DURATION       the phases at P % of nominal (below 90 %)
//   WHEN swell PHASES P% DURATION     the phases at P % of nominal (above 110 %)
//   WHEN interruption DURATION        every phase at 0 V, no current
//   WHEN unbalance PHASES P% [DURATION]   the phases at P %, to the span's end if no duration
//   WHEN frequency HZ [DURATION]          the frequency at HZ, to the span's end if no duration
//   from TIME to TIME EVENT ...       the same as "at TIME EVENT ... DURATION"
//
// WHEN is "at TIME" or "daily at TIME" (every day of the span); TIME is "HH:MM" or "HH:MM:SS" on
// the first day, or "day N HH:MM[:SS]" on the N-th (day 1 is the start's date), in the
// recording's local time. PHASES are letters of ABC ("B", "AC"); DURATION is a number and its unit,
// or several ("500ms", "4s", "90s", "2min", "2h", "1d", "1h30min"). A later line that touches the
// same phase at the same time wins; an interruption wins over everything.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <array>
#include <optional>

#include "sim/SimFrames.h"

namespace orvek::sim {

// One scripted change of the supply.
struct ScenarioEvent {
    enum class Kind { Dip, Swell, Interruption, Unbalance, Frequency };
    Kind kind = Kind::Dip;
    int phases = 0;      // bit k: phase k (A = 0); every phase for an interruption
    double level = 0;    // % of nominal (dip, swell, unbalance), Hz (frequency)
    qint64 startMs = 0;  // from the recording's start
    qint64 durationMs = 0;
    int line = 0;  // where the scenario says it
};

struct Scenario {
    QString name;
    double nominal = 230.0;
    QString number = QStringLiteral("000123");
    QChar wiringMark = QLatin1Char('4');
    bool steady = false;
    int reversedCt = 0;  // bit k: phase k's current transformer reversed
    double clockDriftSecondsPerDay = 0;
    // The statements that place events, as written, placed on a recording's span by it.
    struct Placement {
        ScenarioEvent event;  // startMs unused: the event starts at `at` on `day`
        QTime at;             // the local time of day
        int day = 1;          // from 1, the start's date
        bool daily = false;   // on every day of the span
        bool toEnd = false;   // no duration: to the span's end
    };
    QList<Placement> placements;
};

// "KIND" as the truth names it: "dip", "swell", "interruption", "unbalance", "frequency".
QString scenarioEventName(ScenarioEvent::Kind kind);
// "ABC", "B": the phases of a bit set.
QString phaseLetters(int phases);

// A scenario's text read; a bad line gives nothing and *error says where and why ("line 3:
// unknown statement 'dipp'").
std::optional<Scenario> parseScenario(const QString& text, QString* error);
// "steady" (nothing happens) and "week" (each kind of event over a week, the start at midnight):
// the built-in scenarios' texts by name; empty for another name.
QString builtInScenario(const QString& name);
QStringList builtInScenarioNames();

// "7d", "90min", "1h30min", "500ms": milliseconds; nullopt when it is none.
std::optional<qint64> parseDuration(const QString& text);

// The recording a scenario makes: its frames, their times and readings.
class ScenarioRecording {
  public:
    // `start`: the first frame's PC time, in the zone the readings carry (a fixed offset, a
    // named zone, or the PC's local time); `spanMs`: how long it lasts; `seed` varies the noise.
    ScenarioRecording(Scenario scenario, const QDateTime& start, qint64 spanMs, quint32 seed);

    const Scenario& scenario() const { return scenario_; }
    const QDateTime& start() const { return start_; }
    qint64 spanMs() const { return spanMs_; }
    // Two a second: the KkkFrame on the second, the TechFrame half a second after.
    qint64 frames() const { return frames_; }
    static bool isKkk(qint64 frame) { return frame % 2 == 0; }
    // When the frame's first byte reaches the PC, ms from the start.
    static qint64 frameMs(qint64 frame) { return frame / 2 * 1000 + frame % 2 * 500; }
    // Its PC time in the recording's zone.
    QDateTime pcTime(qint64 frame) const;
    // The events of the span, each once, clipped to it, in time order.
    const QList<ScenarioEvent>& events() const { return events_; }
    // What the frame says; `pcTime` is pcTime(frame), for a caller that has it already.
    SimReading reading(qint64 frame) const { return reading(frame, pcTime(frame)); }
    SimReading reading(qint64 frame, const QDateTime& pcTime) const;
    // The frame as it goes on the line.
    QByteArray frameText(qint64 frame, const QDateTime& pcTime) const;
    // The network at the frame's time, before the instrument prints it.
    NetworkState network(qint64 frame) const;

  private:
    void placeEvents();

    Scenario scenario_;
    QDateTime start_;
    QTimeZone zone_;  // start_'s, for every frame's time
    qint64 startUtcMs_;
    qint64 spanMs_;
    qint64 frames_;
    quint32 seed_;
    QList<ScenarioEvent> events_;
};

}  // namespace orvek::sim
