/*
 * Turns a scripted recording into files: one readings log a local day, a wire capture and a JSON
 * truth, each made only when its path is given. Log rows go the long way round, from frame text
 * through the viewer's decoders to CSV, while the truth takes the printed values straight from the
 * readings, so the two can be compared. Work is split by local day and spread over threads, which
 * relies on a frame being computable from its index alone. The capture is written in one pass,
 * since its clock must move forward frame by frame. Output names are checked before the first file
 * is opened, and the first failure ends the run with its text.
 */
#include "sim/SimScenarioWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "capture/Capture.h"
#include "core/RowFile.h"
#include "decode/FrameDecoders.h"
#include "record/ReadingsRow.h"

namespace orvek::sim {
namespace {

constexpr qint64 kTenMinutesMs = 600'000;
// Rows go to the system in pieces of about this size, each of whole rows.
constexpr qsizetype kPieceBytes = 256 * 1024;
// The window reads a frame that came whole once the line has been quiet this long.
constexpr qint64 kQuietUs = 50'000;

// The count never exceeds the pieces of work and is at least 1, even for no work. With 0 asked on
// a 16-core machine and 5 days, the ideal 16 is held to 8, then to 5. A count asked for outright
// skips the limit of eight.
int threadsFor(int asked, qint64 work) {
    const int n = asked > 0 ? asked : std::clamp(QThread::idealThreadCount(), 1, 8);
    return static_cast<int>(std::clamp<qint64>(work, 1, n));
}

// Runs work(0) … work(n - 1) on `threads` threads.
void inParallel(qint64 n, int threads, const std::function<void(qint64)>& work) {
    // Threads draw the next index from this one counter, so each index is run once and a thread
    // that finishes a short day goes on to another.
    std::atomic<qint64> next{0};
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too, in the loop below; with one thread none is
    // created.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back([&] {
            for (qint64 i = next++; i < n; i = next++) work(i);
        });
    for (qint64 i = next++; i < n; i = next++) work(i);
    // The threads hold references to the counter and to the work, so they must end before this
    // returns. Callers also read the results right after it.
    for (std::thread& t : pool) t.join();
}

// The frames of each local day: [first, end).
struct Day {
    qint64 first = 0;
    qint64 end = 0;
};

// Splits the frames at local midnights into runs that meet end to end, so every frame falls in
// exactly one day. The first and last days may be partial; no frames give no days.
std::vector<Day> daysOf(const ScenarioRecording& r) {
    std::vector<Day> days;
    const QTimeZone zone = r.pcTime(0).timeZone();
    QDate date = r.pcTime(0).date();
    qint64 first = 0;
    while (first < r.frames()) {
        date = date.addDays(1);
        // Midnight is worked out in the zone and then compared as UTC, so a day on which the
        // clocks change gets its real length: 23 hours hold 165600 frames instead of 172800. A
        // midnight 1200 ms after the start gives (1200 + 499) / 500 = 3, the frame at 1500 ms.
        // Taking at least first + 1 keeps the loop moving.
        const qint64 midnightMs =
            QDateTime(date, QTime(0, 0), zone).toMSecsSinceEpoch() - r.start().toMSecsSinceEpoch();
        // Frames come every 500 ms from the start: the first at or after the midnight.
        const qint64 end = std::min(r.frames(), std::max(first + 1, (midnightMs + 499) / 500));
        days.push_back({first, end});
        first = end;
    }
    return days;
}

double textNumber(const QString& text) {
    return text.toDouble();  // "." whatever the locale; the printed value exactly
}

