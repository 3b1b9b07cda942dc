#include "serial/DeviceIdentity.h"

#include <QDir>
#include <QFileInfo>

namespace orvek {

QString lastingDeviceName(const QString& path, const QString& byIdFolder) {
    const QString node = currentDeviceNode(path);
    if (node.isEmpty()) return path;
    const QDir folder(byIdFolder);
    if (QFileInfo(path).absolutePath() == folder.absolutePath()) return path;
    // A handful of links at most: one per USB serial interface plugged in.
    const QFileInfoList links = folder.entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == node) return link.absoluteFilePath();
    }
    return path;
}

QString currentDeviceNode(const QString& name) {
    return QFileInfo(name).canonicalFilePath();
}

}  // namespace orvek
