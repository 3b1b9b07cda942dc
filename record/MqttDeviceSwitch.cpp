#include "record/MqttDeviceSwitch.h"

#include <algorithm>

#include "record/MqttPayload.h"

namespace orvek {

bool MqttDeviceSwitch::take(const QString& deviceNumber) {
    // The same instrument, frame after frame: its number is turned into a topic level once.
    if (current_ >= 0 && deviceNumber == deviceText_) return false;
    const int device = deviceIndex(deviceTopicLevel(deviceNumber));
    deviceText_ = deviceNumber;
    if (device == current_) return false;
    const int old = current_;
    current_ = device;
    // The current one's status is its connection's to say.
    std::erase(owed_, device);
    if (old < 0) return false;
    if (std::find(owed_.begin(), owed_.end(), old) == owed_.end()) owed_.push_back(old);
    return true;
}

quint16 MqttDeviceSwitch::currentEntryDevice() const {
    return current_ < 0 ? kNoDevice : static_cast<quint16>(current_);
}

QString MqttDeviceSwitch::currentLevel() const {
    return current_ < 0 ? QString() : levels_[current_];
}

int MqttDeviceSwitch::deviceIndex(const QString& level) {
    const qsizetype i = levels_.indexOf(level);
    if (i >= 0) return static_cast<int>(i);
    const QByteArray base = (prefix_ + u'/' + level + u'/').toUtf8();
    Topics topics{base + "reading", base + "failure", base + "status"};
    // Instruments are few; a stream of made-up numbers shares the last slot rather than grow.
    if (levels_.size() >= kNoDevice - 1) {
        levels_.back() = level;
        topics_.back() = std::move(topics);
        return static_cast<int>(levels_.size() - 1);
    }
    levels_ << level;
    topics_.push_back(std::move(topics));
    return static_cast<int>(levels_.size() - 1);
}

QByteArray MqttDeviceSwitch::willForAttempt() {
    will_ = current_;
    return topics(will_).status;
}

std::vector<int> MqttDeviceSwitch::offlineToSay(bool leaving) {
    if (leaving && will_ >= 0 && std::find(owed_.begin(), owed_.end(), will_) == owed_.end()) {
        owed_.push_back(will_);
    }
    std::vector<int> out;
    for (int d : owed_) {
        if (d != will_ || leaving) out.push_back(d);
    }
    return out;
}

void MqttDeviceSwitch::offlineHanded(int mid, int device) {
    offlineMids_.emplace_back(mid, device);
}

bool MqttDeviceSwitch::acknowledged(int mid) {
    const auto it = std::find_if(offlineMids_.begin(), offlineMids_.end(),
                                 [mid](const auto& m) { return m.first == mid; });
    if (it == offlineMids_.end()) return false;
    std::erase(owed_, it->second);
    offlineMids_.erase(it);
    return true;
}

}  // namespace orvek