// One frame decoded by the viewer's decoders into its reading.
std::optional<Reading> decoded(const ScenarioRecording& r, qint64 frame, const QDateTime& pcTime,
                               DecodeOutput& out, QString* error) {
    const QByteArray text = r.frameText(frame, pcTime);
    decodeFrame(ScenarioRecording::isKkk(frame) ? orvek::FrameKind::Kkk : orvek::FrameKind::Tech,
                {QString::fromLatin1(text)}, DecodeInputs{}, out);
    if (!out.reading) {
        // The frames are written from the layouts the decoders read: never reached.
        *error = QStringLiteral("frame %1 did not decode: %2")
                     .arg(frame)
                     .arg(out.error ? out.error->text() : QStringLiteral("no reading"));
        return std::nullopt;
    }
    Reading reading = std::move(*out.reading);
    // The decoder is given only the frame's text and empty inputs, so the PC time is put in here.
    reading.pcTime = pcTime;
    return reading;
}

// The row file's own codes are told apart first; whatever is left is taken as a system error
// number and worded by the system.
QString fileProblem(const QString& path, int error) {
    const QString why = error == kFileGone ? QStringLiteral("the file or its folder was deleted")
                        : error == kNotRegularFile ? QStringLiteral("not a regular file")
                        : error == EEXIST
                            ? QStringLiteral("it exists already; --replace writes over it")
                            : QString::fromLocal8Bit(std::strerror(error));
    return QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why);
}

// Gives 0 on success, else a code for fileProblem.
int openFile(RowFile& file, const QString& path, bool replace, int permissions) {
    return replace ? file.replace(path, permissions) : file.create(path, permissions);
}

// One day's readings log.
QString writeDay(const ScenarioRecording& r, const Day& day, const QString& path, bool replace) {
    // Gives an empty string on success, else the error's text. Days share nothing but the
    // recording, which is only read, so each can run on its own thread.
    RowFile file;
    if (const int e = openFile(file, path, replace, kReadableByAll); e != 0)
        return fileProblem(path, e);
    QString error;
    DecodeOutput out;
    // The last TechFrame before the day, whose fields the day's first KkkFrame row repeats.
    std::optional<Reading> lastTech;
    // Steps back one frame if that is a TechFrame, else two: a day starting at frame 6 or at frame
    // 7 both give frame 5. At frame 0 or 1 the result is -1, so no earlier TechFrame exists and
    // the first KkkFrame row has none to repeat.
    const qint64 before = day.first - (ScenarioRecording::isKkk(day.first - 1) ? 2 : 1);
    if (before >= 0) {
        lastTech = decoded(r, before, r.pcTime(before), out, &error);
        if (!lastTech) return error;
    }
    QByteArray piece = csvRecord(readingsColumns());
    piece.reserve(kPieceBytes + 4096);
    for (qint64 f = day.first; f < day.end; ++f) {
        std::optional<Reading> reading = decoded(r, f, r.pcTime(f), out, &error);
        if (!reading) return error;
        piece += csvRecord(readingsRow(*reading, lastTech ? &*lastTech : nullptr));
        // Kept only after the row is made, because the move empties the reading and the row needs
        // the TechFrame before this one.
        if (reading->kind == orvek::FrameKind::Tech) lastTech = std::move(reading);
        // Tested after a whole row is added, so a piece never ends inside one. The second
        // condition writes what is left at the day's end, which may be less than a full piece.
        if (piece.size() >= kPieceBytes || f + 1 == day.end) {
            if (const int e = file.append(piece); e != 0) return fileProblem(path, e);
            piece.clear();
        }
    }
    return {};
}

bool writeCapture(const ScenarioRecording& r, const QString& path, bool replace, QString* error) {
    qint64 nowUs = 0;
    const QDateTime start = r.start();
    // The writer's clock is the variable above, read through a reference, so the capture carries
    // the recording's times and not the time it takes to write. It must be set before each call
    // that records something.
    CaptureWriter writer([&nowUs] { return nowUs; }, [start] { return start; });
    if (QFileInfo::exists(path) && !replace) {
        *error = fileProblem(path, EEXIST);
        return false;
    }
    if (!writer.open(
            path, replace ? CaptureWriter::Existing::Replace : CaptureWriter::Existing::Refuse)) {
        *error = writer.error();
        return false;
    }
    writer.portOpened(QStringLiteral("COM1"), QStringLiteral("orvek-sim ") + r.scenario().name);
    // A writer that closes itself on an error ends the loop early; the error is picked up after
    // the close.
    for (qint64 f = 0; f < r.frames() && writer.isOpen(); ++f) {
        // Milliseconds become microseconds: frame 3 arrives at 1500000 and is read at 1550000. The
        // next frame comes at 2000000, so the quiet time added never makes the clock run
        // backwards.
        nowUs = ScenarioRecording::frameMs(f) * 1000;
        const QByteArray text = r.frameText(f, r.pcTime(f));
        writer.received(text);
        nowUs += kQuietUs;
        writer.chunkRead(text.size());
    }
    writer.portClosed();
    writer.close();
    // Looked at after closing, so an error from the last writes or from the close itself counts as
    // well.
    if (!writer.error().isEmpty()) {
        *error = writer.error();
        return false;
    }
    return true;
}

