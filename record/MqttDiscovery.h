#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "record/MqttSettings.h"

namespace orvek {

// Home-automation discovery as Home Assistant's MQTT integration reads it: one retained config
// per sensor under "<discovery prefix>/sensor/<node>/<object>/config", so that a hub builds the
// instrument's device and its sensors by itself. Pure functions: what to send, and whether a
// config found on a broker is one of ours.
//
// <node> is the instrument's id, our topic prefix (its '/' as '_') and the device's topic level:
// "orvek_000123", or "site_hall-2_000123" for the prefix site/hall-2, so two sites with an
// instrument of the same number stay two devices. <object> names the quantity ("voltage_a").
// Every config carries:
//   - the device: its identifiers (the node), its name ("Велорн 000123"), the manufacturer and
//     the models as the window's About text names them, and the program's version;
//   - "origin": ORVEK and its version;
//   - the reading topic as state_topic and a value_template that takes the value from the
//     reading's key ("{{ value_json.VoltageA … }}"): a value that is no number gives "None", the
//     hub's unknown;
//   - the status topic as availability ("online" / "offline");
//   - its device_class, unit_of_measurement and state_class (measurement; total_increasing for
//     the energy counters) and a unique_id, the node and the object.
// Frequency and N current come with TechFrames only (MqttPayload.h): their template renders
// nothing for a KkkFrame's payload, which the hub's numeric sensors take as no new state.
struct DiscoveryConfig {
    QByteArray topic;
    QByteArray payload;  // compact JSON; empty removes the config
};

// What the payload's key of a sensor measures, as the hub's sensor takes it.
struct DiscoverySensor {
    const char* key;          // the payload's key: "VoltageA"
    const char* objectId;     // "voltage_a"
    const char* name;         // as the hub shows it, in Russian like the window
    const char* deviceClass;  // nullptr: none
    const char* unit;         // nullptr: none
    bool counter = false;     // state_class total_increasing, not measurement
    bool techOnly = false;    // in TechFrames' payloads only
    bool energy = false;      // from the recorder's energy totals only
};
const std::vector<DiscoverySensor>& discoverySensors();

// The hub's own status topic: "<discovery prefix>/status", "online" when it (re)starts.
QByteArray discoveryStatusTopic(const MqttSettings& settings);
// The instrument's id, the node of its configs.
QString discoveryNode(const MqttSettings& settings, const QString& deviceLevel);
// The configs of the instrument whose topic level is `deviceLevel`; with `energy`, its energy
// counters too (only a publisher that keeps them announces them).
std::vector<DiscoveryConfig> discoveryConfigs(const MqttSettings& settings,
                                              const QString& deviceLevel, bool energy);
// Whether a retained config found on the broker was announced by ORVEK for the readings under
// settings.prefix: its origin is ORVEK and its state topic one of our reading topics.
bool isOurDiscoveryConfig(const MqttSettings& settings, const QByteArray& topic,
                          const QByteArray& payload);
// The topic filter that finds every sensor config under the discovery prefix.
QByteArray discoveryConfigFilter(const MqttSettings& settings);

}  // namespace orvek
