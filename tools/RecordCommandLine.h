#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/OptionTable.h"
#include "record/MqttSettings.h"

namespace orvek {

// What orvek-record's arguments ask for; `exit` and the texts when they only answer.
struct RecordCommandLine : CommandLineAnswer {
    // `--port PATH`: the serial device (a by-id link, a node, any link), as portDevice() reads it.
    QString port;
    QString logFolder;   // `--log-readings DIR`, as an absolute path; empty: JSON on stdout
    QString capture;     // `--capture FILE`: the wire capture to write; empty: none
    bool json = false;   // JSON lines on stdout: without a log, or with `--json`
    bool quiet = false;  // `--quiet`: only what went wrong on stderr
    // `--mqtt URL` and its options, checked (the password read) before anything starts.
    std::optional<MqttSettings> mqtt;
    // Where the energy totals are kept (stateFolder()); empty: nowhere.
    QString stateFolder;
    // `--mqtt-forget-discovery`: remove the discovery configs from the broker, and record nothing.
    bool forgetDiscovery = false;
};

// Where the recorder keeps its energy totals: `--state-dir DIR` when given, else the service's
// state folder that systemd names in $STATE_DIRECTORY (`stateDirectory`, the first of several),
// else the readings log's folder; empty when there is none of them.
QString stateFolder(const QString& given, const QString& stateDirectory, const QString& logFolder);

// `args` are the arguments after the program's name. The MQTT password comes from its file or
// ORVEK_MQTT_PASSWORD, read here.
RecordCommandLine parseRecordCommandLine(const QStringList& args);
QString recordUsageText();

// The device a service instance names (systemd's %I, the instance with its escaping undone): a
// node under /dev ("ttyUSB0"), or a path under /dev ("serial/by-id/usb-…"). %I never starts with
// "/", so the instance that `systemd-escape --path /dev/serial/by-id/usb-…` makes arrives as
// "dev/serial/by-id/usb-…": a leading "dev/" is /dev itself. Empty for a name that leads out of
// /dev.
QString serviceInstanceDevice(const QString& name);
// The device `--port` names: an absolute path, or one relative to the working folder (./…, ../…),
// as it stands; any other name is a service instance's, under /dev (serviceInstanceDevice), so
// that the template's `--port %I` takes both documented instance forms. Empty when it leads out
// of /dev.
QString portDevice(const QString& given);

}  // namespace orvek
