#include "app/ReplaySetup.h"

#include <QFileInfo>

#include "capture/ReplayPort.h"
#include "serial/QtSerialDevice.h"
#include "serial/RoutedPort.h"

namespace orvek {

bool addReplayPort(TForm1Deps& deps, const QString& fileName, double speed, QString* error) {
    const int n = deps.portMap.nextNumber();
    if (n > PortMap::kLast) {
        if (error) *error = QStringLiteral("no COM number is free");
        return false;
    }
    const QString path = QFileInfo(fileName).absoluteFilePath();
    deps.portMap.setPath(n, path);
    deps.portTooltips.insert(
        n, QStringLiteral("Запись обмена %1").arg(QFileInfo(fileName).fileName()));
    deps.replay = {n, path, ReplayPort::clockOf(path).has_value()};
    // The capture is always there to be played; every other path is probed as before.
    deps.opener = [path, probe = deps.opener](const QString& p) {
        if (p == path) return PortAccess::Free;
        return probe ? probe(p) : openExclusively(p);
    };
    deps.makePort = [n, path, speed, make = deps.makePort](const PortMap& map) {
        std::unique_ptr<SerialPort> device =
            make ? make(map) : std::make_unique<QtSerialDevice>(map);
        auto port = std::make_unique<RoutedPort>(std::move(device));
        port->route(PortMap::comName(n), std::make_unique<ReplayPort>(path, speed));
        return std::unique_ptr<SerialPort>(std::move(port));
    };
    return true;
}

}  // namespace orvek
