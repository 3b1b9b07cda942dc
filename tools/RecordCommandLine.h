#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "record/MqttSettings.h"

namespace orvek {

// What orvek-record's arguments ask for. Parsing is pure: main prints `out` to stdout and `err`
// to stderr, and exits with `exitStatus` when `exit` is set.
struct RecordCommandLine {
    QString port;        // `--port PATH`: the serial device (a by-id link, a node, any link)
    QString logFolder;   // `--log-readings DIR`, as an absolute path; empty: JSON on stdout
    QString capture;     // `--capture FILE`: the wire capture to write; empty: none
    bool json = false;   // JSON lines on stdout: without a log, or with `--json`
    bool quiet = false;  // `--quiet`: only what went wrong on stderr
    // `--mqtt URL` and its options, checked (the password read) before anything starts.
    std::optional<MqttSettings> mqtt;
    bool exit = false;   // --help, --version or a bad argument: print and stop
    int exitStatus = 0;  // 0, or 2 for a bad argument
    QString out;
    QString err;
};

// `args` are the arguments after the program's name. The MQTT password comes from its file or
// ORVEK_MQTT_PASSWORD, read here.
RecordCommandLine parseRecordCommandLine(const QStringList& args);
QString recordUsageText();

}  // namespace orvek
