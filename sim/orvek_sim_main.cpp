// orvek-sim: the simulated instrument on its own pseudo-terminal, for the viewer or any serial
// terminal. Runs until SIGINT or SIGTERM. With --capture it writes an offline wire capture
// instead and exits; with --scenario, a scripted recording (readings logs, a capture, its truth).

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "core/OptionTable.h"
#include "record/ReadingsRow.h"
#include "sim/SimOffline.h"
#include "sim/SimScenarioWriter.h"
#include "sim/SimSession.h"

using namespace orvek::sim;

namespace {

// orvek-sim's one table of options; --help lists them in this order.
orvek::OptionTable simOptions() {
    // Built from adapterModels() itself, so a model added there shows up in the help of --adapter
    // without a change here. Each entry starts with its own line break and pads the name to 7
    // characters, so the summaries line up for names up to that length.
    QString models;
    for (AdapterModel m : adapterModels())
        models += QStringLiteral("\n%1 %2").arg(adapterModelName(m).leftJustified(7),
                                                adapterModelSummary(m));
    orvek::OptionTable t(
        QStringLiteral("orvek-sim"),
        {QStringLiteral("[options]"),
         QStringLiteral("--capture FILE --frames N [--adapter MODEL] [--rate R] [--seed N]\n"
                        "[--noise P] [--truth FILE] [--replace]"),
         QStringLiteral("--scenario FILE|NAME --span D [--start TIME] [--log-readings DIR]\n"
                        "[--capture FILE] [--truth FILE] [--seed N] [--number N] [--replace]"),
         QStringLiteral("-h | --help")},
        QStringLiteral("The simulated instrument on a pseudo-terminal. Prints the terminal's path "
                       "and the viewer's\ncommand line, then runs until interrupted. With "
                       "--capture it opens no terminal: it writes a\nwire capture of N frames in "
                       "simulated time, with its output on from the start, and exits. With\n"
                       "--scenario it writes a scripted recording instead: what the instrument "
                       "would have\nmeasured over the span (one KkkFrame and one TechFrame a "
                       "second), as readings logs,\na capture with its clock, and the "
                       "scenario's truth as JSON."));
    // The table only holds names, help texts and value names. The ranges and formats these texts
    // promise are enforced in readValues() and readWriteMode(), and some defaults sit in Parsed,
    // so a changed limit has to be changed in both places.
    t.add({QStringLiteral("pin"),
           QStringLiteral("the PIN it answers with after \"c\",\"i\" (four digits, default "
                          "1234)"),
           QStringLiteral("NNNN")});
    t.add({QStringLiteral("rate"),
           QStringLiteral("KkkFrames and TechFrames per second, each (R > 0, default 1)"),
           QStringLiteral("R")});
    t.add({QStringLiteral("write"),
           QStringLiteral("whole: each frame in one write (default)\npaced: at 115200 baud, as "
                          "the --adapter model hands the bytes over\ntorn[:O1,O2,...]: each "
                          "message cut at these byte offsets (default 16,64,128)"),
           QStringLiteral("MODE")});
    t.add({QStringLiteral("adapter"),
           QStringLiteral("at 115200 baud, as this USB-serial adapter hands the bytes to the PC "
                          "(implies --write paced; --write paced alone is --adapter paced):") +
               models,
           QStringLiteral("MODEL")});
    t.add({QStringLiteral("noise"),
           QStringLiteral("garble a fraction P (0..1) of frames (default 0)"),
           QStringLiteral("P")});
    t.add({QStringLiteral("seed"),
           QStringLiteral("seed of the random variation (default: a fresh one each run)"),
           QStringLiteral("N")});
    t.add({QStringLiteral("log"),
           QStringLiteral("log every received byte, in hex with its time, on stderr")});
    t.add({QStringLiteral("number"),
           QStringLiteral("the instrument's number in its frames (1 to 16 letters and digits, "
                          "default 000123)"),
           QStringLiteral("N")});
    t.add({QStringLiteral("link"),
           QStringLiteral("keep a symbolic link PATH to the terminal, as udev keeps a by-id link"),
           QStringLiteral("PATH")});
    // The default named here is Parsed::awayMs, and its upper limit of one hour is checked in
    // readValues().
    t.add({QStringLiteral("away"),
           QStringLiteral("on SIGUSR1 the cable is pulled, every other time in the middle of a "
                          "frame, else once the viewer has read what came, and plugged back in MS "
                          "milliseconds later on a new terminal (default 1000)"),
           QStringLiteral("MS")});
    t.add({QStringLiteral("capture"),
           QStringLiteral("write an offline capture to FILE instead (needs --frames)"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("frames"),
           QStringLiteral("frames in the capture, KkkFrames and TechFrames together (N >= 1)"),
           QStringLiteral("N")});
    t.add({QStringLiteral("truth"),
           QStringLiteral("one JSON line per frame, what the frame meant, in orvek-decode's field "
                          "names and texts, and whether the noise garbled it: with --capture every "
                          "frame; live, each frame the viewer read whole, as it is read"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("scenario"),
           QStringLiteral("a scripted recording: a scenario file (its format in orvek-sim(1)) or "
                          "a built-in one (%1)")
               .arg(builtInScenarioNames().join(QStringLiteral(", "))),
           QStringLiteral("FILE|NAME")});
    t.add({QStringLiteral("span"),
           QStringLiteral("with --scenario: how long the recording lasts (7d, 24h, 90min, "
                          "1h30min; up to 1000d)"),
           QStringLiteral("D")});
    t.add({QStringLiteral("start"),
           QStringLiteral("with --scenario: the first reading's PC time, ISO 8601 "
                          "(2026-12-01T00:00), its offset (Z, +03:00) naming the zone the "
                          "readings carry; without one the PC's zone (default: today 00:00)"),
           QStringLiteral("TIME")});
    t.add({QStringLiteral("log-readings"),
           QStringLiteral("with --scenario: write readings logs into DIR, one a day, as the "
                          "viewer's readings log writes them"),
           QStringLiteral("DIR")});
    t.add({QStringLiteral("replace"),
           QStringLiteral("let --capture, --truth and --log-readings replace existing files")});
    t.addHelp(true);
    return t;
}

// At file scope because a signal handler gets no context argument. onSignal() writes to end 1, the
// notifier in main() reads from end 0, and both are -1 until main() has made the pair.
int signalPipe[2] = {-1, -1};

// One byte per signal: 'u' for SIGUSR1 (pull the cable), anything else ends the run.
void onSignal(int signal) {
    // A handler may interrupt the program anywhere, even inside malloc, so it makes one plain
    // write() and leaves all Qt work to the event loop that reads the byte.
    const char c = signal == SIGUSR1 ? 'u' : 'q';
    // The result is taken only to quiet the compiler's unused-result warning: a handler has no way
    // to report a failed write.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void err(const QString& text) {
    // The bytes are converted to the locale's encoding, since stdio knows nothing of QString.
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString stamp() {
    // Local wall-clock time without a date, so stamps start over at midnight and jump when the
    // PC's clock is set.
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Everything the command line asked for. readValues() and readWriteMode() fill it, then
// checkCombination() judges it as a whole. The ...Given flags tell an explicit value from a
// default: "--rate 1" equals the default rate and is still refused beside --scenario.
struct Parsed {
    SimOptions options;
    bool log = false;
    bool pinGiven = false;
    bool writeGiven = false;
    bool adapterGiven = false;
    QString capture;      // offline: the file to write
    QString scenario;     // a scripted recording: its file or built-in name
    // 0 means that --span was not given, because readValues() refuses a span of 0 or less.
    qint64 spanMs = 0;    // its span
    // Stays invalid when --start was not given; checkCombination() and writeScenarioRun() both
    // test it that way.
    QDateTime start;      // its first reading's PC time
    QString logReadings;  // its readings logs' folder
    bool numberGiven = false;
    bool rateGiven = false;
    bool noiseGiven = false;
    QString truth;  // what each frame meant, one JSON line each: every frame, or (live) each read
    QString link;   // live: a symbolic link that follows the terminal
    int awayMs = 1000;  // live: how long a pulled cable stays out
    // 0 means that --frames was not given, as a given value is at least 1.
    qint64 frames = 0;
    bool replace = false;
};

// Options that do not go together, once all are read.
QString checkCombination(const Parsed& p) {
    // A scenario run has its own rules and returns from this block, so the rules below it concern
    // only live runs and plain captures.
    if (!p.scenario.isEmpty()) {
        if (p.spanMs <= 0) return QStringLiteral("--scenario needs --span D");
        if (p.logReadings.isEmpty() && p.capture.isEmpty() && p.truth.isEmpty())
            return QStringLiteral(
                "--scenario needs --log-readings DIR, --capture FILE or "
                "--truth FILE");
        if (p.frames > 0) return QStringLiteral("--frames has no use with --scenario: --span says");
        // Options that only shape a live run or a plain capture would be silently ignored here, so
        // the first one given, in this list's order, is refused by name.
        for (const auto& [given, name] :
             {std::pair{p.adapterGiven, "--adapter"}, std::pair{p.writeGiven, "--write"},
              std::pair{p.rateGiven, "--rate"}, std::pair{p.noiseGiven, "--noise"},
              std::pair{p.pinGiven, "--pin"}, std::pair{p.log, "--log"},
              std::pair{!p.link.isEmpty(), "--link"}})
            if (given) return QStringLiteral("%1 has no use with --scenario").arg(name);
        // Both paths are made absolute and tidied before they are compared, so "run.cap" and
        // "./run.cap" count as the same file. The comparison works on the text of the paths
        // because the files need not exist yet, and a canonical path would be empty for a missing
        // one.
        if (!p.truth.isEmpty() && !p.capture.isEmpty() &&
            QDir::cleanPath(QFileInfo(p.truth).absoluteFilePath()) ==
                QDir::cleanPath(QFileInfo(p.capture).absoluteFilePath()))
            return QStringLiteral("--truth needs a file of its own, not the capture's");
        return {};
    }
    // From here on there is no scenario, so a leftover scenario option means the user forgot
    // --scenario or picked the wrong mode.
    if (p.spanMs > 0 || p.start.isValid() || !p.logReadings.isEmpty())
        return QStringLiteral("--span, --start and --log-readings go with --scenario");
    // readValues() sets the mode to Paced for --adapter and only then applies --write, so any
    // other mode found here came from an explicit --write. "--adapter" with "--write paced"
    // passes, with "--write torn" it does not.
    if (p.adapterGiven && p.writeGiven && p.options.write != WriteMode::Paced)
        return QStringLiteral("--adapter shapes paced writes; it does not go with --write %1")
            .arg(writeModeName(p.options.write));
    // Without --capture this is a live run, which ends by signal and not after a count of frames.
    if (p.capture.isEmpty()) {
        if (p.frames > 0) return QStringLiteral("--frames goes with --capture");
        if (p.replace) return QStringLiteral("--replace goes with --capture");
        return {};
    }
    if (p.frames <= 0) return QStringLiteral("--capture needs --frames N");
    if (!p.truth.isEmpty() && QDir::cleanPath(QFileInfo(p.truth).absoluteFilePath()) ==
                                  QDir::cleanPath(QFileInfo(p.capture).absoluteFilePath()))
        return QStringLiteral("--truth needs a file of its own, not the capture's");
    // The remaining checks refuse what needs a live terminal or a viewer at the other end, neither
    // of which a capture has.
    if (p.pinGiven) return QStringLiteral("--pin has no use with --capture: nothing asks for it");
    if (p.log) return QStringLiteral("--log has no use with --capture: nothing is received");
    if (!p.link.isEmpty()) return QStringLiteral("--link has no use with --capture: no terminal");
    // "--write paced" is let through because it agrees with what a capture does anyway.
    if (p.writeGiven && p.options.write != WriteMode::Paced)
        return QStringLiteral(
                   "--capture hands the bytes over through an adapter model; use "
                   "--adapter, not --write %1")
            .arg(writeModeName(p.options.write));
    return {};
}

// --write MODE[:O1,O2,...] into `p`: an error text, or an empty one.
QString readWriteMode(const QString& value, Parsed& p) {
    // The part before the first colon: "torn:16,64" gives "torn", and a value without a colon
    // gives the whole text.
    const QString mode = value.section(QLatin1Char(':'), 0, 0);
    const std::optional<WriteMode> m = writeModeByName(mode);
    if (!m) return QStringLiteral("--write wants whole, paced or torn, not '%1'").arg(value);
    p.options.write = *m;
    p.writeGiven = true;
    // No colon means no offsets, so the ones already in the options stay in force.
    if (!value.contains(QLatin1Char(':'))) return {};
    if (*m != WriteMode::Torn) return QStringLiteral("--write %1 takes no offsets").arg(mode);
    QList<int> offsets;
    // Everything after the first colon, split at commas: "torn:16,64" gives 16 and 64. Empty parts
    // are kept and fail the number test, so "torn:" and "torn:16,,64" are both refused.
    for (const QString& part : value.section(QLatin1Char(':'), 1).split(QLatin1Char(','))) {
        bool ok = false;
        const int o = part.toInt(&ok);
        // A cut at 0 would leave an empty first piece, so offsets start at 1.
        if (!ok || o <= 0)
            return QStringLiteral("--write torn wants offsets above 0, not '%1'").arg(part);
        offsets.append(o);
    }
    // Stored only after every offset has passed, in the order they were typed.
    p.options.tearOffsets = offsets;
    return {};
}

// The table's values into `p`, each judged on its own: an error text, or an empty one.
QString readValues(const orvek::OptionTable& t, Parsed& p) {
    // Puts the option's value into the caller's variable and tells whether the option was set. The
    // blocks below share one variable, so each must use its value before the next call overwrites
    // it.
    const auto given = [&t](const char* name, QString& value) {
        value = t.value(QString::fromLatin1(name));
        return t.isSet(QString::fromLatin1(name));
    };
    // Switches and paths are taken as they stand. For the paths and the scenario an empty text
    // counts as "not given" in checkCombination() and main().
    p.log = t.isSet(QStringLiteral("log"));
    p.scenario = t.value(QStringLiteral("scenario"));
    p.logReadings = t.value(QStringLiteral("log-readings"));
    p.replace = t.isSet(QStringLiteral("replace"));
    p.capture = t.value(QStringLiteral("capture"));
    p.truth = t.value(QStringLiteral("truth"));
    p.link = t.value(QStringLiteral("link"));
    QString value;
    // This has to come before --write is read. The other way round, the Paced set here would
    // overwrite an explicit mode, and checkCombination() could no longer see that the two options
    // clash.
    if (given("adapter", value)) {
        const std::optional<AdapterModel> m = adapterModelByName(value);
        if (!m) {
            QStringList names;
            for (AdapterModel a : adapterModels()) names << adapterModelName(a);
            return QStringLiteral("--adapter wants one of %1, not '%2'")
                .arg(names.join(QStringLiteral(", ")), value);
        }
        p.options.adapter = *m;
        p.options.write = WriteMode::Paced;
        p.adapterGiven = true;
    }
    if (given("span", value)) {
        const std::optional<qint64> ms = parseDuration(value);
        // A thousand days of logs are some 40 GB: a longer span is a slip of the keyboard.
        if (!ms || *ms <= 0 || *ms > 1000 * 86'400'000LL)
            return QStringLiteral(
                       "--span wants a duration such as 7d, 24h or 90min, up to 1000d, "
                       "not '%1'")
                .arg(value);
        // Kept in milliseconds in 64 bits: the longest span, 1000 days, is 86,400,000,000 ms and
        // would overflow an int.
        p.spanMs = *ms;
    }
    if (given("start", value)) {
        p.start = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (!p.start.isValid())
            return QStringLiteral(
                       "--start wants an ISO 8601 time such as 2026-12-01T00:00 or "
                       "2026-12-01T00:00+03:00, not '%1'")
                .arg(value);
    }
    if (given("number", value)) {
        // Recorded separately because a scenario can carry a number of its own, which only an
        // explicit --number may replace.
        p.numberGiven = true;
        bool plain = value.size() <= 16;
        // isLetterOrNumber() also accepts letters and digits of other scripts, so the test for
        // ASCII is needed beside it.
        for (QChar c : value) plain = plain && c.unicode() < 0x80 && c.isLetterOrNumber();
        if (!plain)
            return QStringLiteral("--number wants 1 to 16 letters and digits, not '%1'").arg(value);
        p.options.number = value;
    }
    bool ok = false;
    if (given("away", value)) {
        const int ms = value.toInt(&ok);
        // 0 is allowed: the cable is then plugged back in on the next turn of the event loop.
        if (!ok || ms < 0 || ms > 3'600'000)
            return QStringLiteral("--away wants milliseconds from 0 to 3600000, not '%1'")
                .arg(value);
        p.awayMs = ms;
    }
    if (given("frames", value)) {
        const qint64 n = value.toLongLong(&ok);
        if (!ok || n < 1)
            return QStringLiteral("--frames wants a whole number of 1 or more, not '%1'")
                .arg(value);
        p.frames = n;
    }
    if (given("pin", value)) {
        bool digitsOnly = value.size() == 4;
        // Compared with '0' to '9' rather than through QChar::isDigit(), which would also take the
        // digits of other scripts.
        for (QChar c : value)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digitsOnly) return QStringLiteral("--pin wants four digits, not '%1'").arg(value);
        p.options.pin = value;
        p.pinGiven = true;
    }
    if (given("rate", value)) {
        const double r = value.toDouble(&ok);  // QString::toDouble reads "." whatever the locale
        // Written as !(r > 0.0) and not as r <= 0.0 because "nan" parses as a number and compares
        // false with everything: this form refuses it. An infinite rate fails the upper limit.
        if (!ok || !(r > 0.0) || r > 1000.0)
            return QStringLiteral(
                       "--rate wants a number of frames per second above 0 (up to 1000), not "
                       "'%1'")
                .arg(value);
        p.options.rate = r;
        p.rateGiven = true;
    }
    if (given("write", value)) {
        // readWriteMode() writes into the same options as --adapter did above, so its mode is the
        // one that stands.
        if (const QString problem = readWriteMode(value, p); !problem.isEmpty()) return problem;
    }
    if (given("noise", value)) {
        const double n = value.toDouble(&ok);
        if (!ok || n < 0.0 || n > 1.0)
            return QStringLiteral("--noise wants a fraction from 0 to 1, not '%1'").arg(value);
        p.options.noise = n;
        p.noiseGiven = true;
    }
    if (given("seed", value)) {
        // toUInt() itself refuses a minus sign and anything above 4294967295, so no range test is
        // needed.
        const uint seed = value.toUInt(&ok);
        if (!ok)
            return QStringLiteral("--seed wants a whole number from 0 to 4294967295, not '%1'")
                .arg(value);
        // Left empty when --seed is not given, which lets writeScenarioRun() and main() each pick
        // their own fallback.
        p.options.seed = seed;
    }
    return {};
}

// The scenario's text: its file's, or a built-in one's.
std::optional<Scenario> loadScenario(const QString& given, QString* error) {
    // Looked up first but used only if no file of that name exists: a file called like a built-in
    // scenario takes precedence over it.
    QString text = builtInScenario(given);
    QString name = given;
    const QFileInfo info(given);
    if (info.isFile()) {
        QFile f(given);
        // A scenario is a few lines; anything far larger is no scenario.
        if (info.size() > (1 << 20) || !f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the scenario %1").arg(given);
            return std::nullopt;
        }
        text = QString::fromUtf8(f.readAll());
        // Drops the folder and the last suffix: "runs/week.v2.txt" gives "week.v2".
        name = info.completeBaseName();
    } else if (text.isEmpty()) {
        *error = QStringLiteral("no scenario file or built-in scenario '%1' (built-in: %2)")
                     .arg(given, builtInScenarioNames().join(QStringLiteral(", ")));
        return std::nullopt;
    }
    QString why;
    std::optional<Scenario> s = parseScenario(text, &why);
    if (!s) {
        *error = QStringLiteral("%1: %2").arg(given, why);
        return std::nullopt;
    }
    // A name set in the scenario's own text wins; the file's or built-in name only fills the gap.
    if (s->name.isEmpty()) s->name = name;
    return s;
}

// The scripted recording: no terminal, no event loop, simulated time.
int writeScenarioRun(const Parsed& p) {
    QString problem;
    std::optional<Scenario> scenario = loadScenario(p.scenario, &problem);
    if (!scenario) {
        err(QStringLiteral("orvek-sim: %1").arg(problem));
        // 2 stands for a scenario that cannot be used, 1 in the rest of this function for output
        // that cannot be written.
        return 2;
    }
    // Has to happen before the recording is built from the scenario two steps below.
    if (p.numberGiven) scenario->number = p.options.number;
    // Without --start the recording begins at the last local midnight, so the same command gives
    // other times on another day.
    const QDateTime start =
        p.start.isValid() ? p.start : QDateTime(QDate::currentDate(), QTime(0, 0));
    // main() draws a random seed only after it has branched off to this function, so without
    // --seed the value here is 1.
    const quint32 seed = p.options.seed.value_or(1);
    const ScenarioRecording recording(*scenario, start, p.spanMs, seed);
    ScenarioOutputs out;
    out.logFolder = p.logReadings;
    out.capture = p.capture;
    out.truth = p.truth;
    out.replace = p.replace;
    // The folder is not created here. It is checked before anything is written, so a mistyped one
    // ends the run without leaving a capture or truth file behind.
    if (!out.logFolder.isEmpty() && !QFileInfo(out.logFolder).isDir()) {
        err(QStringLiteral("orvek-sim: %1 is no folder").arg(out.logFolder));
        return 1;
    }
    QElapsedTimer took;
    took.start();
    ScenarioSummary summary;
    if (!writeScenario(recording, out, &summary, &problem)) {
        err(QStringLiteral("orvek-sim: %1").arg(problem));
        return 1;
    }
    // Names only the outputs that were asked for; checkCombination() has made sure there is at
    // least one.
    QStringList wrote;
    if (!out.logFolder.isEmpty())
        wrote << QStringLiteral("%1 readings log(s) in %2")
                     .arg(summary.logFiles.size())
                     .arg(out.logFolder);
    if (!out.capture.isEmpty()) wrote << QStringLiteral("the capture %1").arg(out.capture);
    if (!out.truth.isEmpty()) wrote << QStringLiteral("the truth %1").arg(out.truth);
    // The seed is printed so that a run can be repeated with --seed. The texts from qPrintable()
    // live only until the end of this statement, which is long enough for printf.
    std::printf("orvek-sim: scenario %s, %lld readings from %s: wrote %s in %s s (seed %u)\n",
                qPrintable(scenario->name), static_cast<long long>(summary.readings),
                qPrintable(orvek::isoPcTime(recording.pcTime(0))),
                qPrintable(wrote.join(QStringLiteral(", "))),
                qPrintable(fixedText(took.nsecsElapsed() / 1e9, 2)), seed);
    std::fflush(stdout);
    return 0;
}

// The offline capture: no terminal, no event loop, simulated time.
int writeCapture(const Parsed& p) {
    OfflineOptions o;
    o.frames = p.frames;
    o.adapter = p.options.adapter;
    o.rate = p.options.rate;
    // Dereferenced without a test: main() must have filled in the seed before it calls this
    // function.
    o.seed = *p.options.seed;
    o.noise = p.options.noise;
    // Said here in the tool's own words; the writer's texts are the window's.
    if (!p.replace && QFileInfo::exists(p.capture)) {
        err(QStringLiteral("orvek-sim: %1 already exists; --replace writes over it")
                .arg(p.capture));
        return 1;
    }
    OfflineSummary s;
    QString problem;
    // The rule about existing files is passed on as well, because the check above and the opening
    // of the file are separate steps and a file could appear in between.
    if (!writeOfflineCapture(p.capture, o,
                             p.replace ? orvek::CaptureWriter::Existing::Replace
                                       : orvek::CaptureWriter::Existing::Refuse,
                             &s, &problem, p.truth)) {
        err(QStringLiteral("orvek-sim: %1").arg(problem));
        return 1;
    }
    std::printf(
        "orvek-sim: wrote %s: %lld frames (%lld KkkFrames, %lld TechFrames) in %lld pieces over "
        "%s s (%s adapter, %s frame(s)/s each, noise %s, seed %u)\n",
        qPrintable(p.capture), static_cast<long long>(s.kkkFrames + s.techFrames),
        static_cast<long long>(s.kkkFrames), static_cast<long long>(s.techFrames),
        static_cast<long long>(s.pieces), qPrintable(fixedText(s.endNs / 1e9, 3)),
        qPrintable(adapterModelName(o.adapter)), qPrintable(fixedText(o.rate, 2)),
        qPrintable(fixedText(o.noise, 2)), o.seed);
    std::fflush(stdout);
    return 0;
}

// The cable between the instrument and the viewer's port: pulled on request once the viewer has
// read what came (so what it read and what it lost are known), plugged back in on a new
// terminal a while later, with the link, if any, moved to it as udev moves a by-id link.
class Cable : public QObject {
  public:
    // The session is held by reference and must outlive the cable, so main() declares it first.
    Cable(SimSession& session, QString link, int awayMs)
        : session_(session), link_(std::move(link)), awayMs_(awayMs) {
        // Readiness is polled every 10 ms from pull() until the pull happens; the timer stands
        // still the rest of the time.
        quiet_.setInterval(10);
        QObject::connect(&quiet_, &QTimer::timeout, this, [this] { pullWhenRead(); });
    }

    // Points the link at the terminal now; false, with why, when it cannot.
    bool follow(QString* problem) {
        // No --link was given, which is not an error: there is nothing to move.
        if (link_.isEmpty()) return true;
        // A link beside it, renamed over the old one: the path never leads nowhere halfway.
        const QString fresh = link_ + QStringLiteral(".new");
        // Clears away what an interrupted run may have left, since QFile::link() fails if the name
        // is taken.
        QFile::remove(fresh);
        // On Unix QFile::link() makes a symbolic link. The rename is the system's own, which
        // replaces an existing target in one step, whereas QFile::rename() refuses to overwrite
        // one.
        if (!QFile::link(session_.slavePath(), fresh) ||
            ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link_).constData()) !=
                0) {
            *problem = QStringLiteral("cannot make the link %1").arg(link_);
            return false;
        }
        return true;
    }
    void unlink() {
        if (!link_.isEmpty()) QFile::remove(link_);
    }
    void pull() {
        // A request is ignored while the cable is out or a pull is already waiting. Without the
        // second test, repeated signals would restart the clock below and keep putting off the
        // 3-second limit.
        if (!session_.pluggedIn() || quiet_.isActive()) return;
        waited_.start();
        quiet_.start();
    }

  private:
    void pullWhenRead() {
        // Every other pull comes in the middle of a frame, the rest once the viewer has read what
        // came. A viewer that does not read within a few seconds loses what waits, as on a real
        // pull.
        const bool ready = midFrame_ ? session_.midFrame() : session_.unreadBytes() == 0;
        // The limit is tested at each tick, so a forced pull comes at the first tick at or after
        // 3000 ms.
        if (!ready && waited_.elapsed() < 3000) return;
        // Stopped before the unplugging so that no further tick can pull the same cable twice, and
        // so that pull() accepts requests again after the return.
        quiet_.stop();
        // Flipped even when the pull was forced by the time limit, so the two kinds keep
        // alternating.
        midFrame_ = !midFrame_;
        session_.unplug();
        err(QStringLiteral("%1 cable pulled; %2 frame(s) cut so far")
                .arg(stamp())
                .arg(session_.framesCut()));
        // With this object as the timer's context, the call is dropped if the cable is destroyed
        // before the time is up.
        QTimer::singleShot(awayMs_, this, [this] {
            QString problem;
            // The order matters: follow() links to slavePath(), which names the new terminal only
            // once plugIn() has succeeded.
            if (!session_.plugIn(&problem) || !follow(&problem)) {
                err(QStringLiteral("orvek-sim: cannot plug back in: %1").arg(problem));
                // Makes exec() in main() return 1, so the session is still closed and the link
                // removed before the program ends.
                QCoreApplication::exit(1);
                return;
            }
            err(QStringLiteral("%1 plugged back in on %2").arg(stamp(), session_.slavePath()));
        });
    }

    SimSession& session_;
    QString link_;
    int awayMs_;
    QTimer quiet_;
    QElapsedTimer waited_;
    // Which kind the next pull is: true to wait for the middle of a frame, false to wait until all
    // is read.
    bool midFrame_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Set up first: a signal that comes while Qt is still loading ends the run as cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        err(QStringLiteral("orvek-sim: cannot set up signal handling"));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Lets system calls that a signal interrupts, such as reads and writes, resume by themselves
    // where the system allows it instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    QCoreApplication app(argc, argv);
    orvek::OptionTable table = simOptions();
    Parsed p;
    orvek::CommandLineAnswer answer;
    // The stages run in order and the first to produce an answer wins: the syntax, each value by
    // itself, a request for help, then the combination. "--help --frames 5" therefore prints the
    // help, though --frames alone would be refused, while "--help --frames x" reports the bad
    // value.
    if (!table.parse(app.arguments().mid(1))) {
        answer = table.bad(table.error());
    } else if (const QString problem = readValues(table, p); !problem.isEmpty()) {
        answer = table.bad(problem);
    } else if (answer = table.helpOrVersion(); !answer.exit) {
        if (const QString together = checkCombination(p); !together.isEmpty())
            answer = table.bad(together);
    }
    if (answer.exit) {
        std::fputs(answer.out.toLocal8Bit().constData(), stdout);
        std::fputs(answer.err.toLocal8Bit().constData(), stderr);
        return answer.exitStatus;
    }
    if (!p.scenario.isEmpty()) return writeScenarioRun(p);
    // From here on the seed is set, which writeCapture() and the start message below rely on. Both
    // print it, so that a randomly seeded run can be repeated.
    if (!p.options.seed) p.options.seed = QRandomGenerator::system()->generate();
    if (!p.capture.isEmpty()) return writeCapture(p);

    SimSession session(p.options);
    QFile truth(p.truth);
    // Opened before the terminal exists, so a path that cannot be written ends the run before a
    // viewer could connect.
    if (!p.truth.isEmpty()) {
        if (!truth.open(QIODevice::WriteOnly |
                        (p.replace ? QIODevice::Truncate : QIODevice::NewOnly))) {
            err(QStringLiteral("orvek-sim: cannot write %1 (%2)")
                    .arg(p.truth, truth.errorString()));
            return 1;
        }
        QObject::connect(&session, &SimSession::frameDelivered, &app,
                         [&truth](const QByteArray& line) {
                             truth.write(line + '\n');
                             // Flushed after each line, so that another program following the file
                             // sees a frame as soon as the viewer has read it.
                             truth.flush();
                         });
    }
    Cable cable(session, p.link, p.awayMs);

    // Brings the signals into the event loop, where pulling the cable and quitting may use Qt
    // freely.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&cable] {
        // Starts as 'q' so that a failed read, which leaves it untouched, ends the run.
        char c = 'q';
        // One byte for each call: if more wait, the notifier fires again, so two quick signals are
        // handled one after the other.
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        if (c == 'u')
            cable.pull();
        else
            QCoreApplication::quit();
    });

