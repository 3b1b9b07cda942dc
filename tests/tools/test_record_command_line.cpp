#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/QtPrinters.h"
#include "tools/RecordCommandLine.h"

namespace orvek {
namespace {

TEST(RecordCommandLine, ArgumentsThatRecord) {
    const QTemporaryDir folder;
    const struct {
        QStringList args;
        const char* port;
        QString logFolder;
        bool json;
    } rows[] = {
        {{"--port", "/dev/ttyUSB0"}, "/dev/ttyUSB0", "", true},
        {{"--port", "./link", "--log-readings", folder.path()}, "./link", folder.path(), false},
        {{"--log-readings", folder.path(), "--json", "--port", "../p"},
         "../p",
         folder.path(),
         true},
        // The service template's `--port %I` for its two instance forms: orvek-record@ttyUSB0,
        // and the by-id path escaped whole, whose %I has no leading "/" (found from outside: the
        // template's /dev/%I made that /dev/dev/serial/by-id/…, a device that never comes).
        {{"--port", "ttyUSB0"}, "/dev/ttyUSB0", "", true},
        {{"--port", "dev/serial/by-id/usb-FTDI_X-if00-port0"},
         "/dev/serial/by-id/usb-FTDI_X-if00-port0",
         "",
         true},
        {{"--port", "serial/by-id/usb-FTDI_X-if00-port0"},
         "/dev/serial/by-id/usb-FTDI_X-if00-port0",
         "",
         true},
        {{"--port", "dev/ttyUSB0"}, "/dev/ttyUSB0", "", true},
    };
    for (const auto& r : rows) {
        const std::string args = r.args.join(' ').toStdString();
        const RecordCommandLine c = parseRecordCommandLine(r.args);
        EXPECT_FALSE(c.exit) << args << " said " << c.err.toStdString();
        EXPECT_EQ(c.port, QString::fromUtf8(r.port)) << args;
        EXPECT_EQ(c.logFolder, r.logFolder) << args;
        EXPECT_EQ(c.json, r.json) << args;
        EXPECT_FALSE(c.mqtt.has_value()) << args;
    }
}

TEST(RecordCommandLine, ArgumentsThatStopTheRecorder) {
    const QTemporaryDir scratch;
    const QString missing = scratch.filePath(QStringLiteral("missing"));
    const struct {
        QStringList args;
        int status;
        QString out;
        QString errSays;
    } rows[] = {
        {{"--help"}, 0, recordUsageText(), ""},
        {{"--version"}, 0, "orvek-record 6.3\n", ""},
        {{"--help", "--port", "p"}, 0, recordUsageText(), ""},
        {{}, 2, "", "--port PATH is needed"},
        {{"--quiet"}, 2, "", "--port PATH is needed"},
        {{"--port"}, 2, "", "--port needs PATH"},
        {{"--port", "p", "/dev/ttyUSB1"}, 2, "", "unknown argument '/dev/ttyUSB1'"},
        {{"--help", "--bogus"}, 2, "", "unknown argument '--bogus'"},
        {{"--port", "p", "--log-readings", missing}, 2, "", "cannot write to '" + missing + "'"},
        // An instance is outside input: a name under /dev names a device there or nothing.
        {{"--port", "dev/../etc/passwd"}, 2, "", "names no device under /dev"},
        {{"--port", "serial/../../etc/passwd"}, 2, "", "names no device under /dev"},
        {{"--port", ".."}, 2, "", "'..' names no device under /dev"},
        {{"--port", "p", "--mqtt-cafile", "ca.crt"}, 2, "", "the --mqtt options need --mqtt URL"},
        {{"--port", "p", "--mqtt", "mqtt://alice:Secr3t@h"}, 2, "", "holds a password"},
        {{"--port", "p", "--mqtt", "mqtt://h", "--mqtt-queue", "0"}, 2, "", "--mqtt-queue needs"},
    };
    for (const auto& r : rows) {
        const std::string args = r.args.join(' ').toStdString();
        const RecordCommandLine c = parseRecordCommandLine(r.args);
        EXPECT_TRUE(c.exit) << args;
        EXPECT_EQ(c.exitStatus, r.status) << args;
        EXPECT_EQ(c.out, r.out) << args;
        if (r.status == 0) {
            EXPECT_EQ(c.err, QString()) << args;
        } else {
            EXPECT_TRUE(c.err.startsWith("orvek-record: ")) << args;
            EXPECT_TRUE(c.err.contains(r.errSays)) << args << " said " << c.err.toStdString();
            EXPECT_FALSE(c.err.contains("Secr3t")) << args;
        }
    }
}

}  // namespace
}  // namespace orvek