// What the truth gathers over a run of frames, summed over the runs afterwards.
struct Tally {
    // Sums of squared volts for each phase; the root and the division wait until all days are
    // added, since means of partial intervals could not simply be averaged.
    std::vector<std::array<double, 3>> squares;  // per 10-minute interval
    std::vector<qint64> counts;
    // Volts, or Hz for a frequency event; infinite until a reading is covered.
    std::vector<double> extreme;  // per event
    std::vector<qint64> covered;
};

}  // namespace

// Each day fills its own tally and the tallies are added in day order. Because the split is by day
// and not by thread, the floating-point sums come out the same for any thread count.
QByteArray scenarioTruth(const ScenarioRecording& r, int threads) {
    const QList<ScenarioEvent>& events = r.events();
    const qint64 startMs = r.start().toMSecsSinceEpoch();
    // Intervals lie on the UTC clock, not on the recording's start. Ten minutes of frames from
    // 00:07 UTC end at 00:16:59.5 and so touch two intervals, 00:00 and 00:10, each partly filled.
    const qint64 firstTick = startMs / kTenMinutesMs;
    const qint64 ticks =
        r.frames() == 0 ? 0
                        : (startMs + ScenarioRecording::frameMs(r.frames() - 1)) / kTenMinutesMs -
                              firstTick + 1;
    // Whether the event's extreme is its lowest value: a dip's residual voltage, an
    // interruption's, a phase or a frequency below nominal; else its highest.
    const auto lowest = [&r](const ScenarioEvent& e) {
        switch (e.kind) {
            case ScenarioEvent::Kind::Dip:
            case ScenarioEvent::Kind::Interruption:
                return true;
            case ScenarioEvent::Kind::Swell:
                return false;
            case ScenarioEvent::Kind::Unbalance:
                // The level is a percentage here, so nominal is 100; for a frequency it is in Hz
                // and compared with 50. A level exactly at nominal counts as a highest value.
                return e.level < 100;
            case ScenarioEvent::Kind::Frequency:
                return e.level < 50;
        }
        return true;
    };
    // An empty tally, with infinities that any real reading replaces. It serves both the days and
    // the total, so their sizes agree.
    const auto fresh = [&] {
        Tally t;
        t.squares.assign(static_cast<std::size_t>(ticks), {0, 0, 0});
        t.counts.assign(static_cast<std::size_t>(ticks), 0);
        t.covered.assign(static_cast<std::size_t>(events.size()), 0);
        for (const ScenarioEvent& e : events)
            t.extreme.push_back(lowest(e) ? std::numeric_limits<double>::infinity()
                                          : -std::numeric_limits<double>::infinity());
        return t;
    };
    const std::vector<Day> days = daysOf(r);
    std::vector<Tally> tallies(days.size());
    // Every day writes only its own element of a vector sized beforehand, so no lock is needed.
    inParallel(static_cast<qint64>(days.size()),
               threadsFor(threads, static_cast<qint64>(days.size())), [&](qint64 d) {
                   Tally t = fresh();
                   for (qint64 f = days[d].first; f < days[d].end; ++f) {
                       // The values are read back from the printed text, so the truth carries the
                       // same rounding as the frames.
                       const SimReading s = r.reading(f);
                       const qint64 at = ScenarioRecording::frameMs(f);
                       const std::array<double, 3> u{textNumber(s.voltage[0]),
                                                     textNumber(s.voltage[1]),
                                                     textNumber(s.voltage[2])};
                       const auto tick =
                           static_cast<std::size_t>((startMs + at) / kTenMinutesMs - firstTick);
                       for (int k = 0; k < 3; ++k) t.squares[tick][k] += u[k] * u[k];
                       ++t.counts[tick];
                       for (qsizetype e = 0; e < events.size(); ++e) {
                           const ScenarioEvent& ev = events[e];
                           // The end is excluded: an event at 1000 ms lasting 500 ms covers the
                           // frame at 1000 but not the one at 1500.
                           if (at < ev.startMs || at >= ev.startMs + ev.durationMs) continue;
                           ++t.covered[e];
                           double& x = t.extreme[e];
                           // A frequency event is judged by the frequency alone and leaves the
                           // voltages out.
                           if (ev.kind == ScenarioEvent::Kind::Frequency) {
                               const double hz = textNumber(s.frequency);
                               x = lowest(ev) ? std::min(x, hz) : std::max(x, hz);
                               continue;
                           }
                           for (int k = 0; k < 3; ++k)
                               if (ev.phases & (1 << k))
                                   x = lowest(ev) ? std::min(x, u[k]) : std::max(x, u[k]);
                       }
                   }
                   tallies[d] = std::move(t);
               });
    Tally all = fresh();
    for (const Tally& t : tallies) {
        // An interval that spans a local midnight has readings in two days' tallies, so both parts
        // are added here.
        for (std::size_t i = 0; i < all.counts.size(); ++i) {
            all.counts[i] += t.counts[i];
            for (int k = 0; k < 3; ++k) all.squares[i][k] += t.squares[i][k];
        }
        for (qsizetype e = 0; e < events.size(); ++e) {
            all.covered[e] += t.covered[e];
            // A day without the event holds only the starting infinity.
            if (t.covered[e] == 0) continue;
            all.extreme[e] = lowest(events[e]) ? std::min(all.extreme[e], t.extreme[e])
                                               : std::max(all.extreme[e], t.extreme[e]);
        }
    }

    const auto timeAt = [&](qint64 fromStartMs) {
        return isoPcTime(
            QDateTime::fromMSecsSinceEpoch(startMs + fromStartMs, r.pcTime(0).timeZone()));
    };
    // An event that falls wholly between two frames covers no reading; its extreme is then null,
    // as JSON has no infinity.
    QJsonArray eventList;
    for (qsizetype e = 0; e < events.size(); ++e) {
        const ScenarioEvent& ev = events[e];
        eventList.append(
            QJsonObject{{"kind", scenarioEventName(ev.kind)},
                        {"phases", phaseLetters(ev.phases)},
                        {"start", timeAt(ev.startMs)},
                        {"duration_s", static_cast<double>(ev.durationMs) / 1000.0},
                        {"level", ev.level},
                        {"extreme", all.covered[e] > 0 ? QJsonValue(all.extreme[e]) : QJsonValue()},
                        {"readings", all.covered[e]},
                        {"line", ev.line}});
    }
    QJsonArray intervals;
    for (qint64 i = 0; i < ticks; ++i) {
        const qint64 tick = (firstTick + i) * kTenMinutesMs;
        const qint64 n = all.counts[static_cast<std::size_t>(i)];
        QJsonArray u;
        for (int k = 0; k < 3; ++k)
            u.append(n > 0 ? QJsonValue(std::sqrt(all.squares[static_cast<std::size_t>(i)][k] /
                                                  static_cast<double>(n)))
                           : QJsonValue());
        bool flagged = false;
        for (const ScenarioEvent& ev : events) {
            const bool event = ev.kind == ScenarioEvent::Kind::Dip ||
                               ev.kind == ScenarioEvent::Kind::Swell ||
                               ev.kind == ScenarioEvent::Kind::Interruption;
            const qint64 s = startMs + ev.startMs;
            // An event touches an interval when they overlap, ends excluded: a 4 s dip from
            // 00:09:58 flags both 00:00 and 00:10, while one ending exactly at 00:10 flags only
            // the first.
            if (event && ev.durationMs <= kTenMinutesMs && s < tick + kTenMinutesMs &&
                s + ev.durationMs > tick)
                flagged = true;
        }
        intervals.append(QJsonObject{
            {"start", isoPcTime(QDateTime::fromMSecsSinceEpoch(tick, QTimeZone::utc()))},
            {"readings", n},
            {"u", u},
            {"flagged", flagged}});
    }
    const Scenario& sc = r.scenario();
    const QJsonObject truth{{"scenario", sc.name},
                            {"start", timeAt(0)},
                            {"end", timeAt(r.spanMs())},
                            {"span_s", static_cast<double>(r.spanMs()) / 1000.0},
                            {"nominal_v", sc.nominal},
                            {"device", sc.number},
                            {"readings", r.frames()},
                            {"wiring", QString(sc.wiringMark)},
                            {"reversed_ct", phaseLetters(sc.reversedCt)},
                            {"clock_drift_s_per_day", sc.clockDriftSecondsPerDay},
                            {"events", eventList},
                            {"ten_minute", intervals}};
    return QJsonDocument(truth).toJson(QJsonDocument::Indented);
}

