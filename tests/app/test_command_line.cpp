#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace orvek {
namespace {

using Ports = QList<CommandLine::PortPath>;

TEST(CommandLine, ArgumentsThatRun) {
    struct Row {
        QStringList args;
        Ports ports;
        bool demo;
    };
    const Row rows[] = {
        {{}, {}, false},
        {{"--demo"}, {}, true},
        {{"--port", "COM1=/dev/pts/3"}, {{1, "/dev/pts/3"}}, false},
        {{"--port", "COM26=/dev/ttyUSB0", "--demo", "--port", "COM3=/dev/a=b"},
         {{26, "/dev/ttyUSB0"}, {3, "/dev/a=b"}},
         true},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_FALSE(c.exit) << args;
        EXPECT_EQ(c.exitStatus, 0) << args;
        EXPECT_EQ(c.ports, r.ports) << args;
        EXPECT_EQ(c.demo, r.demo) << args;
        EXPECT_TRUE(c.out.isEmpty() && c.err.isEmpty()) << args;
    }
}

TEST(CommandLine, CaptureAndReplayFiles) {
    struct Row {
        QStringList args;
        QString capture;
        QString replay;
        double speed;
    };
    const Row rows[] = {
        {{"--capture", "wire.cap"}, "wire.cap", "", 1.0},
        {{"--replay", "field.cap"}, "", "field.cap", 1.0},
        {{"--speed", "2.5", "--replay", "f.cap", "--capture", "again.cap"},
         "again.cap",
         "f.cap",
         2.5},
        {{"--replay", "f.cap", "--speed", "0.01"}, "", "f.cap", 0.01},
        {{"--replay", "f.cap", "--speed", "100"}, "", "f.cap", 100.0},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_FALSE(c.exit) << args << " said " << c.err.toStdString();
        EXPECT_EQ(c.capture, r.capture) << args;
        EXPECT_EQ(c.replay, r.replay) << args;
        EXPECT_EQ(c.speed, r.speed) << args;
    }
}

TEST(CommandLine, ArgumentsThatStopTheProgram) {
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
        {{"--capture"}, 2, "", "--capture needs a file name"},
        {{"--replay", ""}, 2, "", "--replay needs a file name"},
        {{"--replay", "f.cap", "--speed", "0"},
         2,
         "",
         "--speed needs a number from 0.01 to 100, not '0'"},
        {{"--replay", "f.cap", "--speed", "2,5"}, 2, "", "not '2,5'"},
        {{"--replay", "f.cap", "--speed", "101"}, 2, "", "not '101'"},
        {{"--replay", "f.cap", "--speed"}, 2, "", "--speed needs a number"},
        {{"--speed", "2"}, 2, "", "--speed needs --replay"},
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
