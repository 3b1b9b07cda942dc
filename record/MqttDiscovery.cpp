#include "record/MqttDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvek {
namespace {

// The window's About text names the family and its two models; the readings do not say which
// of them is on the line.
const char kManufacturer[] = "Велорн";
const char kModels[] = "Велорн-Т-A, Велорн-КЭ-A";
const char kProgram[] = "ORVEK";

QString version() {
    return QStringLiteral(ORVEK_VERSION);
}

// A topic level or an id may hold only [0-9A-Za-z_-]; the prefix's levels are joined by '_'.
QString idText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                          (u >= 'a' && u <= 'z') || u == '_' || u == '-';
        out += keep ? c : QChar(u'_');
    }
    return out;
}

QString readingTopic(const MqttSettings& s, const QString& deviceLevel) {
    return s.prefix + u'/' + deviceLevel + QStringLiteral("/reading");
}

// The value from the reading's key; a text the instrument sent that reads as no number is the
// hub's "unknown" ("None"), not an error. A key that only TechFrames carry renders nothing for a
// KkkFrame, and a numeric sensor keeps its state then.
QString valueTemplate(const DiscoverySensor& sensor) {
    const QString v = QStringLiteral("value_json.") + QLatin1String(sensor.key);
    const QString value = QStringLiteral("{{ %1 if %1 is number else None }}").arg(v);
    if (!sensor.techOnly) return value;
    return QStringLiteral("{% if %1 is defined %}%2{% endif %}").arg(v, value);
}

}  // namespace

const std::vector<DiscoverySensor>& discoverySensors() {
    static const std::vector<DiscoverySensor> sensors{
        {"VoltageA", "voltage_a", "Напряжение A", "voltage", "V"},
        {"VoltageB", "voltage_b", "Напряжение B", "voltage", "V"},
        {"VoltageC", "voltage_c", "Напряжение C", "voltage", "V"},
        {"Frequency", "frequency", "Частота", "frequency", "Hz", false, true},
        {"CurrentA", "current_a", "Ток A", "current", "A"},
        {"CurrentB", "current_b", "Ток B", "current", "A"},
        {"CurrentC", "current_c", "Ток C", "current", "A"},
        {"CurrentN", "current_n", "Ток N", "current", "A", false, true},
        {"PowerPA", "power_p_a", "Активная мощность A", "power", "W"},
        {"PowerPB", "power_p_b", "Активная мощность B", "power", "W"},
        {"PowerPC", "power_p_c", "Активная мощность C", "power", "W"},
        {"PowerP", "power_p", "Активная мощность", "power", "W"},
        {"PowerSA", "power_s_a", "Полная мощность A", "apparent_power", "VA"},
        {"PowerSB", "power_s_b", "Полная мощность B", "apparent_power", "VA"},
        {"PowerSC", "power_s_c", "Полная мощность C", "apparent_power", "VA"},
        {"PowerS", "power_s", "Полная мощность", "apparent_power", "VA"},
        {"PowerQA", "power_q_a", "Реактивная мощность A", "reactive_power", "var"},
        {"PowerQB", "power_q_b", "Реактивная мощность B", "reactive_power", "var"},
        {"PowerQC", "power_q_c", "Реактивная мощность C", "reactive_power", "var"},
        {"PowerQ", "power_q", "Реактивная мощность", "reactive_power", "var"},
        {"CosA", "cos_a", "Коэффициент мощности A", "power_factor", nullptr},
        {"CosB", "cos_b", "Коэффициент мощности B", "power_factor", nullptr},
        {"CosC", "cos_c", "Коэффициент мощности C", "power_factor", nullptr},
        // Unbalance has no device class of its own.
        {"UnbalanceU2", "unbalance_u2", "Несимметрия напряжения u2", nullptr, "%"},
        {"UnbalanceU0", "unbalance_u0", "Несимметрия напряжения u0", nullptr, "%"},
        {"EnergyImport", "energy_import", "Активная энергия, потребление", "energy", "kWh", true,
         false, true},
        {"EnergyExport", "energy_export", "Активная энергия, отдача", "energy", "kWh", true, false,
         true},
        {"ReactiveEnergyImport", "reactive_energy_import", "Реактивная энергия, потребление",
         "reactive_energy", "kvarh", true, false, true},
        {"ReactiveEnergyExport", "reactive_energy_export", "Реактивная энергия, отдача",
         "reactive_energy", "kvarh", true, false, true},
    };
    return sensors;
}