// Writes the logs, then the capture, then the truth, and stops at the first failure; files
// finished before it stay. The error pointer must be valid, the summary may be null and is filled
// only on success.
bool writeScenario(const ScenarioRecording& r, const ScenarioOutputs& o, ScenarioSummary* summary,
                   QString* error) {
    QString problem;
    const std::vector<Day> days = daysOf(r);
    QStringList logs;
    if (!o.logFolder.isEmpty()) {
        const QString number = deviceNumberForName(r.scenario().number);
        // Named by the day's first frame: the recording's start for the first log, the first frame
        // at or after midnight for later ones.
        for (const Day& d : days)
            logs << QDir(o.logFolder)
                        .filePath(QStringLiteral("orvek-%1-%2.csv")
                                      .arg(number, fileTimeStamp(r.pcTime(d.first))));
    }
    // Every name looked at first: a refusal leaves nothing half made.
    QStringList outputs = logs;
    if (!o.capture.isEmpty()) outputs << o.capture;
    if (!o.truth.isEmpty()) outputs << o.truth;
    for (const QString& path : outputs)
        if (!o.replace && QFileInfo::exists(path)) {
            *error = fileProblem(path, EEXIST);
            return false;
        }
    if (!logs.isEmpty()) {
        // One slot a day for its error. All days have ended before the slots are read, so the
        // earliest failing day is reported, whichever failed first.
        std::vector<QString> failed(days.size());
        inParallel(static_cast<qint64>(days.size()),
                   threadsFor(o.threads, static_cast<qint64>(days.size())), [&](qint64 d) {
                       failed[static_cast<std::size_t>(d)] =
                           writeDay(r, days[static_cast<std::size_t>(d)], logs[d], o.replace);
                   });
        for (const QString& f : failed)
            if (!f.isEmpty()) {
                *error = f;
                return false;
            }
    }
    if (!o.capture.isEmpty() && !writeCapture(r, o.capture, o.replace, &problem)) {
        *error = problem;
        return false;
    }
    if (!o.truth.isEmpty()) {
        RowFile file;
        // Opened before the truth is computed, so a path that cannot be written fails before every
        // frame is gone through again.
        if (const int e = openFile(file, o.truth, o.replace, kReadableByAll); e != 0) {
            *error = fileProblem(o.truth, e);
            return false;
        }
        if (const int e = file.append(scenarioTruth(r, o.threads)); e != 0) {
            *error = fileProblem(o.truth, e);
            return false;
        }
    }
    if (summary) {
        summary->readings = r.frames();
        summary->logFiles = logs;
    }
    return true;
}

}  // namespace orvek::sim
