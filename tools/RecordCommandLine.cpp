#include "tools/RecordCommandLine.h"

#include <QFileInfo>
#include <cstring>

#include "core/RowFile.h"

namespace orvek {
namespace {

RecordCommandLine bad(const QString& why) {
    RecordCommandLine c;
    c.exit = true;
    c.exitStatus = 2;
    c.err = QStringLiteral("orvek-record: %1\nTry 'orvek-record --help'.\n").arg(why);
    return c;
}

}  // namespace

QString recordUsageText() {
    return QStringLiteral(
               "Usage: orvek-record --port PATH [--log-readings DIR] [--json] [--capture FILE] "
               "[--quiet]\n"
               "                    [--mqtt URL [--mqtt-cafile FILE] [--mqtt-cert FILE --mqtt-key "
               "FILE]\n"
               "                     [--mqtt-password-file FILE] [--mqtt-queue N]]\n"
               "       orvek-record --help | --version\n"
               "Records the instrument on the serial device PATH without a window, as the viewer "
               "does:\n"
               "it answers the status line, decodes every frame and keeps the readings. It waits "
               "for\n"
               "the device when it is not there yet and whenever it goes away, and goes on when it "
               "is\n"
               "back. Runs until SIGTERM, SIGINT or SIGHUP.\n"
               "\n"
               "  --port PATH         the serial device: /dev/ttyUSB0, or better its link in\n"
               "                      /dev/serial/by-id, which names the adapter whatever node it "
               "gets\n"
               "  --log-readings DIR  keep each connection's readings in a CSV file in the folder "
               "DIR;\n"
               "                      without it, one JSON line per decoded frame or status line "
               "on\n"
               "                      standard output, as orvek-decode prints them\n"
               "  --json              the JSON lines on standard output also with --log-readings\n"
               "  --capture FILE      write everything that crosses the port to the new FILE (a "
               "wire\n"
               "                      capture); an existing FILE is never replaced\n"
               "  --quiet             say on standard error only what went wrong\n") +
           mqttUsageText() +
           QStringLiteral(
               "  --help              show this help and exit\n"
               "  --version           show the version and exit\n");
}

RecordCommandLine parseRecordCommandLine(const QStringList& args) {
    RecordCommandLine c;
    bool help = false;
    bool version = false;
    bool jsonAsked = false;
    MqttOptions mqtt;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString mqttError;
        if (takeMqttOption(args, i, mqtt, mqttError)) {
            if (!mqttError.isEmpty()) return bad(mqttError);
            continue;
        }
        const bool takesValue = a == QLatin1String("--port") ||
                                a == QLatin1String("--log-readings") ||
                                a == QLatin1String("--capture");
        if (takesValue && (i + 1 == args.size() || args[i + 1].isEmpty()))
            return bad(QStringLiteral("%1 needs %2")
                           .arg(a, a == QLatin1String("--log-readings") ? QStringLiteral("a folder")
                                   : a == QLatin1String("--port")       ? QStringLiteral("a path")
                                                                  : QStringLiteral("a file name")));
        if (a == QLatin1String("--help")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (a == QLatin1String("--quiet")) {
            c.quiet = true;
        } else if (a == QLatin1String("--json")) {
            jsonAsked = true;
        } else if (a == QLatin1String("--port")) {
            c.port = args[++i];
        } else if (a == QLatin1String("--capture")) {
            c.capture = args[++i];
        } else if (a == QLatin1String("--log-readings")) {
            // Checked before the port opens, so a mistyped folder never leaves a recorder that
            // decodes and keeps nothing.
            const QString folder = QFileInfo(args[++i]).absoluteFilePath();
            if (const int error = checkFolder(folder); error != 0)
                return bad(QStringLiteral("--log-readings cannot write to '%1': %2")
                               .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
            c.logFolder = folder;
        } else {
            return bad(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    if (help) {
        c.exit = true;
        c.out = recordUsageText();
        return c;
    }
    if (version) {
        c.exit = true;
        c.out = QStringLiteral("orvek-record 6.3\n");
        return c;
    }
    if (c.port.isEmpty()) return bad(QStringLiteral("--port PATH is needed"));
    QString mqttError;
    if (!mqttFromCommandLine(mqtt, c.mqtt, mqttError)) return bad(mqttError);
    c.json = c.logFolder.isEmpty() || jsonAsked;
    return c;
}

}  // namespace orvek
