#include "app/CommandLine.h"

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

}  // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: orvek [--port COMn=PATH]... [--demo] [--capture FILE] [--replay FILE [--speed X]]\n"
        "       orvek --help | --version\n"
        "\n"
        "  --port COMn=PATH  use the serial device PATH as COMn (n from 1 to 26); may be repeated\n"
        "  --demo            start the simulated instrument and list it as the last port\n"
        "  --capture FILE    write everything that crosses the port to the new FILE (a wire\n"
        "                    capture); an existing FILE is never replaced\n"
        "  --replay FILE     list the wire capture FILE as the last port; connecting plays what\n"
        "                    it received at its recorded times\n"
        "  --speed X         play the capture X times faster (X from 0.01 to 100, default 1)\n"
        "  --help            show this help and exit\n"
        "  --version         show the version and exit\n");
}

CommandLine parseCommandLine(const QStringList& args) {
    CommandLine c;
    bool help = false;
    bool version = false;
    bool speedGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (a == QLatin1String("--demo")) {
            c.demo = true;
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
        } else {
            return bad(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    if (speedGiven && c.replay.isEmpty() && !help && !version)
        return bad(QStringLiteral("--speed needs --replay"));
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
