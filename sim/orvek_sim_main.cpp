// orvek-sim: the simulated instrument on its own pseudo-terminal, for the viewer or any serial
// terminal. Runs until SIGINT or SIGTERM. With --capture it writes an offline wire capture
// instead and exits.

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

#include "sim/SimOffline.h"
#include "sim/SimSession.h"

using namespace orvek::sim;

namespace {

// The adapter lines are built from adapterModels() and put in place of the single %1 below. Any
// other percent sign followed by a digit in this text would be taken as a placeholder too.
QString helpText() {
    QString models;
    for (AdapterModel m : adapterModels())
        models += QStringLiteral("                    %1 %2\n")
                      .arg(adapterModelName(m).leftJustified(7), adapterModelSummary(m));
    return QStringLiteral(
               "Usage: orvek-sim [options]\n"
               "       orvek-sim --capture FILE --frames N [--adapter MODEL] [--rate R] [--seed "
               "N]\n"
               "                 [--noise P] [--truth FILE] [--replace]\n"
               "The simulated instrument on a pseudo-terminal. Prints the terminal's path and the "
               "viewer's\n"
               "command line, then runs until interrupted. With --capture it opens no terminal: it "
               "writes a\n"
               "wire capture of N frames in simulated time, with its output on from the start, and "
               "exits.\n"
               "\n"
               "  --pin NNNN        the PIN it answers with after \"c\",\"i\" (four digits, "
               "default "
               "1234)\n"
               "  --rate R          KkkFrames and TechFrames per second, each (R > 0, default 1)\n"
               "  --write MODE      whole: each frame in one write (default)\n"
               "                    paced: at 115200 baud, as the --adapter model hands the bytes "
               "over\n"
               "                    torn[:O1,O2,...]: each message cut at these byte offsets "
               "(default 16,64,128)\n"
               "  --adapter MODEL   at 115200 baud, as this USB-serial adapter hands the bytes to "
               "the PC\n"
               "                    (implies --write paced; --write paced alone is --adapter "
               "paced):\n"
               "%1"
               "  --noise P         garble a fraction P (0..1) of frames (default 0)\n"
               "  --seed N          seed of the random variation (default: a fresh one each run)\n"
               "  --log             log every received byte, in hex with its time, on stderr\n"
               "  --number N        the instrument's number in its frames (1 to 16 letters and "
               "digits,\n"
               "                    default 000123)\n"
               "  --link PATH       keep a symbolic link PATH to the terminal, as udev keeps a "
               "by-id link\n"
               "  --away MS         on SIGUSR1 the cable is pulled, every other time in the middle "
               "of a frame,\n"
               "                    else once the viewer has read what came, and plugged back "
               "in MS\n"
               "                    milliseconds later on a new terminal (default 1000)\n"

               "  --capture FILE    write an offline capture to FILE instead (needs --frames)\n"
               "  --frames N        frames in the capture, KkkFrames and TechFrames together (N >= "
               "1)\n"
               "  --truth FILE      one JSON line per frame, what the frame meant, in "
               "orvek-decode's field\n"
               "                    names and texts, and whether the noise garbled it: with "
               "--capture every\n"
               "                    frame; live, each frame the viewer read whole, as it is read\n"
               "  --replace         let --capture (and --truth) replace an existing FILE\n"
               "  --help            this text\n")
        .arg(models);
}

// The signal handler writes to [1] and the notifier in main() reads from [0]. It is global because
// a signal handler gets no pointer of its own to reach it by.
int signalPipe[2] = {-1, -1};

// One byte per signal: 'u' for SIGUSR1 (pull the cable), anything else ends the run.
void onSignal(int signal) {
    const char c = signal == SIGUSR1 ? 'u' : 'q';
    // write() may be called from a signal handler, while Qt calls and stdio may not, so the
    // handler does no more than this and leaves the work to the event loop. There is nothing
    // useful to do here if it fails.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Flushes after each line so that log lines appear as they happen. It allocates and uses stdio, so
// it must not be called from onSignal().
void err(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString stamp() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Returns 2 for bad arguments, which a script can tell from the 1 returned when a run fails.
int usageError(const QString& text) {
    err(QStringLiteral("orvek-sim: %1").arg(text));
    err(QStringLiteral("Try 'orvek-sim --help'."));
    return 2;
}

// What the command line asked for. An empty capture means a live run, and frames stays 0 unless
// --frames was given, since parse() refuses anything below 1. The Given flags tell an option that
// was typed from a default of the same value.
struct Parsed {
    SimOptions options;
    bool log = false;
    bool help = false;
    bool pinGiven = false;
    bool writeGiven = false;
    bool adapterGiven = false;
    QString capture;  // offline: the file to write
    QString truth;    // what each frame meant, one JSON line each: every frame, or (live) each read
    QString link;     // live: a symbolic link that follows the terminal
    int awayMs = 1000;  // live: how long a pulled cable stays out
    qint64 frames = 0;
    bool replace = false;
};

// Options that do not go together, once all are read.
QString checkCombination(const Parsed& p) {
    if (p.adapterGiven && p.writeGiven && p.options.write != WriteMode::Paced)
        return QStringLiteral("--adapter shapes paced writes; it does not go with --write %1")
            .arg(writeModeName(p.options.write));
    // Everything inside this branch concerns a live run; the checks after it can rely on a capture
    // file being named.
    if (p.capture.isEmpty()) {
        if (p.frames > 0) return QStringLiteral("--frames goes with --capture");
        if (p.replace) return QStringLiteral("--replace goes with --capture");
        return {};
    }
    if (p.frames <= 0) return QStringLiteral("--capture needs --frames N");
    // Both names are made absolute and cleaned before they are compared, so "out.cap" and
    // "./out.cap" count as the same file. Without this the two outputs would be written over each
    // other.
    if (!p.truth.isEmpty() && QDir::cleanPath(QFileInfo(p.truth).absoluteFilePath()) ==
                                  QDir::cleanPath(QFileInfo(p.capture).absoluteFilePath()))
        return QStringLiteral("--truth needs a file of its own, not the capture's");
    // These options act only on a live terminal, so they are refused with a reason instead of
    // being silently ignored.
    if (p.pinGiven) return QStringLiteral("--pin has no use with --capture: nothing asks for it");
    if (p.log) return QStringLiteral("--log has no use with --capture: nothing is received");
    if (!p.link.isEmpty()) return QStringLiteral("--link has no use with --capture: no terminal");
    if (p.writeGiven && p.options.write != WriteMode::Paced)
        return QStringLiteral(
                   "--capture hands the bytes over through an adapter model; use "
                   "--adapter, not --write %1")
            .arg(writeModeName(p.options.write));
    return {};
}

// Returns an error text, or an empty one when the arguments are good.
QString parse(const QStringList& args, Parsed& p) {
    // Starts at 1 because args[0] is the program's name. An option with a separate value moves k
    // on by one more, so that the value is not read as an option itself.
    for (int k = 1; k < args.size(); ++k) {
        QString name = args[k];
        QString value;
        bool hasValue = false;
        // Splits at the first equals sign only, so "--capture=a=b" names the file "a=b". Short
        // options such as -h are not split.
        if (const qsizetype eq = name.indexOf(QLatin1Char('='));
            name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        const bool takesValue =
            name == QLatin1String("--pin") || name == QLatin1String("--rate") ||
            name == QLatin1String("--write") || name == QLatin1String("--noise") ||
            name == QLatin1String("--seed") || name == QLatin1String("--adapter") ||
            name == QLatin1String("--capture") || name == QLatin1String("--frames") ||
            name == QLatin1String("--truth") || name == QLatin1String("--number") ||
            name == QLatin1String("--link") || name == QLatin1String("--away");
        if (takesValue && !hasValue) {
            if (k + 1 >= args.size()) return QStringLiteral("%1 needs a value").arg(name);
            // The next argument is taken as it stands, even with a leading dash: "--away -5"
            // reaches the range check below and gets its message, not one about an unknown option.
            value = args[++k];
        } else if (!takesValue && hasValue) {
            return QStringLiteral("%1 takes no value").arg(name);
        }

        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            p.help = true;
        } else if (name == QLatin1String("--log")) {
            p.log = true;
        } else if (name == QLatin1String("--replace")) {
            p.replace = true;
        } else if (name == QLatin1String("--adapter")) {
            const std::optional<AdapterModel> m = adapterModelByName(value);
            if (!m) {
                // The accepted names come from adapterModels(), as in the help text, so a new
                // model shows up in both without a change here.
                QStringList names;
                for (AdapterModel a : adapterModels()) names << adapterModelName(a);
                return QStringLiteral("--adapter wants one of %1, not '%2'")
                    .arg(names.join(QStringLiteral(", ")), value);
            }
            p.options.adapter = *m;
            p.options.write = WriteMode::Paced;
            p.adapterGiven = true;
        } else if (name == QLatin1String("--capture")) {
            if (value.isEmpty()) return QStringLiteral("--capture wants a file name");
            p.capture = value;
        } else if (name == QLatin1String("--truth")) {
            if (value.isEmpty()) return QStringLiteral("--truth wants a file name");
            p.truth = value;
        } else if (name == QLatin1String("--number")) {
            // The length test seeds the flag and each character can only clear it. The 0x80 limit
            // is needed because isLetterOrNumber() also accepts letters and digits of other
            // scripts.
            bool plain = !value.isEmpty() && value.size() <= 16;
            for (QChar c : value) plain = plain && c.unicode() < 0x80 && c.isLetterOrNumber();
            if (!plain)
                return QStringLiteral("--number wants 1 to 16 letters and digits, not '%1'")
                    .arg(value);
            p.options.number = value;
        } else if (name == QLatin1String("--link")) {
            if (value.isEmpty()) return QStringLiteral("--link wants a path");
            p.link = value;
        } else if (name == QLatin1String("--away")) {
            bool ok = false;
            const int ms = value.toInt(&ok);
            // 0 is allowed and plugs the cable back in on a later turn of the event loop; the
            // upper limit is one hour.
            if (!ok || ms < 0 || ms > 3'600'000)
                return QStringLiteral("--away wants milliseconds from 0 to 3600000, not '%1'")
                    .arg(value);
            p.awayMs = ms;
        } else if (name == QLatin1String("--frames")) {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // A fraction such as "1.5", or a number too large for 64 bits, clears ok and is
            // refused here along with 0 and negative numbers.
            if (!ok || n < 1)
                return QStringLiteral("--frames wants a whole number of 1 or more, not '%1'")
                    .arg(value);
            p.frames = n;
        } else if (name == QLatin1String("--pin")) {
            // Kept as text, not converted to a number, so leading zeros survive: "0042" stays four
            // characters. The comparison with '0' and '9' admits ASCII digits only.
            bool digitsOnly = value.size() == 4;
            for (QChar c : value)
                digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            if (!digitsOnly) return QStringLiteral("--pin wants four digits, not '%1'").arg(value);
            p.options.pin = value;
            p.pinGiven = true;
        } else if (name == QLatin1String("--rate")) {
            bool ok = false;
            const double r =
                value.toDouble(&ok);  // QString::toDouble reads "." whatever the locale
            // Written as !(r > 0.0) and not as r <= 0.0 so that a NaN, which compares false with
            // everything, is refused too. Infinity falls to the upper limit.
            if (!ok || !(r > 0.0) || r > 1000.0)
                return QStringLiteral(
                           "--rate wants a number of frames per second above 0 (up to 1000), not "
                           "'%1'")
                    .arg(value);
            p.options.rate = r;
        } else if (name == QLatin1String("--write")) {
            // Takes the part before the first colon, or the whole value when there is none:
            // "torn:16,64" gives "torn".
            const QString mode = value.section(QLatin1Char(':'), 0, 0);
            const std::optional<WriteMode> m = writeModeByName(mode);
            if (!m)
                return QStringLiteral("--write wants whole, paced or torn, not '%1'").arg(value);
            p.options.write = *m;
            p.writeGiven = true;
            // Without a colon the offsets already in p.options stay as they are, 16, 64 and 128 by
            // default.
            if (value.contains(QLatin1Char(':'))) {
                if (*m != WriteMode::Torn)
                    return QStringLiteral("--write %1 takes no offsets").arg(mode);
                QList<int> offsets;
                // split() returns at least one part, so "torn:" yields one empty string, which
                // toInt() refuses. An empty list of offsets therefore never gets through.
                for (const QString& part :
                     value.section(QLatin1Char(':'), 1).split(QLatin1Char(','))) {
                    bool ok = false;
                    const int o = part.toInt(&ok);
                    if (!ok || o <= 0)
                        return QStringLiteral("--write torn wants offsets above 0, not '%1'")
                            .arg(part);
                    // Order and repeats are kept here, since tornPieces() sorts the offsets and
                    // removes duplicates itself.
                    offsets.append(o);
                }
                p.options.tearOffsets = offsets;
            }
        } else if (name == QLatin1String("--noise")) {
            bool ok = false;
            const double n = value.toDouble(&ok);
            if (!ok || n < 0.0 || n > 1.0)
                return QStringLiteral("--noise wants a fraction from 0 to 1, not '%1'").arg(value);
            p.options.noise = n;
        } else if (name == QLatin1String("--seed")) {
            bool ok = false;
            const uint s = value.toUInt(&ok);
            // toUInt() clears ok for negative numbers and for anything above 32 bits, so no seed
            // is silently wrapped to another.
            if (!ok)
                return QStringLiteral("--seed wants a whole number from 0 to 4294967295, not '%1'")
                    .arg(value);
            p.options.seed = s;
        } else {
            return QStringLiteral("unknown option '%1'").arg(args[k]);
        }
    }
    // Must come after the loop: options may be given in any order, so whether --frames has its
    // --capture is known only at the end.
    return checkCombination(p);
}

// The offline capture: no terminal, no event loop, simulated time.
int writeCapture(const Parsed& p) {
    OfflineOptions o;
    o.frames = p.frames;
    o.adapter = p.options.adapter;
    o.rate = p.options.rate;
    // Needs a seed to be present; main() draws one before it calls this function when none was
    // given.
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
    if (!writeOfflineCapture(p.capture, o,
                             p.replace ? orvek::CaptureWriter::Existing::Replace
                                       : orvek::CaptureWriter::Existing::Refuse,
                             &s, &problem, p.truth)) {
        err(QStringLiteral("orvek-sim: %1").arg(problem));
        return 1;
    }
    // The pointers from qPrintable() point into temporaries that last only until this statement
    // ends, so they must not be stored and used later. The casts make the 64-bit counts match %lld
    // on every platform.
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
    // Keeps a reference to the session, which must outlive the cable; main() declares them in that
    // order. The timer is only set up here, to look every 10 ms once pull() starts it.
    Cable(SimSession& session, QString link, int awayMs)
        : session_(session), link_(std::move(link)), awayMs_(awayMs) {
        quiet_.setInterval(10);
        QObject::connect(&quiet_, &QTimer::timeout, this, [this] { pullWhenRead(); });
    }

    // Points the link at the terminal now; false, with why, when it cannot.
    bool follow(QString* problem) {
        // Having no link to keep counts as success, so callers need not ask whether --link was
        // given.
        if (link_.isEmpty()) return true;
        // A link beside it, renamed over the old one: the path never leads nowhere halfway.
        const QString fresh = link_ + QStringLiteral(".new");
        // Clears away a ".new" left from an earlier run, because QFile::link() fails when the name
        // is already taken.
        QFile::remove(fresh);
        // For a link /tmp/port this creates /tmp/port.new and renames it to /tmp/port. The
        // system's rename() is used because QFile::rename() refuses to replace an existing file.
        if (!QFile::link(session_.slavePath(), fresh) ||
            ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link_).constData()) !=
                0) {
            *problem = QStringLiteral("cannot make the link %1").arg(link_);
            return false;
        }
        return true;
    }
    void unlink() {
        // Removes the link itself, not the terminal it points to.
        if (!link_.isEmpty()) QFile::remove(link_);
    }
    void pull() {
        // A request is ignored while the cable is out or while an earlier pull still waits for its
        // moment. Signals that come in that time are not saved up for later.
        if (!session_.pluggedIn() || quiet_.isActive()) return;
        waited_.start();
        quiet_.start();
    }

  private:
    // Runs every 10 ms from quiet_ until the moment is right or 3 seconds have passed since
    // pull(). midFrame() can hold only while the writer still keeps the rest of a frame, as with
    // paced or torn writes; otherwise the time limit ends the wait.
    void pullWhenRead() {
        // Every other pull comes in the middle of a frame, the rest once the viewer has read what
        // came. A viewer that does not read within a few seconds loses what waits, as on a real
        // pull.
        const bool ready = midFrame_ ? session_.midFrame() : session_.unreadBytes() == 0;
        if (!ready && waited_.elapsed() < 3000) return;
        // Stopped before anything else, or the next tick would pull a cable that is already out.
        quiet_.stop();
        // Flips on every pull, also one forced by the time limit. As it starts false, the first,
        // third and fifth pulls wait for the viewer to read, and the second and fourth for a frame
        // half sent.
        midFrame_ = !midFrame_;
        // Must come before the message below, since unplug() is what adds a frame cut by this pull
        // to framesCut().
        session_.unplug();
        err(QStringLiteral("%1 cable pulled; %2 frame(s) cut so far")
                .arg(stamp())
                .arg(session_.framesCut()));
        // Giving this as the context drops the call if the cable is destroyed first. Until it runs
        // pluggedIn() is false, which keeps pull() from starting again.
        QTimer::singleShot(awayMs_, this, [this] {
            QString problem;
            // The order matters: plugIn() creates the new terminal, and only then does slavePath()
            // give follow() the right target. The link is not touched when plugIn() fails.
            if (!session_.plugIn(&problem) || !follow(&problem)) {
                err(QStringLiteral("orvek-sim: cannot plug back in: %1").arg(problem));
                // Leaves through the event loop, so main() still closes the session, removes the
                // link and returns this 1.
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
    // Whether the next pull is to come in the middle of a frame.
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
    // System calls that a signal interrupts are resumed instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A signal that arrives before the notifier below exists is not lost: its byte waits in the
    // socket until the event loop runs.
    sigaction(SIGUSR1, &sa, nullptr);
    QCoreApplication app(argc, argv);
    Parsed p;
    if (const QString problem = parse(app.arguments(), p); !problem.isEmpty())
        return usageError(problem);
    // Looked at only after the whole command line has parsed, so a bad option next to --help still
    // gets its error.
    if (p.help) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return 0;
    }
    // Drawn here and not left to SimSession, which would pick one without telling. This way the
    // printed seed is the one in use and can be given back with --seed, and the later dereferences
    // of the optional hold.
    if (!p.options.seed) p.options.seed = QRandomGenerator::system()->generate();
    if (!p.capture.isEmpty()) return writeCapture(p);

    SimSession session(p.options);
    QFile truth(p.truth);
    if (!p.truth.isEmpty()) {
        // Opened before the terminal is created, so a file that cannot be written ends the run
        // before a viewer could connect.
        if (!truth.open(QIODevice::WriteOnly |
                        (p.replace ? QIODevice::Truncate : QIODevice::NewOnly))) {
            err(QStringLiteral("orvek-sim: cannot write %1 (%2)")
                    .arg(p.truth, truth.errorString()));
            return 1;
        }
        // Connected before open(), so no delivered frame is missed. The lambda holds truth by
        // reference, so the file must stay alive for as long as the session can report frames.
        QObject::connect(&session, &SimSession::frameDelivered, &app,
                         [&truth](const QByteArray& line) {
                             truth.write(line + '\n');
                             // Flushed line by line, so another program can follow the file during
                             // the run and compare it with what the viewer decoded.
                             truth.flush();
                         });
    }
    Cable cable(session, p.link, p.awayMs);

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&cable] {
        // Preset to 'q' so that a failed read ends the run. One byte is taken each time; if more
        // signals wait, the notifier fires again.
        char c = 'q';
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        if (c == 'u')
            cable.pull();
        else
            QCoreApplication::quit();
    });

    // Connected before open() starts the instrument, so its first events are shown too.
    QObject::connect(&session.instrument(), &SimInstrument::event, &app,
                     [](const QString& text) { err(QStringLiteral("%1 %2").arg(stamp(), text)); });
    if (p.log) {
        QObject::connect(&session, &SimSession::received, &app, [](const QByteArray& bytes) {
            // Taken once for the whole chunk, so all bytes that arrived together carry the same
            // time.
            const QString t = stamp();
            for (char c : bytes) {
                // char may be signed, and a byte such as 0xC3 would then be negative, failing the
                // range test and printing wrongly in hex. The byte 0x63 is logged as "rx 63 'c'",
                // and 0x0d as "rx 0d" without a character.
                const auto b = static_cast<uchar>(c);
                const QString shown =
                    b >= 0x20 && b < 0x7F ? QStringLiteral(" '%1'").arg(QLatin1Char(c)) : QString();
                err(QStringLiteral("%1 rx %2%3").arg(t).arg(b, 2, 16, QLatin1Char('0')).arg(shown));
            }
        });
    }

    QString problem;
    if (!session.open(&problem)) {
        err(QStringLiteral("orvek-sim: cannot create a pseudo-terminal: %1").arg(problem));
        return 1;
    }
    const QString path = session.slavePath();
    const QString writes = p.options.write == WriteMode::Paced
                               ? QStringLiteral("paced writes through the %1 adapter")
                                     .arg(adapterModelName(p.options.adapter))
                               : QStringLiteral("%1 writes").arg(writeModeName(p.options.write));
    std::printf("orvek-sim: instrument on %s (PIN %s, %s frame(s)/s each, %s, noise %s, seed %u)\n",
                qPrintable(path), qPrintable(p.options.pin),
                qPrintable(fixedText(p.options.rate, 2)), qPrintable(writes),
                qPrintable(fixedText(p.options.noise, 2)), *p.options.seed);
    // With --link the command names the link and not the terminal, because the terminal's path can
    // change each time the cable is plugged back in while the link's stays the same.
    std::printf("orvek --port COM1=%s\n", qPrintable(p.link.isEmpty() ? path : p.link));
    // stdout is buffered in blocks when it goes to a pipe, so without this a script waiting for
    // the path would see nothing while the loop runs.
    std::fflush(stdout);
    // Possible only after open(), which creates the terminal the link is to point to.
    if (!cable.follow(&problem)) {
        err(QStringLiteral("orvek-sim: %1").arg(problem));
        return 1;
    }

    // Gives 0 after a signal ended the run through quit(), or 1 when the cable could not be
    // plugged back in.
    const int rc = app.exec();
    // close() first reports frames that were read since the last check, so it must run while the
    // truth file is still open.
    session.close();
    cable.unlink();
    err(QStringLiteral("orvek-sim: stopped"));
    return rc;
}
