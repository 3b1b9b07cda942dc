#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/OptionTable.h"
#include "record/MqttSettings.h"

namespace orvek {

// What the program's arguments ask for; `exit` and the texts when they only answer.
struct CommandLine : CommandLineAnswer {
    struct PortPath {
        int number = 0;  // 1..26
        QString path;
        bool operator==(const PortPath&) const = default;
    };
    QList<PortPath> ports;   // `--port COMn=PATH`, in the order given; a later one for n wins
    bool demo = false;       // `--demo`: start the simulated instrument
    QString logFolder;       // `--log-readings DIR`, as an absolute path; empty: no log
    QString capture;         // `--capture FILE`: the wire capture to write; empty: none
    QString replay;          // `--replay FILE`: the capture to list as the last port; empty: none
    double speed = 1.0;      // `--speed X`: the replay runs X times faster
    bool reconnect = false;  // `--reconnect`: a device that goes away is waited for
    // `--mqtt URL` and its options, checked (the password read) before any window opens.
    std::optional<MqttSettings> mqtt;
    // `--review FILE|DIR...`: the recordings to open in the trends window, as given.
    QStringList review;
    // The main window opens: always without --review, and with it when another of the main
    // window's options asks for it (--port, --demo, --replay, ...).
    bool mainWindow = true;
};

// `args` are the arguments after the program's name (and after Qt has taken its own options).
CommandLine parseCommandLine(const QStringList& args);
QString usageText();

// The arguments as QApplication leaves them: without Qt's own options (-platform NAME,
// -display HOST, -style=NAME, -reverse, …, each also written with "--"), taken out in Qt's
// passes and by its rules, so the program's own can be read before Qt starts, which needs a
// display. The X11 ones (-display, -geometry, …) are taken whatever the platform.
QStringList withoutQtOptions(QStringList args);

}  // namespace orvek
