// orvek-record: the instrument recorded without a window, until SIGTERM, SIGINT or SIGHUP.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "record/MqttForget.h"
#include "tools/HeadlessRecorder.h"
#include "tools/RecordCommandLine.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

// Under systemd, standard error goes to the journal, which reads a "<N>" in front of a line as
// its priority; anywhere else that prefix would only be noise.
bool stderrIsTheJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");  // "device:inode" of the journal's socket
    struct stat st {};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &st) != 0) return false;
    return stream ==
           QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit then fails a write, and the log stops with its message, instead of the
    // signal ending the recorder. A reader of the JSON lines that goes away ends only them.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    QStringList given;
    for (int i = 1; i < argc; ++i) given.append(QString::fromLocal8Bit(argv[i]));
    const orvek::RecordCommandLine args = orvek::parseRecordCommandLine(given);
    if (args.exit) {
        print(stdout, args.out);
        print(stderr, args.err);
        return args.exitStatus;
    }
    if (args.forgetDiscovery) {
        // The broker only: no port, no event loop.
        QString error;
        const std::optional<int> removed =
            orvek::forgetDiscovery(*args.mqtt, std::chrono::seconds(20), error);
        if (!removed) {
            print(stderr, QStringLiteral("orvek-record: %1\n").arg(error));
            return 1;
        }
        if (!args.quiet) {
            print(stderr, QStringLiteral("removed %1 discovery configs of %2 under %3/\n")
                              .arg(*removed)
                              .arg(args.mqtt->describe(), args.mqtt->discoveryPrefix));
        }
        return 0;
    }

    // Without TZ, the C library looks at /etc/localtime again for every local time (two a frame:
    // its PcTime and the offset written with it). Pointing TZ at that file once reads it once;
    // a zone the system is moved to later counts from the next start, as for any service.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    if (::pipe(signalPipe) != 0) {
        print(stderr, QStringLiteral("orvek-record: no pipe for signals\n"));
        return 1;
    }
    QSocketNotifier signalled(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A hang-up (the terminal it ran in closed, an ssh session that dropped) stops it as cleanly as
    // SIGTERM: the instrument told "n", the files closed whole.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);

    const bool journal = stderrIsTheJournal();
    bool stdoutOpen = true;
    orvek::HeadlessRecorder::Output output;
    // The journal's priorities: 4 (warning) for what went wrong, 6 (info) for the rest.
    output.err = [journal](const QString& line, bool warning) {
        const QString priority = warning ? QStringLiteral("<4>") : QStringLiteral("<6>");
        print(stderr, (journal ? priority : QString()) + line + QLatin1Char('\n'));
    };
    output.out = [&stdoutOpen, &output](const QByteArray& line) {
        if (!stdoutOpen) return;
        if (std::fwrite(line.constData(), 1, size_t(line.size()), stdout) != size_t(line.size()) ||
            std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
            stdoutOpen = false;
            output.err(QStringLiteral("standard output is closed: no more JSON lines; "
                                      "recording goes on"),
                       true);
        }
    };
    orvek::HeadlessRecorder recorder(args, output);
    if (const int status = recorder.start(); status != 0) return status;
    app.exec();
    recorder.stop();
    return 0;
}
