#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/OptionTable.h"

namespace orvek {

// Where and how the readings are published: the broker's URL, parsed, and the options that go
// with it. Built by mqttSettings() from what the command line gave; MqttPublisher takes it as it
// is.
struct MqttSettings {
    static constexpr int kDefaultQueueLimit = 100000;
    static constexpr int kPlainPort = 1883;
    static constexpr int kTlsPort = 8883;

    bool tls = false;  // mqtts://
    QString host;      // a name or an address; an IPv6 address without its brackets
    int port = kPlainPort;
    QString user;                              // empty: none
    QString password;                          // never shown, logged or written anywhere
    QString prefix = QStringLiteral("orvek");  // the topics' first levels
    QString caFile;                            // empty with TLS: the system's CA store
    QString certFile;                          // a client certificate and its key, both or neither
    QString keyFile;
    int queueLimit = kDefaultQueueLimit;  // messages held while the broker is away
    // Reconnection: the first retry after minDelayMs, doubling up to maxDelayMs. Tests shorten
    // them; the programs keep the defaults.
    int minDelayMs = 1000;
    int maxDelayMs = 60000;
    int keepAliveSeconds = 30;
    // Home-automation discovery (--mqtt-discovery): each instrument's sensors announced in
    // retained configs under discoveryPrefix (MqttDiscovery.h), sent again when the hub says it
    // is back.
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");

    // "mqtts://alice@broker.example:8883/site/orvek": the URL with the defaults filled in and no
    // password, for the programs' start-up line and the notices.
    QString describe() const;
    // "broker.example:8883"
    QString endpoint() const;
};

// What a URL names. Only the pure parse: no file is looked at.
struct MqttUrl {
    bool tls = false;
    QString host;
    int port = MqttSettings::kPlainPort;
    QString user;
    QString prefix = QStringLiteral("orvek");
};

// mqtt://[user@]host[:port][/prefix] or mqtts://…, read by QUrl (strict mode) with our rules on
// top. The scheme is case-insensitive; the user may hold %XX escapes; an IPv6 address stands in
// brackets; a host name comes back as QUrl writes it, in lower case and in its ASCII form.
// Default ports 1883 and 8883, default prefix "orvek" (several levels allowed; no wildcard, empty
// level or leading '$'). On a malformed URL returns nothing and sets `error` to one English line
// naming what is wrong; the error never repeats a password the URL may hold.
std::optional<MqttUrl> parseMqttUrl(const QString& url, QString& error);

// The command line's MQTT options as the programs read them.
struct MqttOptions {
    QString url;           // --mqtt URL
    QString caFile;        // --mqtt-cafile FILE
    QString certFile;      // --mqtt-cert FILE
    QString keyFile;       // --mqtt-key FILE
    QString passwordFile;  // --mqtt-password-file FILE
    int queueLimit = MqttSettings::kDefaultQueueLimit;
    bool discovery = false;   // --mqtt-discovery
    QString discoveryPrefix;  // --mqtt-discovery-prefix PREFIX; empty: the default
};

// The name of the environment variable that may hold the password.
inline constexpr char kMqttPasswordVariable[] = "ORVEK_MQTT_PASSWORD";

// The password from `passwordFile` if one is named, else from `environmentValue` (nullopt: the
// variable is not set). A file must be a regular file that only its owner may read, write or run
// (no group or other permission bits at all); one trailing newline (LF or CR LF) is dropped. An
// empty password is refused. Returns nothing and sets `error` (one English line, never holding
// the password) on any failure; returns an empty string when neither is given.
std::optional<QString> resolveMqttPassword(const QString& passwordFile,
                                           const std::optional<QString>& environmentValue,
                                           QString& error);

// The URL, the TLS files (each must be a readable regular file), the queue limit, the discovery
// prefix and the password (see resolveMqttPassword) checked together, as the programs do before
// they start. A password needs a user in the URL; TLS files need mqtts://; a client certificate
// needs its key and the other way round; a discovery prefix needs discovery and follows the rules
// of the URL's prefix.
std::optional<MqttSettings> mqttSettings(const MqttOptions& options,
                                         const std::optional<QString>& environmentPassword,
                                         QString& error);
// The same, reading ORVEK_MQTT_PASSWORD from the process's environment.
std::optional<MqttSettings> mqttSettings(const MqttOptions& options, QString& error);

// The MQTT options the recorder and the window share (--mqtt URL, --mqtt-cafile FILE, --mqtt-cert
// FILE, --mqtt-key FILE, --mqtt-password-file FILE, --mqtt-queue N, --mqtt-discovery,
// --mqtt-discovery-prefix PREFIX), declared once for both programs' tables.
void addMqttOptions(OptionTable& table);
// What a parsed table holds of them; false, with why in `error`, for a queue that is not a whole
// number in range.
bool mqttOptionsFrom(const OptionTable& table, MqttOptions& options, QString& error);
// What the options read ask for together: `out` stays empty when none was given. False,
// with why in `error`, for options without --mqtt URL or settings mqttSettings() refuses.
bool mqttFromCommandLine(const MqttOptions& options, std::optional<MqttSettings>& out,
                         QString& error);

}  // namespace orvek
