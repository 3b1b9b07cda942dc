#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace orvek {

// Tells when serial devices may have come or gone: the kernel's inotify on /dev (udev makes and
// removes the nodes there, and /dev/serial with them), so nothing runs while nothing changes. A
// plug-in makes several entries at once; they are told as one, a moment after the last.
class DeviceWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSettleMs = 300;

    explicit DeviceWatch(const QString& folder = QStringLiteral("/dev"), QObject* parent = nullptr);

  signals:
    void devicesChanged();

  private:
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace orvek
