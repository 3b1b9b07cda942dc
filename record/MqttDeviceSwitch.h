#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace orvek {

// Which instrument the readings come from, and what moving to another one owes. The connection's
// will names one instrument's status topic, so it waits for the first reading that names a device;
// a reading from another instrument makes that one current, owes the old one "offline" until the
// broker has acknowledged one, and asks for a connection whose will names the new one. No socket
// and no time here: the publisher asks and acts.
class MqttDeviceSwitch {
  public:
    // An entry's device before any reading named one: it goes out under the connection's.
    static constexpr quint16 kNoDevice = 0xffff;
    struct Topics {
        QByteArray reading, failure, status;
    };

    explicit MqttDeviceSwitch(QString prefix) : prefix_(std::move(prefix)) {}

    // The instrument a reading's DeviceNumber names becomes the current one. True when another
    // was current before.
    bool take(const QString& deviceNumber);
    int current() const { return current_; }
    // current() as a queue entry keeps it.
    quint16 currentEntryDevice() const;
    // The current instrument's topic level, empty before the first reading.
    QString currentLevel() const;
    // Every instrument's topic level the readings have named, in the order they came.
    const QStringList& levels() const { return levels_; }
    const Topics& topics(int device) const { return topics_[static_cast<std::size_t>(device)]; }

    // A connection attempt names the current instrument in its will: that status topic.
    QByteArray willForAttempt();
    int willDevice() const { return will_; }
    // The connection's will names another instrument than the one the readings now come from.
    bool needsSwitch() const { return current_ >= 0 && will_ != current_; }

    // The devices to say "offline" for now, on a connection whose will is willDevice(): those
    // left behind and not yet acknowledged offline; with `leaving`, the connection's own too,
    // since a connection left on purpose sends no will.
    std::vector<int> offlineToSay(bool leaving);
    void offlineHanded(int mid, int device);
    // Whether `mid` was one of those "offline"s; its device is then no longer owed.
    bool acknowledged(int mid);
    bool offlineInFlight() const { return !offlineMids_.empty(); }
    // The connection is gone: what it did not acknowledge is owed to the next.
    void connectionGone() { offlineMids_.clear(); }

  private:
    int deviceIndex(const QString& level);

    QString prefix_;
    QStringList levels_;
    std::vector<Topics> topics_;  // levels_'s
    QString deviceText_;          // the number current_ was found for, as the row gave it
    int current_ = -1;
    int will_ = -1;
    std::vector<int> owed_;                         // devices still to be said offline
    std::vector<std::pair<int, int>> offlineMids_;  // (mid, device), not yet acknowledged
};

}  // namespace orvek
