// The viewer run as a program with no display at all: what it answers before Qt starts.
#include <gtest/gtest.h>

#include <QProcess>

#include "app/CommandLine.h"

namespace orvek {
namespace {

struct Answer {
    int exitCode = -1;
    QString out;
    QString err;
};

// No X server, no Wayland and no platform chosen: starting Qt's GUI here would fail.
Answer runWithoutDisplay(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVEK_BIN), args);
    Answer a;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return a;
    }
    a.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    a.out = QString::fromUtf8(p.readAllStandardOutput());
    a.err = QString::fromUtf8(p.readAllStandardError());
    return a;
}

TEST(OrvekProgram, AnswersHelpVersionAndBadArgumentsWithoutADisplay) {
    struct Row {
        QStringList args;
        int exitCode;
        QString out;
        QString errStart;  // the line that says why; empty: nothing on stderr
    };
    const Row rows[] = {
        {{"--help"}, 0, usageText(), ""},
        {{"--version"}, 0, "orvek 6.3\n", ""},
        {{"--bogus"}, 2, "", "orvek: unknown argument '--bogus'\n"},
        {{"--port", "COM0=/dev/ttyS0"}, 2, "", "orvek: --port needs COMn=PATH"},
        // Qt's own options are left to Qt, values and all, so ours are still found.
        {{"-platform", "xcb", "--version"}, 0, "orvek 6.3\n", ""},
        {{"--display", ":99", "-style=Fusion", "-reverse", "--help"}, 0, usageText(), ""},
        {{"-platform", "xcb", "xcb"},
         2,
         "",
         "orvek: unknown argument 'xcb' (files are opened with --review)\n"},
        {{"--review"}, 2, "", "orvek: --review needs a FILE or DIR\n"},
    };
    for (const Row& r : rows) {
        const std::string args = r.args.join(' ').toStdString();
        const Answer a = runWithoutDisplay(r.args);
        EXPECT_EQ(a.exitCode, r.exitCode) << args << ": " << a.err.toStdString();
        EXPECT_EQ(a.out, r.out) << args;
        if (r.errStart.isEmpty()) {
            EXPECT_EQ(a.err, QString()) << args;
        } else {
            EXPECT_TRUE(a.err.startsWith(r.errStart)) << args << ": " << a.err.toStdString();
            EXPECT_TRUE(a.err.endsWith("Try 'orvek --help'.\n")) << args;
        }
    }
}

}  // namespace
}  // namespace orvek
