#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <map>

#include "record/MqttDiscovery.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

MqttSettings siteSettings() {
    MqttSettings s;
    s.prefix = QStringLiteral("site/hall-2");
    s.discovery = true;
    return s;
}

std::map<QString, QJsonObject> byKey(const std::vector<DiscoveryConfig>& configs) {
    std::map<QString, QJsonObject> out;
    for (const DiscoveryConfig& c : configs) {
        const QJsonObject o = QJsonDocument::fromJson(c.payload).object();
        // The key the template reads: "{{ value_json.VoltageA if …".
        const QString t = o[QStringLiteral("value_template")].toString();
        const qsizetype at = t.indexOf(QStringLiteral("value_json.")) + 11;
        out[t.mid(at, t.indexOf(u' ', at) - at)] = o;
    }
    return out;
}

// What the hub must be told of each quantity, as the convention names it (device class, unit,
// state class); the angles have no device class and are not announced.
TEST(MqttDiscovery, EachQuantityIsASensorWithItsDeviceClassUnitAndStateClass) {
    struct Row {
        const char* key;
        const char* deviceClass;  // "" for none
        const char* unit;         // "" for none
        const char* stateClass;
    };
    const Row rows[] = {
        {"VoltageA", "voltage", "V", "measurement"},
        {"VoltageC", "voltage", "V", "measurement"},
        {"CurrentB", "current", "A", "measurement"},
        {"CurrentN", "current", "A", "measurement"},
        {"Frequency", "frequency", "Hz", "measurement"},
        {"PowerPA", "power", "W", "measurement"},
        {"PowerP", "power", "W", "measurement"},
        {"PowerSB", "apparent_power", "VA", "measurement"},
        {"PowerS", "apparent_power", "VA", "measurement"},
        {"PowerQC", "reactive_power", "var", "measurement"},
        {"PowerQ", "reactive_power", "var", "measurement"},
        {"CosA", "power_factor", "", "measurement"},
        {"UnbalanceU2", "", "%", "measurement"},
        {"EnergyImport", "energy", "kWh", "total_increasing"},
        {"EnergyExport", "energy", "kWh", "total_increasing"},
        {"ReactiveEnergyImport", "reactive_energy", "kvarh", "total_increasing"},
    };
    const std::map<QString, QJsonObject> configs =
        byKey(discoveryConfigs(siteSettings(), QStringLiteral("000123"), true));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_TRUE(configs.count(QString::fromUtf8(r.key)));
        const QJsonObject& o = configs.at(QString::fromUtf8(r.key));
        EXPECT_EQ(o.value("device_class").toString(), QString::fromUtf8(r.deviceClass));
        EXPECT_EQ(o.contains("device_class"), *r.deviceClass != 0);
        EXPECT_EQ(o.value("unit_of_measurement").toString(), QString::fromUtf8(r.unit));
        EXPECT_EQ(o.value("state_class").toString(), QString::fromUtf8(r.stateClass));
    }
    EXPECT_EQ(configs.count(QStringLiteral("AngleUA")), 0u);
}

// One device per instrument, told apart from another site's instrument of the same number, its
// sensors reading the instrument's reading topic and available by its status topic.
TEST(MqttDiscovery, OneDevicePerInstrumentOnItsOwnTopics) {
    const MqttSettings s = siteSettings();
    const std::vector<DiscoveryConfig> configs =
        discoveryConfigs(s, QStringLiteral("000123"), false);
    QSet<QString> ids;
    for (const DiscoveryConfig& c : configs) {
        SCOPED_TRACE(c.topic.toStdString());
        const QJsonObject o = QJsonDocument::fromJson(c.payload).object();
        EXPECT_TRUE(c.topic.startsWith("homeassistant/sensor/site_hall-2_000123/"));
        EXPECT_TRUE(c.topic.endsWith("/config"));
        EXPECT_EQ(c.topic.count('/'), 4);
        ids << o["unique_id"].toString();
        EXPECT_EQ(o["state_topic"].toString(), "site/hall-2/000123/reading");
        EXPECT_EQ(o["availability_topic"].toString(), "site/hall-2/000123/status");
        EXPECT_EQ(o["payload_available"].toString(), "online");
        EXPECT_EQ(o["payload_not_available"].toString(), "offline");
        const QJsonObject device = o["device"].toObject();
        EXPECT_EQ(device["identifiers"].toArray().first().toString(), "site_hall-2_000123");
        EXPECT_EQ(device["name"].toString(), "Велорн 000123");
        // As the About text names them: "…прибора Велорн-Т-A и Велорн-КЭ-A. Версия 6.3…".
        EXPECT_EQ(device["manufacturer"].toString(), "Велорн");
        EXPECT_EQ(device["model"].toString(), "Велорн-Т-A, Велорн-КЭ-A");
        EXPECT_EQ(device["sw_version"].toString(), "ORVEK 6.3");
        EXPECT_EQ(o["origin"].toObject()["name"].toString(), "ORVEK");
        EXPECT_EQ(o["origin"].toObject()["sw_version"].toString(), "6.3");
        EXPECT_FALSE(o["state_topic"].toString().contains("Energy"));
    }
    EXPECT_EQ(ids.size(), static_cast<qsizetype>(configs.size()));
    // Without energy totals to publish, no energy counter is announced.
    EXPECT_EQ(byKey(configs).count(QStringLiteral("EnergyImport")), 0u);
    EXPECT_EQ(configs.size() + 4, discoveryConfigs(s, QStringLiteral("000123"), true).size());

    MqttSettings other = s;
    other.prefix = QStringLiteral("site/hall-3");
    other.discoveryPrefix = QStringLiteral("ha/discovery");
    const std::vector<DiscoveryConfig> elsewhere =
        discoveryConfigs(other, QStringLiteral("000123"), false);
    EXPECT_TRUE(elsewhere[0].topic.startsWith("ha/discovery/sensor/site_hall-3_000123/"));
    EXPECT_FALSE(ids.contains(
        QJsonDocument::fromJson(elsewhere[0].payload).object()["unique_id"].toString()));
    EXPECT_EQ(discoveryStatusTopic(other), "ha/discovery/status");
}

TEST(MqttDiscovery, OnlyConfigsOfOurOriginForOurReadingsAreOurs) {
    const MqttSettings s = siteSettings();
    const QByteArray ours = discoveryConfigs(s, QStringLiteral("000123"), false)[0].payload;
    const QByteArray topic = "homeassistant/sensor/site_hall-2_000123/voltage_a/config";
    const auto edited = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = QJsonDocument::fromJson(ours).object();
        o[QLatin1String(key)] = value;
        return QJsonDocument(o).toJson();
    };
    const struct {
        const char* name;
        QByteArray topic;
        QByteArray payload;
        bool ours;
    } rows[] = {
        {"ours", topic, ours, true},
        {"another program's", topic, edited("origin", QJsonObject{{"name", "zigbee2mqtt"}}), false},
        {"of another prefix", topic, edited("state_topic", "site/hall-3/000123/reading"), false},
        {"of a prefix that only starts alike", topic,
         edited("state_topic", "site/hall-2/x/000123/reading"), false},
        {"no reading topic", topic, edited("state_topic", "site/hall-2/000123/status"), false},
        {"under another discovery prefix", "ha/sensor/n/o/config", ours, false},
        {"an empty payload, already removed", topic, {}, false},
        {"no JSON", topic, "online", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(isOurDiscoveryConfig(s, r.topic, r.payload), r.ours) << r.name;
}

}  // namespace
}  // namespace orvek