QByteArray discoveryStatusTopic(const MqttSettings& settings) {
    return (settings.discoveryPrefix + QStringLiteral("/status")).toUtf8();
}

QByteArray discoveryConfigFilter(const MqttSettings& settings) {
    return (settings.discoveryPrefix + QStringLiteral("/sensor/+/+/config")).toUtf8();
}

QString discoveryNode(const MqttSettings& settings, const QString& deviceLevel) {
    return idText(settings.prefix) + u'_' + idText(deviceLevel);
}

std::vector<DiscoveryConfig> discoveryConfigs(const MqttSettings& settings,
                                              const QString& deviceLevel, bool energy) {
    const QString node = discoveryNode(settings, deviceLevel);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{node}},
        {QStringLiteral("name"), QString::fromUtf8(kManufacturer) + u' ' + deviceLevel},
        {QStringLiteral("manufacturer"), QString::fromUtf8(kManufacturer)},
        {QStringLiteral("model"), QString::fromUtf8(kModels)},
        {QStringLiteral("sw_version"), QLatin1String(kProgram) + u' ' + version()}};
    const QJsonObject origin{{QStringLiteral("name"), QLatin1String(kProgram)},
                             {QStringLiteral("sw_version"), version()}};
    const QString state = readingTopic(settings, deviceLevel);
    const QString availability = settings.prefix + u'/' + deviceLevel + QStringLiteral("/status");
    std::vector<DiscoveryConfig> out;
    for (const DiscoverySensor& sensor : discoverySensors()) {
        if (sensor.energy && !energy) continue;
        QJsonObject config{
            {QStringLiteral("name"), QString::fromUtf8(sensor.name)},
            {QStringLiteral("has_entity_name"), true},
            {QStringLiteral("unique_id"), node + u'_' + QLatin1String(sensor.objectId)},
            {QStringLiteral("state_topic"), state},
            {QStringLiteral("value_template"), valueTemplate(sensor)},
            {QStringLiteral("state_class"),
             sensor.counter ? QStringLiteral("total_increasing") : QStringLiteral("measurement")},
            {QStringLiteral("availability_topic"), availability},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
            {QStringLiteral("qos"), 1},
            {QStringLiteral("device"), device},
            {QStringLiteral("origin"), origin}};
        if (sensor.deviceClass)
            config.insert(QStringLiteral("device_class"), QLatin1String(sensor.deviceClass));
        if (sensor.unit)
            config.insert(QStringLiteral("unit_of_measurement"), QLatin1String(sensor.unit));
        out.push_back({(settings.discoveryPrefix + QStringLiteral("/sensor/") + node + u'/' +
                        QLatin1String(sensor.objectId) + QStringLiteral("/config"))
                           .toUtf8(),
                       QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return out;
}

bool isOurDiscoveryConfig(const MqttSettings& settings, const QByteArray& topic,
                          const QByteArray& payload) {
    const QByteArray under = (settings.discoveryPrefix + QStringLiteral("/sensor/")).toUtf8();
    if (!topic.startsWith(under) || !topic.endsWith("/config") || payload.isEmpty()) return false;
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    if (o.value(QStringLiteral("origin")).toObject().value(QStringLiteral("name")).toString() !=
        QLatin1String(kProgram))
        return false;
    // "<prefix>/<device>/reading": the device one level, no more.
    const QString state = o.value(QStringLiteral("state_topic")).toString();
    const QString head = settings.prefix + u'/';
    const QString tail = QStringLiteral("/reading");
    if (state.size() <= head.size() + tail.size() || !state.startsWith(head) ||
        !state.endsWith(tail))
        return false;
    return !state.mid(head.size(), state.size() - head.size() - tail.size()).contains(u'/');
}

}  // namespace orvek
