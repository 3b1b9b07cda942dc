#include "tools/RecordCommandLine.h"

#include <QDir>

namespace orvek {
namespace {

// orvek-record's one table of options; --help lists them in this order.
OptionTable recordOptions() {
    OptionTable t(
        QStringLiteral("orvek-record"),
        {QStringLiteral("--port PATH [--log-readings DIR] [--json] [--capture FILE] [--quiet]\n"
                        "[--mqtt URL [--mqtt-cafile FILE] [--mqtt-cert FILE --mqtt-key FILE]\n"
                        " [--mqtt-password-file FILE] [--mqtt-queue N]\n"
                        " [--mqtt-discovery [--mqtt-discovery-prefix PREFIX]] [--state-dir DIR]]"),
         QStringLiteral(
             "--mqtt URL [...] --mqtt-forget-discovery [--mqtt-discovery-prefix PREFIX]"),
         QStringLiteral("--help | --version")},
        QStringLiteral("Records the instrument on the serial device PATH without a window, as the "
                       "viewer does:\nit answers the status line, decodes every frame and keeps "
                       "the readings. It waits for\nthe device when it is not there yet and "
                       "whenever it goes away, and goes on when it is\nback. Runs until SIGTERM, "
                       "SIGINT or SIGHUP."));
    t.add({QStringLiteral("port"),
           QStringLiteral("the serial device: /dev/ttyUSB0, or better its link in "
                          "/dev/serial/by-id, which names the adapter whatever node it gets; a "
                          "PATH that starts with neither / nor ./ nor ../ is under /dev "
                          "(ttyUSB0, serial/by-id/usb-...), a leading dev/ being /dev itself, "
                          "as the service's instance (%I) names it"),
           QStringLiteral("PATH")});
    t.add({QStringLiteral("log-readings"),
           QStringLiteral("keep each connection's readings in a CSV file in the folder DIR; "
                          "without it, one JSON line per decoded frame or status line on "
                          "standard output, as orvek-decode prints them"),
           QStringLiteral("DIR")});
    t.add({QStringLiteral("json"),
           QStringLiteral("the JSON lines on standard output also with --log-readings")});
    t.add({QStringLiteral("capture"),
           QStringLiteral("write everything that crosses the port to the new FILE (a wire "
                          "capture); an existing FILE is never replaced"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("quiet"), QStringLiteral("say on standard error only what went wrong")});
    addMqttOptions(t);
    t.add({QStringLiteral("mqtt-forget-discovery"),
           QStringLiteral("remove from the broker the discovery configs --mqtt-discovery left "
                          "there for the URL's prefix (empty retained messages), so that the hub "
                          "forgets those instruments; then end, recording nothing")});
    t.add({QStringLiteral("state-dir"),
           QStringLiteral("keep the energy totals published with --mqtt in the folder DIR "
                          "(default: the service's state folder, $STATE_DIRECTORY, else the "
                          "--log-readings folder; without either they start from zero at each "
                          "start)"),
           QStringLiteral("DIR")});
    t.addHelp();
    t.addVersion();
    return t;
}

}  // namespace

QString recordUsageText() {
    return recordOptions().helpText();
}

QString serviceInstanceDevice(const QString& name) {
    const QString dev = QStringLiteral("/dev");
    const QString path =
        QDir::cleanPath(name.startsWith(QLatin1String("dev/")) ? u'/' + name : dev + u'/' + name);
    // "..": an instance is outside input like any other, and names a device or nothing.
    return path.startsWith(dev + u'/') ? path : QString();
}

QString stateFolder(const QString& given, const QString& stateDirectory, const QString& logFolder) {
    if (!given.isEmpty()) return given;
    // systemd separates several StateDirectory= folders with ':'.
    const QString service = stateDirectory.section(u':', 0, 0);
    if (!service.isEmpty()) return service;
    return logFolder;
}

QString portDevice(const QString& given) {
    if (given.startsWith(u'/') || given.startsWith(QLatin1String("./")) ||
        given.startsWith(QLatin1String("../")))
        return given;
    return serviceInstanceDevice(given);
}

RecordCommandLine parseRecordCommandLine(const QStringList& args) {
    OptionTable t = recordOptions();
    const auto bad = [&t](const QString& why) { return answerOnly<RecordCommandLine>(t.bad(why)); };
    if (!t.parse(args)) return bad(t.error());

    RecordCommandLine c;
    c.capture = t.value(QStringLiteral("capture"));
    c.quiet = t.isSet(QStringLiteral("quiet"));
    if (t.isSet(QStringLiteral("port"))) {
        const QString given = t.value(QStringLiteral("port"));
        c.port = portDevice(given);
        if (c.port.isEmpty())
            return bad(QStringLiteral("--port '%1' names no device under /dev").arg(given));
    }
    QString error;
    if (!t.writableFolder(QStringLiteral("log-readings"), c.logFolder, error)) return bad(error);
    QString stateDir;
    if (!t.writableFolder(QStringLiteral("state-dir"), stateDir, error)) return bad(error);
    MqttOptions mqtt;
    if (!mqttOptionsFrom(t, mqtt, error)) return bad(error);
    c.forgetDiscovery = t.isSet(QStringLiteral("mqtt-forget-discovery"));

    if (const CommandLineAnswer a = t.helpOrVersion(); a.exit)
        return answerOnly<RecordCommandLine>(a);

    if (c.forgetDiscovery) {
        // It talks to the broker only: what would record has no place beside it.
        for (const char* alone : {"port", "log-readings", "json", "capture", "state-dir",
                                  "mqtt-discovery", "mqtt-queue"}) {
            if (t.isSet(QLatin1String(alone))) {
                return bad(QStringLiteral("--mqtt-forget-discovery records nothing: leave out --%1")
                               .arg(QLatin1String(alone)));
            }
        }
        if (mqtt.url.isEmpty())
            return bad(QStringLiteral("--mqtt-forget-discovery needs --mqtt URL"));
        // The prefix it forgets under is discovery's.
        mqtt.discovery = true;
        if (!mqttFromCommandLine(mqtt, c.mqtt, error)) return bad(error);
        return c;
    }
    if (c.port.isEmpty()) return bad(QStringLiteral("--port PATH is needed"));
    if (!mqttFromCommandLine(mqtt, c.mqtt, error)) return bad(error);
    if (!stateDir.isEmpty() && !c.mqtt) {
        return bad(QStringLiteral("--state-dir keeps the energy totals --mqtt URL publishes"));
    }
    c.stateFolder = stateFolder(stateDir, qEnvironmentVariable("STATE_DIRECTORY"), c.logFolder);
    c.json = c.logFolder.isEmpty() || t.isSet(QStringLiteral("json"));
    return c;
}

}  // namespace orvek
