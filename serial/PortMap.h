#pragma once

#include <QMap>
#include <QSerialPort>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvek {

// How the names COM1 to COM26 reach Linux serial devices: COMn is the n-th serial device the
// system lists, in natural order of the device path; `--port COMn=PATH` adds or replaces one.
class PortMap {
  public:
    static constexpr int kFirst = 1;
    static constexpr int kLast = 26;

    PortMap() = default;
    // Numbers the paths from COM1 in natural order; paths past the 26th get no name.
    explicit PortMap(QStringList devicePaths);
    // The serial devices QSerialPortInfo lists right now.
    static PortMap fromSystem();
    static QStringList systemDevicePaths();

    // What finds a device again after a re-plug (DeviceIdentity.h's lastingDeviceName).
    using LastingName = std::function<QString(const QString& path)>;
    // Brings the map up to date with the devices the system lists now, keeping every number
    // already given: a device seen before under another node (the same lasting name) keeps its
    // number, a device not listed before takes the number after every mapped one, and one that
    // went keeps its number, should it come back. A device the map was given without (a
    // --port that took its number) stays out. The first call only learns what is there. Returns
    // the numbers added or moved to another path.
    QList<int> follow(QStringList systemPaths, const LastingName& lastingName);

    void setPath(int n, const QString& path);  // n outside 1..26 is ignored
    QString path(int n) const { return paths_.value(n); }
    QString pathOf(const QString& comName) const { return path(comNumber(comName)); }
    QList<int> numbers() const { return paths_.keys(); }  // ascending
    QStringList names() const;                            // "COMn", ascending
    // The number after every mapped one, for a port added last (the demo, a replay); kFirst when
    // none is mapped. Past kLast when COM26 is taken: no number is left then.
    int nextNumber() const { return paths_.isEmpty() ? kFirst : paths_.lastKey() + 1; }

    static QString comName(int n) { return QStringLiteral("COM%1").arg(n); }
    // 12 for "COM12"; 0 for anything that is not COM1..COM26 written without leading zeros.
    static int comNumber(const QString& name);

  private:
    QMap<int, QString> paths_;
    QMap<int, QString> lasting_;  // each number's device by the name that survives a re-plug
    QSet<QString> leftOut_;  // listed at the first look and not in the map: left out on purpose
    bool followed_ = false;
};

// Natural order of device paths: digit runs compare by value (ttyS2 < ttyS10 < ttyUSB0).
bool naturalLess(const QString& a, const QString& b);

// What an exclusive open of a device path found.
enum class PortAccess {
    Free,      // it opened (and was closed again at once)
    Busy,      // another program holds it, or it failed for a reason other than the two below
    Absent,    // no such device
    NoRights,  // it exists, but this user may not open it (EACCES): not in the device's group
};

// Why an open failed, from QSerialPort's error and from access(2) on the path (0 when access
// allowed reading and writing, else its errno). QSerialPort calls a device the user may not
// open, a device another program holds exclusively and another program's lock file alike a
// permission error; only the device's own rights tell them apart.
PortAccess refusedOpen(QSerialPort::SerialPortError error, int accessErrno);

// Tries to open a device path for exclusive reading and writing and closes it again at once.
using PortOpener = std::function<PortAccess(const QString& path)>;
PortAccess openExclusively(const QString& path);

struct ProbeResult {
    QStringList names;                          // the free ports, "COMn" in ascending order
    QString portName = QStringLiteral("COM1");  // the last of them; "COM1" when none is free
    QStringList noRights;                       // device paths this user may not open, by COMn
};

// Looks at COM1 to COM26 in turn and keeps those whose device opens. Busy and absent devices are
// left out silently; those the user has no rights to are left out and named in `noRights`.
ProbeResult probePorts(const PortMap& map, const PortOpener& opener = openExclusively);

}  // namespace orvek
