/*
 * Checks how a list of command-line arguments becomes a decision to run, or to stop with a text
 * and an exit status. The tests walk tables of argument lists, hand each list to parseCommandLine
 * and compare the CommandLine it returns with the row. The last test treats withoutQtOptions the
 * same way, comparing the list it leaves. Rows share no parser state, so their order within a
 * table does not matter; the only outside state is the file system, which the log folder rows
 * depend on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/CommandLine.h"

namespace orvek {
namespace {

using Ports = QList<CommandLine::PortPath>;

TEST(CommandLine, ArgumentsThatRun) {
    // Must outlive the loop: the directory is removed when this object is destroyed, and a log
    // folder that does not exist is refused.
    const QTemporaryDir folder;
    struct Row {
        QStringList args;
        Ports ports;
        bool demo;
        // Rows that leave this out expect no log folder; a null QString compares equal to an empty
        // one.
        QString logFolder = QString();
    };
    // A port value splits at its first "=" only, so "COM3=/dev/a=b" gives port 3 and path
    // "/dev/a=b". In "--port=COM2=/dev/x" the first "=" ends the option's name and the next one
    // ends the port's. Ports keep the order they were given in, 26 before 3, not sorted by number.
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
        // A value after "=", and one dash, as Qt's own options are written.
        {{"--port=COM2=/dev/x", "-demo"}, {{2, "/dev/x"}}, true},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        // Labels each failure with its arguments; the expectations are not fatal, so one bad row
        // does not hide the rest.
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_FALSE(c.exit) << args;
        EXPECT_EQ(c.exitStatus, 0) << args;
        EXPECT_EQ(c.ports, r.ports) << args;
        EXPECT_EQ(c.demo, r.demo) << args;
        EXPECT_EQ(c.logFolder, r.logFolder) << args;
        EXPECT_TRUE(c.out.isEmpty() && c.err.isEmpty()) << args;
    }
}

// The recordings to review come after the options; the main window opens too only when one of
// its own options asks for it.
TEST(CommandLine, RecordingsToReview) {
    struct Row {
        QStringList args;
        QStringList review;
        bool mainWindow;
    };
    // Names are kept as typed, "week/" with its slash, unlike the log folder, which is made
    // absolute. Nothing here creates these recordings, so a parser that insisted on finding them
    // would fail these rows. After "--" a leading dash no longer marks an option, which lets
    // "--odd-name.csv" through as a recording.
    const Row rows[] = {
        {{}, {}, true},
        {{"--review", "week/"}, {"week/"}, false},
        {{"--review", "a.csv", "b.csv", "c.cap"}, {"a.csv", "b.csv", "c.cap"}, false},
        {{"a.csv", "--review"}, {"a.csv"}, false},
        {{"--review", "week/", "--demo"}, {"week/"}, true},
        {{"--review", "week/", "--port", "COM1=/dev/pts/3"}, {"week/"}, true},
        {{"--review", "--", "--odd-name.csv"}, {"--odd-name.csv"}, false},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_FALSE(c.exit) << args << ": " << c.err.toStdString();
        EXPECT_EQ(c.review, r.review) << args;
        EXPECT_EQ(c.mainWindow, r.mainWindow) << args;
    }
    // Neither half works alone: --review needs at least one recording, and a bare name is refused
    // without --review, even beside a valid option such as --demo.
    for (const QStringList& bad :
         {QStringList{"--review"}, QStringList{"week/"}, QStringList{"--demo", "a.csv"}}) {
        const CommandLine c = parseCommandLine(bad);
        EXPECT_TRUE(c.exit) << bad.join(' ').toStdString();
        EXPECT_EQ(c.exitStatus, 2) << bad.join(' ').toStdString();
    }
}

TEST(CommandLine, CaptureAndReplayFiles) {
    struct Row {
        QStringList args;
        QString capture;
        QString replay;
        double speed;
    };
    // Speed is 1.0 when not given. The rows with 0.01 and 100 pin both ends of the range as
    // allowed; 0 and 101 are refused in the next test. Options may come in any order, so --speed
    // may precede the --replay it depends on.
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
        // An exact comparison of doubles: 0.01 has no exact binary form, so it matches only if
        // parsing rounds to the same double as the literal.
        EXPECT_EQ(c.speed, r.speed) << args;
    }
}

TEST(CommandLine, ArgumentsThatStopTheProgram) {
    // Refused before any window opens: a folder that is not there, or is a file.
    const QTemporaryDir scratch;
    const QString missing = scratch.filePath(QStringLiteral("missing"));
    const QString file = scratch.filePath(QStringLiteral("file"));
    // Opening for writing creates the file; the temporary QFile closes it at the end of the
    // statement and leaves it on disk, a path that exists but is no folder.
    QFile(file).open(QIODevice::WriteOnly);
    struct Row {
        QStringList args;
        int status;
        QString out;
        QString errSays;  // part of the one line that says why
    };
    // An error outweighs --help wherever it stands: "--help --bogus" ends with status 2 and prints
    // no usage text. Port numbers stop at 1 and 26, so COM0 and COM27 are the nearest refused
    // values.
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
        {{"--log-readings"}, 2, "", "--log-readings needs DIR"},
        // An empty value is a variable left unset in a script, never meant.
        {{"--log-readings", ""}, 2, "", "--log-readings needs DIR"},
        {{"--demo=yes"}, 2, "", "--demo takes no value"},
        {{"--log-readings", missing}, 2, "", "--log-readings cannot write to '" + missing + "'"},
        {{"--log-readings", file}, 2, "", "--log-readings cannot write to '" + file + "'"},
        {{"--log-readings", missing, "--help"}, 2, "", "cannot write to"},
        {{"--capture"}, 2, "", "--capture needs FILE"},
        {{"--replay", ""}, 2, "", "--replay needs FILE"},
        {{"--replay", "f.cap", "--speed", "0"},
         2,
         "",
         "--speed needs a number from 0.01 to 100, not '0'"},
        {{"--replay", "f.cap", "--speed", "2,5"}, 2, "", "not '2,5'"},
        {{"--replay", "f.cap", "--speed", "101"}, 2, "", "not '101'"},
        {{"--replay", "f.cap", "--speed"}, 2, "", "--speed needs X"},
        {{"--speed", "2"}, 2, "", "--speed needs --replay"},
        // Publishing: refused before any window, as the recorder refuses it.
        {{"--mqtt", "ftp://broker"}, 2, "", "MQTT URL"},
        {{"--mqtt", "mqtt://broker:0"}, 2, "", "MQTT URL"},
        {{"--mqtt-cafile", file}, 2, "", "the --mqtt options need --mqtt URL"},
        {{"--mqtt", "mqtt://broker", "--mqtt-queue", "many"}, 2, "", "--mqtt-queue needs"},
    };
    for (const Row& r : rows) {
        const CommandLine c = parseCommandLine(r.args);
        const std::string args = r.args.join(' ').toStdString();
        EXPECT_TRUE(c.exit) << args;
        EXPECT_EQ(c.exitStatus, r.status) << args;
        EXPECT_EQ(c.out, r.out) << args;
        // Status 0 means the answer was asked for and goes to out alone; for status 2 the rows
        // expect out to be empty and the reason in err.
        if (r.status == 0) {
            EXPECT_TRUE(c.err.isEmpty()) << args;
        } else {
            EXPECT_TRUE(c.err.startsWith("orvek: ")) << args;
            EXPECT_TRUE(c.err.contains(r.errSays)) << args << " said " << c.err.toStdString();
            EXPECT_TRUE(c.err.endsWith("\nTry 'orvek --help'.\n")) << args;
            // Two line breaks, one ending the reason and one ending the hint, prove that the
            // reason takes a single line.
            EXPECT_EQ(c.err.count('\n'), 2) << args;
        }
    }
}

// Qt's options set aside as QApplication takes them, so --help and --version can be answered
// before Qt starts. Rows checked against Qt 6.4 on X11.
TEST(CommandLine, QtsOwnOptionsAreSetAsideAsQtTakesThem) {
    struct Row {
        const char* why;
        QStringList args;
        QStringList left;
    };
    // Order of passes shows in "-style -platform xcb --help": the platform's pass removes
    // "-platform xcb" first, which puts --help right after -style, and -style then takes it as its
    // value, so nothing is left.
    const Row rows[] = {
        {"ours stay, in order",
         {"--demo", "--port", "COM1=/dev/pts/3", "--help"},
         {"--demo", "--port", "COM1=/dev/pts/3", "--help"}},
        {"an option and its value", {"-platform", "offscreen", "--help"}, {"--help"}},
        {"written with two dashes", {"--display", ":0", "--version"}, {"--version"}},
        {"flags", {"-reverse", "--widgetcount", "-nograb", "--demo"}, {"--demo"}},
        {"a value after =", {"-style=Fusion", "--stylesheet=a.qss", "--demo"}, {"--demo"}},
        {"= only where Qt reads it", {"-session=x", "-display=:0"}, {"-session=x", "-display=:0"}},
        {"-platform takes its option even when last", {"--demo", "-platform"}, {"--demo"}},
        {"-display is left alone when last", {"--demo", "-display"}, {"--demo", "-display"}},
        {"Qt does not know that --port takes a value", {"--port", "-display", ":0"}, {"--port"}},
        {"the platform's pass comes first", {"-style", "-platform", "xcb", "--help"}, {}},
        {"not Qt's",
         {"---style=x", "-", "-platformx", "xcb"},
         {"---style=x", "-", "-platformx", "xcb"}},
    };
    for (const Row& r : rows) EXPECT_EQ(withoutQtOptions(r.args), r.left) << r.why;
}

}  // namespace
}  // namespace orvek
