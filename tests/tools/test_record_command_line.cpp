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

// Publishing with discovery and the energy totals' folder; forgetting the configs needs no port.
TEST(RecordCommandLine, DiscoveryEnergyAndForgetting) {
    const QTemporaryDir logs, state;
    qunsetenv("STATE_DIRECTORY");
    RecordCommandLine c = parseRecordCommandLine(
        {"--port", "/dev/ttyUSB0", "--mqtt", "mqtt://h/site", "--mqtt-discovery",
         "--mqtt-discovery-prefix", "ha", "--log-readings", logs.path()});
    ASSERT_FALSE(c.exit) << c.err.toStdString();
    ASSERT_TRUE(c.mqtt.has_value());
    EXPECT_TRUE(c.mqtt->discovery);
    EXPECT_EQ(c.mqtt->discoveryPrefix, "ha");
    EXPECT_EQ(c.stateFolder, logs.path()) << "beside the readings log when nothing else is said";
    EXPECT_FALSE(c.forgetDiscovery);

    c = parseRecordCommandLine({"--port", "/dev/ttyUSB0", "--mqtt", "mqtt://h", "--state-dir",
                                state.path(), "--log-readings", logs.path()});
    ASSERT_FALSE(c.exit) << c.err.toStdString();
    EXPECT_EQ(c.stateFolder, state.path());
    EXPECT_FALSE(c.mqtt->discovery);

    c = parseRecordCommandLine(
        {"--mqtt", "mqtt://h/site", "--mqtt-forget-discovery", "--mqtt-discovery-prefix", "ha"});
    ASSERT_FALSE(c.exit) << c.err.toStdString();
    EXPECT_TRUE(c.forgetDiscovery);
    EXPECT_EQ(c.mqtt->prefix, "site");
    EXPECT_EQ(c.mqtt->discoveryPrefix, "ha");

    // The state folder: the option, else the service's (systemd may name several), else the log's.
    EXPECT_EQ(stateFolder("/a", "/var/lib/orvek/ttyUSB0", "/logs"), "/a");
    EXPECT_EQ(stateFolder({}, "/var/lib/orvek/ttyUSB0:/var/lib/other", "/logs"),
              "/var/lib/orvek/ttyUSB0");
    EXPECT_EQ(stateFolder({}, {}, "/logs"), "/logs");
    EXPECT_EQ(stateFolder({}, {}, {}), QString());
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
        {{"--port", "p", "--mqtt-discovery"}, 2, "", "the --mqtt options need --mqtt URL"},
        {{"--port", "p", "--mqtt", "mqtt://h", "--mqtt-discovery-prefix", "ha"},
         2,
         "",
         "--mqtt-discovery-prefix needs --mqtt-discovery"},
        {{"--port", "p", "--state-dir", missing}, 2, "", "cannot write to '" + missing + "'"},
        {{"--port", "p", "--state-dir", scratch.path()},
         2,
         "",
         "--state-dir keeps the energy totals --mqtt URL publishes"},
        {{"--mqtt-forget-discovery"}, 2, "", "--mqtt-forget-discovery needs --mqtt URL"},
        // It records nothing: a port or a log beside it is a mistake, not something to ignore.
        {{"--mqtt", "mqtt://h", "--mqtt-forget-discovery", "--port", "p"},
         2,
         "",
         "records nothing: leave out --port"},
        {{"--mqtt", "mqtt://h", "--mqtt-forget-discovery", "--mqtt-discovery"},
         2,
         "",
         "leave out --mqtt-discovery"},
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
