#include "app/CommandLine.h"

#include <cstddef>

#include "serial/PortMap.h"

namespace orvek {

namespace {

constexpr double kMinSpeed = 0.01;
constexpr double kMaxSpeed = 100.0;

// The window's one table of options; --help lists them in this order.
OptionTable windowOptions() {
    OptionTable t(
        QStringLiteral("orvek"),
        {QStringLiteral("[--port COMn=PATH]... [--demo] [--log-readings DIR] [--capture FILE]\n"
                        "[--replay FILE [--speed X]] [--reconnect]\n"
                        "[--mqtt URL [--mqtt-cafile FILE] [--mqtt-cert FILE --mqtt-key FILE]\n"
                        " [--mqtt-password-file FILE] [--mqtt-queue N]\n"
                        " [--mqtt-discovery [--mqtt-discovery-prefix PREFIX]]]"),
         QStringLiteral("--review FILE|DIR... [other options]"),
         QStringLiteral("--help | --version")},
        QStringLiteral("The viewer for Velorn three-phase measuring instruments on a serial port. "
                       "Qt's own options\n(-platform, -display, -style, ...) are taken before "
                       "these."));
    t.add({QStringLiteral("port"),
           QStringLiteral("use the serial device PATH as COMn (n from 1 to 26); may be repeated"),
           QStringLiteral("COMn=PATH")});
    t.add({QStringLiteral("demo"),
           QStringLiteral("start the simulated instrument and list it as the last port")});
    t.add({QStringLiteral("log-readings"),
           QStringLiteral("keep each connection's readings in a CSV file in the folder DIR"),
           QStringLiteral("DIR")});
    t.add({QStringLiteral("capture"),
           QStringLiteral("write everything that crosses the port to the new FILE (a wire "
                          "capture); an existing FILE is never replaced"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("replay"),
           QStringLiteral("list the wire capture FILE as the last port; connecting plays what "
                          "it received at its recorded times"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("speed"),
           QStringLiteral("play the capture X times faster (X from 0.01 to 100, default 1)"),
           QStringLiteral("X")});
    t.add({QStringLiteral("reconnect"),
           QStringLiteral("when the device goes away, wait for it and connect again once it is "
                          "back, without a box (also in the Данные page's menu)")});
    addMqttOptions(t);
    t.add(
        {QStringLiteral("review"),
         QStringLiteral("open the readings logs and wire captures named after the options (files, "
                        "or folders of them) in the trends window; the main window stays closed "
                        "unless another of its options is given")});
    t.addArguments(QStringLiteral("FILE|DIR"),
                   QStringLiteral("with --review: a readings log, a wire capture, or a folder of "
                                  "them"),
                   QStringLiteral("[FILE|DIR...]"));
    t.addHelp();
    t.addVersion();
    return t;
}

// How Qt reads one of its options.
enum class Takes {
    Flag,        // -reverse
    Value,       // -style NAME: left alone when it is the last argument
    ValueOrEnd,  // -platform NAME: taken even when it is the last argument
};

struct QtOption {
    const char* name;  // without the leading "-"
    Takes takes;
    bool joined = false;  // also -name=VALUE
};

// Qt 6's options, pass by pass in the order QApplication makes them: the platform's, the X11
// plugin's, then QCoreApplication's, QGuiApplication's and QApplication's. Each pass looks at
// what the pass before it left.
const QtOption kPlatformPass[] = {
    {"platformpluginpath", Takes::ValueOrEnd},
    {"platform", Takes::ValueOrEnd},
    {"platformtheme", Takes::ValueOrEnd},
    {"qwindowgeometry", Takes::ValueOrEnd},
    {"geometry", Takes::ValueOrEnd},
    {"qwindowtitle", Takes::ValueOrEnd},
    {"title", Takes::ValueOrEnd},
    {"qwindowicon", Takes::ValueOrEnd},
    {"icon", Takes::ValueOrEnd},
};
const QtOption kX11Pass[] = {
    {"display", Takes::Value}, {"name", Takes::Value},  {"visual", Takes::Value},
    {"nograb", Takes::Flag},   {"dograb", Takes::Flag},
};
const QtOption kCorePass[] = {{"qmljsdebugger", Takes::Value, true}};
const QtOption kGuiPass[] = {
    {"plugin", Takes::ValueOrEnd}, {"reverse", Takes::Flag},      {"session", Takes::Value},
    {"testability", Takes::Flag},  {"style", Takes::Value, true},
};
const QtOption kWidgetsPass[] = {
    {"qdevel", Takes::Flag},
    {"qdebug", Takes::Flag},
    {"stylesheet", Takes::Value, true},
    {"widgetcount", Takes::Flag},
};

template <std::size_t N>
QStringList takeOut(const QStringList& args, const QtOption (&options)[N]) {
    QStringList left;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Qt reads "--name" as "-name"; anything not starting with "-" is never its.
        const QStringView name = QStringView(a).mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const QtOption* match = nullptr;
        bool joined = false;  // -style=NAME
        if (a.startsWith(QLatin1Char('-'))) {
            for (const QtOption& o : options) {
                const QLatin1String n(o.name);
                if (name == n) {
                    match = &o;
                } else if (o.joined && name.startsWith(n) && name.size() > n.size() &&
                           name[n.size()] == u'=') {
                    match = &o;
                    joined = true;
                }
                if (match) break;
            }
        }
        if (!match) {
            left.append(a);
        } else if (!joined && match->takes != Takes::Flag) {
            if (match->takes == Takes::Value && i + 1 == args.size())
                left.append(a);  // Qt leaves it, and the program calls it unknown
            else
                ++i;
        }
    }
    return left;
}

}  // namespace

QStringList withoutQtOptions(QStringList args) {
    args = takeOut(args, kPlatformPass);
    args = takeOut(args, kX11Pass);
    args = takeOut(args, kCorePass);
    args = takeOut(args, kGuiPass);
    return takeOut(args, kWidgetsPass);
}

QString usageText() {
    return windowOptions().helpText();
}

CommandLine parseCommandLine(const QStringList& args) {
    OptionTable t = windowOptions();
    const auto bad = [&t](const QString& why) { return answerOnly<CommandLine>(t.bad(why)); };
    if (!t.parse(args)) return bad(t.error());

    CommandLine c;
    c.demo = t.isSet(QStringLiteral("demo"));
    c.reconnect = t.isSet(QStringLiteral("reconnect"));
    c.capture = t.value(QStringLiteral("capture"));
    c.replay = t.value(QStringLiteral("replay"));
    for (const QString& value : t.values(QStringLiteral("port"))) {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        const int n = eq < 0 ? 0 : PortMap::comNumber(value.left(eq));
        if (n == 0 || eq + 1 == value.size())
            return bad(
                QStringLiteral("--port needs COMn=PATH with n from 1 to 26, not '%1'").arg(value));
        c.ports.append({n, value.mid(eq + 1)});
    }
    if (t.isSet(QStringLiteral("speed"))) {
        const QString value = t.value(QStringLiteral("speed"));
        bool ok = false;
        // QString::toDouble reads "." only, whatever the locale.
        const double x = value.toDouble(&ok);
        if (!ok || !(x >= kMinSpeed && x <= kMaxSpeed))
            return bad(
                QStringLiteral("--speed needs a number from 0.01 to 100, not '%1'").arg(value));
        c.speed = x;
    }
    QString error;
    if (!t.writableFolder(QStringLiteral("log-readings"), c.logFolder, error)) return bad(error);
    MqttOptions mqtt;
    if (!mqttOptionsFrom(t, mqtt, error)) return bad(error);

    if (const CommandLineAnswer a = t.helpOrVersion(); a.exit) return answerOnly<CommandLine>(a);

    if (t.isSet(QStringLiteral("speed")) && c.replay.isEmpty())
        return bad(QStringLiteral("--speed needs --replay"));
    const QStringList files = t.arguments();
    if (t.isSet(QStringLiteral("review"))) {
        if (files.isEmpty()) return bad(QStringLiteral("--review needs a FILE or DIR"));
        c.review = files;
        // Any option of the main window's own says it is wanted too.
        c.mainWindow = !c.ports.isEmpty() || c.demo || !c.logFolder.isEmpty() ||
                       !c.capture.isEmpty() || !c.replay.isEmpty() || c.reconnect || c.mqtt;
    } else if (!files.isEmpty()) {
        return bad(QStringLiteral("unknown argument '%1' (files are opened with --review)")
                       .arg(files.front()));
    }
    if (!mqttFromCommandLine(mqtt, c.mqtt, error)) return bad(error);
    return c;
}

}  // namespace orvek