    // Connected before the session is opened, so that events during the opening are reported too.
    QObject::connect(&session.instrument(), &SimInstrument::event, &app,
                     [](const QString& text) { err(QStringLiteral("%1 %2").arg(stamp(), text)); });
    if (p.log) {
        QObject::connect(&session, &SimSession::received, &app, [](const QByteArray& bytes) {
            // Taken once for the whole batch, so bytes that arrived together carry the same time.
            const QString t = stamp();
            for (char c : bytes) {
                // A plain char may be signed; without the cast, bytes from 0x80 up would turn
                // negative and spoil both the range test and the hex text.
                const auto b = static_cast<uchar>(c);
                const QString shown =
                    b >= 0x20 && b < 0x7F ? QStringLiteral(" '%1'").arg(QLatin1Char(c)) : QString();
                // Two hex digits, then the character itself if it is printable ASCII: 0x63 is
                // shown as "63 'c'", a line feed only as "0a".
                err(QStringLiteral("%1 rx %2%3").arg(t).arg(b, 2, 16, QLatin1Char('0')).arg(shown));
            }
        });
    }

    QString problem;
    // Comes after the connections above and before slavePath() is asked for, as the terminal
    // exists only from here on.
    if (!session.open(&problem)) {
        err(QStringLiteral("orvek-sim: cannot create a pseudo-terminal: %1").arg(problem));
        return 1;
    }
    const QString path = session.slavePath();
    // The adapter is named only for paced writes, as the other modes do not go through a model.
    const QString writes = p.options.write == WriteMode::Paced
                               ? QStringLiteral("paced writes through the %1 adapter")
                                     .arg(adapterModelName(p.options.adapter))
                               : QStringLiteral("%1 writes").arg(writeModeName(p.options.write));
    std::printf("orvek-sim: instrument on %s (PIN %s, %s frame(s)/s each, %s, noise %s, seed %u)\n",
                qPrintable(path), qPrintable(p.options.pin),
                qPrintable(fixedText(p.options.rate, 2)), qPrintable(writes),
                qPrintable(fixedText(p.options.noise, 2)), *p.options.seed);
    // The link is preferred to the terminal's own path because it still leads to the instrument
    // after the cable has been plugged back in on a new terminal.
    std::printf("orvek --port COM1=%s\n", qPrintable(p.link.isEmpty() ? path : p.link));
    // stdout is buffered when it goes to a pipe or a file; without the flush, a script waiting for
    // the path would not see it until the run ends.
    std::fflush(stdout);
    if (!cable.follow(&problem)) {
        err(QStringLiteral("orvek-sim: %1").arg(problem));
        return 1;
    }

    // 0 after a signal that ends the run, 1 when the cable could not be plugged back in.
    const int rc = app.exec();
    session.close();
    // Removed on the way out, so that the link is not left pointing at a terminal that is gone.
    cable.unlink();
    err(QStringLiteral("orvek-sim: stopped"));
    return rc;
}
