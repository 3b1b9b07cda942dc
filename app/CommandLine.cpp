#include "app/CommandLine.h"

#include <QFileInfo>
#include <cstddef>
#include <cstring>

#include "core/RowFile.h"
#include "serial/PortMap.h"

namespace orvek {

namespace {

constexpr double kMinSpeed = 0.01;
constexpr double kMaxSpeed = 100.0;

CommandLine bad(const QString& message) {
    CommandLine c;
    c.exit = true;
    c.exitStatus = 2;
    c.err = QStringLiteral("orvek: %1\n%2").arg(message, usageText());
    return c;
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
    return QStringLiteral(
               "Usage: orvek [--port COMn=PATH]... [--demo] [--log-readings DIR] [--capture FILE]\n"
               "             [--replay FILE [--speed X]] [--reconnect]\n"
               "             [--mqtt URL [--mqtt-cafile FILE] [--mqtt-cert FILE --mqtt-key FILE]\n"
               "              [--mqtt-password-file FILE] [--mqtt-queue N]]\n"
               "       orvek --help | --version\n"
               "\n"
               "  --port COMn=PATH  use the serial device PATH as COMn (n from 1 to 26); may be "
               "repeated\n"
               "  --demo            start the simulated instrument and list it as the last port\n"
               "  --log-readings DIR\n"
               "                    keep each connection's readings in a CSV file in the folder "
               "DIR\n"
               "  --capture FILE    write everything that crosses the port to the new FILE (a "
               "wire\n"
               "                    capture); an existing FILE is never replaced\n"
               "  --replay FILE     list the wire capture FILE as the last port; connecting plays "
               "what\n"
               "                    it received at its recorded times\n"
               "  --speed X         play the capture X times faster (X from 0.01 to 100, default "
               "1)\n"
               "  --reconnect       when the device goes away, wait for it and connect again once "
               "it\n"
               "                    is back, without a box (also in the Данные page's menu)\n") +
           mqttUsageText() +
           QStringLiteral(
               "  --help            show this help and exit\n"
               "  --version         show the version and exit\n");
}

CommandLine parseCommandLine(const QStringList& args) {
    CommandLine c;
    bool help = false;
    bool version = false;
    bool speedGiven = false;
    MqttOptions mqtt;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString mqttError;
        if (takeMqttOption(args, i, mqtt, mqttError)) {
            if (!mqttError.isEmpty()) return bad(mqttError);
            continue;
        }
        if (a == QLatin1String("--help")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (a == QLatin1String("--demo")) {
            c.demo = true;
        } else if (a == QLatin1String("--reconnect")) {
            c.reconnect = true;
        } else if (a == QLatin1String("--capture") || a == QLatin1String("--replay")) {
            if (i + 1 == args.size() || args[i + 1].isEmpty())
                return bad(QStringLiteral("%1 needs a file name").arg(a));
            (a == QLatin1String("--capture") ? c.capture : c.replay) = args[++i];
        } else if (a == QLatin1String("--speed")) {
            bool ok = false;
            // QString::toDouble reads "." only, whatever the locale.
            const double x = i + 1 < args.size() ? args[i + 1].toDouble(&ok) : 0.0;
            if (!ok || !(x >= kMinSpeed && x <= kMaxSpeed))
                return bad(QStringLiteral("--speed needs a number from 0.01 to 100, not '%1'")
                               .arg(i + 1 < args.size() ? args[i + 1] : QString()));
            c.speed = x;
            ++i;
            speedGiven = true;
        } else if (a == QLatin1String("--port")) {
            if (i + 1 == args.size()) return bad(QStringLiteral("--port needs COMn=PATH"));
            const QString& value = args[++i];
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            const int n = eq < 0 ? 0 : PortMap::comNumber(value.left(eq));
            if (n == 0 || eq + 1 == value.size())
                return bad(QStringLiteral("--port needs COMn=PATH with n from 1 to 26, not '%1'")
                               .arg(value));
            c.ports.append({n, value.mid(eq + 1)});
        } else if (a == QLatin1String("--log-readings")) {
            if (i + 1 == args.size() || args[i + 1].isEmpty())
                return bad(QStringLiteral("--log-readings needs a folder"));
            // Checked now, so a mistyped folder stops the program before any window opens
            // instead of leaving the user to find out from a notice later.
            const QString folder = QFileInfo(args[++i]).absoluteFilePath();
            if (const int error = checkFolder(folder); error != 0)
                return bad(QStringLiteral("--log-readings cannot write to '%1': %2")
                               .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
            c.logFolder = folder;
        } else {
            return bad(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    if (speedGiven && c.replay.isEmpty() && !help && !version)
        return bad(QStringLiteral("--speed needs --replay"));
    if (!help && !version) {
        QString error;
        if (!mqttFromCommandLine(mqtt, c.mqtt, error)) return bad(error);
    }
    if (help) {
        c.exit = true;
        c.out = usageText();
    } else if (version) {
        c.exit = true;
        c.out = QStringLiteral("orvek 6.3\n");
    }
    return c;
}

}  // namespace orvek
