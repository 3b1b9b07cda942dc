#include "serial/PortMap.h"

#include <unistd.h>

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>

namespace orvek {

namespace {

// The next run of digits or of non-digits starting at `i`.
QStringView run(const QString& s, qsizetype i) {
    const bool digits = s[i].isDigit();
    qsizetype j = i;
    while (j < s.size() && s[j].isDigit() == digits) ++j;
    return QStringView(s).mid(i, j - i);
}

int compareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView ra = run(a, i);
        const QStringView rb = run(b, j);
        const bool numeric = ra.front().isDigit() && rb.front().isDigit();
        const int c = numeric ? compareNumbers(ra, rb) : ra.compare(rb);
        if (c != 0) return c < 0;
        i += ra.size();
        j += rb.size();
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    return a < b;  // "ttyS01" and "ttyS1" still get a fixed order
}

PortMap::PortMap(QStringList devicePaths) {
    std::sort(devicePaths.begin(), devicePaths.end(), naturalLess);
    devicePaths.erase(std::unique(devicePaths.begin(), devicePaths.end()), devicePaths.end());
    for (int n = kFirst; n <= kLast && n - kFirst < devicePaths.size(); ++n)
        paths_.insert(n, devicePaths[n - kFirst]);
}

QStringList PortMap::systemDevicePaths() {
    QStringList paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths.append(info.systemLocation());
    return paths;
}

PortMap PortMap::fromSystem() {
    return PortMap(systemDevicePaths());
}

QList<int> PortMap::follow(QStringList systemPaths, const LastingName& lastingName) {
    std::sort(systemPaths.begin(), systemPaths.end(), naturalLess);
    QList<int> changed;
    // The first look only learns: the map was made from what the system listed then.
    const bool first = !followed_;
    followed_ = true;
    for (const QString& path : systemPaths) {
        const QString lasting = lastingName(path);
        const int known = paths_.key(path, 0);
        if (known != 0) {
            // Learnt while it is there: once it is gone, its link is gone too.
            lasting_.insert(known, lasting);
            continue;
        }
        // A device seen before, back under another node (maybe one it had before): its number.
        int n = first || lasting == path ? 0 : lasting_.key(lasting, 0);
        // What was listed when the map was made and is not in it was left out on purpose.
        if (n == 0 && (first || leftOut_.contains(path))) {
            if (first) leftOut_.insert(path);
            continue;
        }
        if (n == 0) n = nextNumber();
        if (n > kLast) continue;  // no number is left
        paths_.insert(n, path);
        lasting_.insert(n, lasting);
        changed.append(n);
    }
    return changed;
}

void PortMap::setPath(int n, const QString& path) {
    if (n >= kFirst && n <= kLast) paths_.insert(n, path);
}

QStringList PortMap::names() const {
    QStringList out;
    for (int n : paths_.keys()) out.append(comName(n));
    return out;
}

int PortMap::comNumber(const QString& name) {
    if (!name.startsWith(QLatin1String("COM")) || name.size() < 4 || name[3] == u'0') return 0;
    bool ok = false;
    const int n = QStringView(name).mid(3).toInt(&ok);
    for (qsizetype i = 3; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return 0;  // toInt would take "+5" or " 5"
    return ok && n >= kFirst && n <= kLast ? n : 0;
}

PortAccess refusedOpen(QSerialPort::SerialPortError error, int accessErrno) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return PortAccess::Absent;
        case QSerialPort::PermissionError:
            return accessErrno == EACCES ? PortAccess::NoRights : PortAccess::Busy;
        default:
            return PortAccess::Busy;
    }
}

PortAccess openExclusively(const QString& path) {
    // QSerialPort takes the device's lock file and TIOCEXCL, so a port another program holds
    // does not open.
    QSerialPort port;
    port.setPortName(path);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return PortAccess::Free;
    }
    const QSerialPort::SerialPortError error = port.error();
    int accessErrno = 0;
    if (error == QSerialPort::PermissionError &&
        ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == -1)
        accessErrno = errno;
    return refusedOpen(error, accessErrno);
}

ProbeResult probePorts(const PortMap& map, const PortOpener& opener) {
    ProbeResult result;
    for (int n = PortMap::kFirst; n <= PortMap::kLast; ++n) {
        const QString path = map.path(n);
        if (path.isEmpty()) continue;
        switch (opener(path)) {
            case PortAccess::Free:
                result.names.append(PortMap::comName(n));
                result.portName = PortMap::comName(n);
                break;
            case PortAccess::NoRights:
                result.noRights.append(path);
                break;
            case PortAccess::Busy:
            case PortAccess::Absent:
                break;
        }
    }
    return result;
}

}  // namespace orvek
