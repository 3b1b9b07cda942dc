#include "serial/DeviceWatch.h"

namespace orvek {

DeviceWatch::DeviceWatch(const QString& folder, QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &DeviceWatch::devicesChanged);
    // Pseudo-terminals come and go under /dev/pts, which this does not watch: only real devices.
    watcher_.addPath(folder);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
}

}  // namespace orvek
