#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "record/MqttSettings.h"

namespace orvek {

// `orvek-record --mqtt-forget-discovery`: removes the discovery configs ORVEK announced for the
// readings under settings.prefix (isOurDiscoveryConfig) from under settings.discoveryPrefix, so
// that the hub forgets those devices. It connects, takes the retained configs the broker holds
// (all of them are in once a message it sends itself after subscribing has come back), sends an
// empty retained payload for each of ours and waits for the broker to have them all. Blocks for
// at most `bound`. Returns how many it removed; nothing, with one English line in `error`, when
// the broker cannot be reached or does not answer in time.
std::optional<int> forgetDiscovery(const MqttSettings& settings, std::chrono::milliseconds bound,
                                   QString& error);

}  // namespace orvek
