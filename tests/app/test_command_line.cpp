#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/CommandLine.h"

namespace orvek {
namespace {

using Ports = QList<CommandLine::PortPath>;

TEST(CommandLine, ArgumentsThatRun) {
    const QTemporaryDir folder;
    struct Row {
        QStringList args;
        Ports ports;
        bool demo;
        QString logFolder = QString();
    };
    const Row rows[] = {
        {{}, {}, false},
        {{"--demo"}, {}, true},
        {{"--port", "COM1=/dev/pts/3"}, {{1, "/dev/pts/3"}}, false},
        {{"--port", "COM26=/dev/ttyUSB0", "--demo", "--port", "COM3=/dev/a=b"},
         {{26, "/dev/ttyUSB0"}, {3, "/dev/a=b"}},
         true},
        {{"--log-readings", folder.path(), "--demo"}, {}, true, folder.path()},
        // A relative folder is kept as the absolute one it named at the start.
        {{"--log-readings", "."}, {}, false, QDir::currentPath()},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_FALSE(c.exit) << args;
        EXPECT_EQ(c.exitStatus, 0) << args;
        EXPECT_EQ(c.ports, r.ports) << args;
        EXPECT_EQ(c.demo, r.demo) << args;
        EXPECT_EQ(c.logFolder, r.logFolder) << args;
        EXPECT_TRUE(c.out.isEmpty() && c.err.isEmpty()) << args;
    }
}

TEST(CommandLine, ArgumentsThatStopTheProgram) {
    // Refused before any window opens: a folder that is not there, or is a file.
    const QTemporaryDir scratch;
    const QString missing = scratch.filePath(QStringLiteral("missing"));
    const QString file = scratch.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    struct Row {
        QStringList args;
        int status;
        QString out;
        QString errSays;  // part of the message before the usage
    };
    const Row rows[] = {
        {{"--version"}, 0, "orvek 6.3\n", ""},
        {{"--help"}, 0, usageText(), ""},
        {{"--demo", "--help"}, 0, usageText(), ""},
        {{"--bogus"}, 2, "", "unknown argument '--bogus'"},
        {{"COM1=/dev/pts/3"}, 2, "", "unknown argument 'COM1=/dev/pts/3'"},
        {{"--port"}, 2, "", "--port needs COMn=PATH"},
        {{"--port", "COM27=/dev/x"}, 2, "", "not 'COM27=/dev/x'"},
        {{"--port", "COM0=/dev/x"}, 2, "", "not 'COM0=/dev/x'"},
        {{"--port", "COM3="}, 2, "", "not 'COM3='"},
        {{"--port", "/dev/x"}, 2, "", "not '/dev/x'"},
        {{"--help", "--bogus"}, 2, "", "unknown argument '--bogus'"},
        {{"--log-readings"}, 2, "", "--log-readings needs a folder"},
        {{"--log-readings", ""}, 2, "", "--log-readings needs a folder"},
        {{"--log-readings", missing}, 2, "", "--log-readings cannot write to '" + missing + "'"},
        {{"--log-readings", file}, 2, "", "--log-readings cannot write to '" + file + "'"},
        {{"--log-readings", missing, "--help"}, 2, "", "cannot write to"},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_TRUE(c.exit) << args;
        EXPECT_EQ(c.exitStatus, r.status) << args;
        EXPECT_EQ(c.out, r.out) << args;
        if (r.status == 0) {
            EXPECT_TRUE(c.err.isEmpty()) << args;
        } else {
            EXPECT_TRUE(c.err.startsWith("orvek: ")) << args;
            EXPECT_TRUE(c.err.contains(r.errSays)) << args << " said " << c.err.toStdString();
            EXPECT_TRUE(c.err.endsWith(usageText())) << args;
        }
    }
}

}  // namespace
}  // namespace orvek
