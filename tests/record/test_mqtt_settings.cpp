#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "record/MqttSettings.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

struct GoodUrl {
    const char* name;
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* user;
    const char* prefix;
};

TEST(MqttUrl, GoodUrlsGiveTheirPartsWithTheDefaultsFilledIn) {
    const GoodUrl rows[] = {
        {"a host alone", "mqtt://broker", false, "broker", 1883, "", "orvek"},
        {"TLS takes its own port", "mqtts://broker", true, "broker", 8883, "", "orvek"},
        {"user, port and a prefix of two levels", "mqtt://alice@broker.example:1884/site/hall-2",
         false, "broker.example", 1884, "alice", "site/hall-2"},
        // A host name is read case-blind, as DNS reads it; QUrl writes it in lower case.
        {"the scheme in capitals", "MQTTS://Broker", true, "broker", 8883, "", "orvek"},
        // The resolver takes a name in its ASCII form (Python's idna codec gives the same).
        {"a host name in Cyrillic", "mqtt://брокер.example", false, "xn--90aiopjd.example", 1883,
         "", "orvek"},
        {"an escaped '/' in the prefix makes two levels", "mqtt://h/a%2Fb", false, "h", 1883, "",
         "a/b"},
        {"an IPv6 address in brackets", "mqtt://[::1]:1885", false, "::1", 1885, "", "orvek"},
        {"a lone slash keeps the default prefix", "mqtt://h/", false, "h", 1883, "", "orvek"},
        {"an escaped '@' in the user", "mqtt://a%40b@h", false, "h", 1883, "a@b", "orvek"},
        {"the lowest port", "mqtt://h:1", false, "h", 1, "", "orvek"},
        {"the highest port", "mqtts://h:65535/x", true, "h", 65535, "", "x"},
        {"an address", "mqtt://127.0.0.1:2000/p", false, "127.0.0.1", 2000, "", "p"},
    };
    for (const GoodUrl& r : rows) {
        SCOPED_TRACE(r.name);
        QString error;
        const std::optional<MqttUrl> url = parseMqttUrl(QString::fromUtf8(r.url), error);
        ASSERT_TRUE(url.has_value()) << error.toStdString();
        EXPECT_EQ(url->tls, r.tls);
        EXPECT_EQ(url->host, QString::fromUtf8(r.host));
        EXPECT_EQ(url->port, r.port);
        EXPECT_EQ(url->user, QString::fromUtf8(r.user));
        EXPECT_EQ(url->prefix, QString::fromUtf8(r.prefix));
    }
}

struct BadUrl {
    const char* name;
    const char* url;
    const char* says;
};

TEST(MqttUrl, BadUrlsAreRefusedWithOneLineNamingWhatIsWrong) {
    const BadUrl rows[] = {
        {"empty", "", "empty"},
        {"no scheme", "broker:1883", "must start with mqtt:// or mqtts://"},
        {"an unknown scheme", "http://broker", "unknown scheme 'http'"},
        {"no host", "mqtt://", "names no host"},
        {"a port and no host", "mqtt://:1883", "names no host"},
        {"port 0", "mqtt://h:0", "port 0 is out of range (1 to 65535)"},
        {"a port past 65535", "mqtt://h:65536", "port 65536 is out of range"},
        {"a port of many digits", "mqtt://h:99999999999", "out of range"},
        {"a port that is no number", "mqtt://h:12a", "the port is not a number"},
        {"an empty port", "mqtt://h:", "empty port"},
        {"'+' in the prefix", "mqtt://h/a/+/b", "wildcard"},
        {"'#' in the prefix", "mqtt://h/a/#", "wildcard"},
        {"an empty level inside the prefix", "mqtt://h/a//b", "empty level"},
        {"an empty last level", "mqtt://h/a/", "empty level"},
        {"the broker's own topics", "mqtt://h/$SYS", "starts with '$'"},
        {"an empty user", "mqtt://@h", "empty user name"},
        {"a query", "mqtt://h/p?x=1", "query"},
        {"a blank", "mqtt://ho st", "blank"},
        {"a control character", "mqtt://h/p\x01", "control character"},
        {"IPv6 without brackets", "mqtt://h:1883:1", "brackets"},
        {"an open bracket", "mqtt://[::1", "without ']'"},
        {"brackets around no address", "mqtt://[zz]:1", "not an IPv6 address"},
        {"a bad escape in the user", "mqtt://bad%zz@h", "bad %-escape"},
        {"a host with a strange character", "mqtt://h!b", "not a host name"},
        {"an escaped '#' in the prefix", "mqtt://h/a%23b", "wildcard"},
        {"a '#' before the user's '@'", "mqtt://al#ice@h", "'#' before the '@'"},
        {"a control character escaped in the user", "mqtt://a%00b@h", "bad %-escape"},
        {"a good port beside a bad host", "mqtt://h!b:1883", "'h!b' is not a host name"},
    };
    for (const BadUrl& r : rows) {
        SCOPED_TRACE(r.name);
        QString error;
        EXPECT_FALSE(parseMqttUrl(QString::fromUtf8(r.url), error).has_value());
        EXPECT_TRUE(error.contains(QString::fromUtf8(r.says))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(QLatin1String("MQTT URL: "))) << error.toStdString();
        EXPECT_FALSE(error.contains(u'\n'));
    }
}

// A password typed into the URL must not come back in the error that refuses it: the error goes
// to a terminal, a journal, a support mail.
TEST(MqttUrl, APasswordInTheUrlIsRefusedWithoutRepeatingIt) {
    for (const char* url : {"mqtt://alice:Secr3t@h", "mqtts://alice:Se/cr3t@h:8883/p",
                            "mqtt://alice:Secr3t:more@h"}) {
        SCOPED_TRACE(url);
        QString error;
        EXPECT_FALSE(parseMqttUrl(QString::fromUtf8(url), error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String("holds a password"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("ORVEK_MQTT_PASSWORD")));
        EXPECT_FALSE(error.contains(QLatin1String("cr3t"))) << error.toStdString();
    }
}

class MqttPasswordFile : public ::testing::Test {
  protected:
    QString write(const QByteArray& content, mode_t mode) {
        const QString path = dir_.filePath(QStringLiteral("password"));
        QFile::remove(path);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    QTemporaryDir dir_;
};

struct PasswordRow {
    const char* name;
    QByteArray content;
    mode_t mode;
    const char* password;  // nullptr: refused
    const char* says;
};

TEST_F(MqttPasswordFile, OnlyAFileItsOwnerAloneMayUseGivesThePasswordLessOneNewline) {
    const PasswordRow rows[] = {
        {"owner read and write, LF", "Secr3t\n", 0600, "Secr3t", ""},
        {"owner read only, CR LF", "Secr3t\r\n", 0400, "Secr3t", ""},
        {"no newline at all", "Secr3t", 0600, "Secr3t", ""},
        {"blanks are the password's own", " Secr3t \n", 0600, " Secr3t ", ""},
        {"only one newline is dropped", "Secr3t\n\n", 0600, nullptr, "more than one line"},
        {"group may read", "Secr3t\n", 0640, nullptr, "may be read by others (mode 0640)"},
        {"others may read", "Secr3t\n", 0604, nullptr, "(mode 0604)"},
        {"group may only run it", "Secr3t\n", 0610, nullptr, "(mode 0610)"},
        {"others may only write", "Secr3t\n", 0602, nullptr, "(mode 0602)"},
        {"empty", "", 0600, nullptr, "holds no password"},
        {"a newline alone", "\n", 0600, nullptr, "holds no password"},
        {"two lines", "Secr3t\nmore\n", 0600, nullptr, "more than one line"},
        {"not UTF-8", "Secr3t\xff\n", 0600, nullptr, "not UTF-8"},
    };
    for (const PasswordRow& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = write(r.content, r.mode);
        QString error;
        const std::optional<QString> password = resolveMqttPassword(path, std::nullopt, error);
        if (r.password) {
            ASSERT_TRUE(password.has_value()) << error.toStdString();
            EXPECT_EQ(*password, QString::fromUtf8(r.password));
        } else {
            EXPECT_FALSE(password.has_value());
            EXPECT_TRUE(error.contains(QString::fromUtf8(r.says))) << error.toStdString();
            EXPECT_TRUE(error.contains(path));
            EXPECT_FALSE(error.contains(QLatin1String("Secr3t"))) << error.toStdString();
        }
    }
}

// A FIFO opened for reading would hold the program until someone writes to it.
TEST_F(MqttPasswordFile, AnythingButARegularFileIsRefusedAtOnce) {
    const QString fifo = dir_.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir_.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    for (const QString& path : {fifo, folder}) {
        QString error;
        EXPECT_FALSE(resolveMqttPassword(path, std::nullopt, error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String("is not a regular file"))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(resolveMqttPassword(dir_.filePath(QStringLiteral("missing")), std::nullopt, error)
                     .has_value());
    EXPECT_TRUE(error.contains(QLatin1String("cannot open"))) << error.toStdString();
}

TEST_F(MqttPasswordFile, TheFileWinsOverTheEnvironmentWhichServesWhenNoFileIsNamed) {
    const QString path = write("FromFile\n", 0600);
    QString error;
    EXPECT_EQ(resolveMqttPassword(path, QStringLiteral("FromEnv"), error),
              QStringLiteral("FromFile"));
    EXPECT_EQ(resolveMqttPassword(QString(), QStringLiteral("FromEnv"), error),
              QStringLiteral("FromEnv"));
    EXPECT_EQ(resolveMqttPassword(QString(), QString(), error), QString());
    EXPECT_EQ(resolveMqttPassword(QString(), std::nullopt, error), QString());
}

TEST_F(MqttPasswordFile, TheProcessEnvironmentIsRead) {
    MqttOptions o;
    o.url = QStringLiteral("mqtt://alice@h");
    qputenv(kMqttPasswordVariable, "FromEnv");
    QString error;
    const std::optional<MqttSettings> s = mqttSettings(o, error);
    qunsetenv(kMqttPasswordVariable);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->password, QStringLiteral("FromEnv"));
    EXPECT_FALSE(s->describe().contains(QLatin1String("FromEnv")));
}

class MqttOptionsCheck : public MqttPasswordFile {
  protected:
    QString file(const char* name) {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
};

TEST_F(MqttOptionsCheck, OptionsAreCheckedTogetherWithTheUrl) {
    const QString ca = file("ca.crt");
    const QString cert = file("client.crt");
    const QString key = file("client.key");
    const QString pw = write("Secr3t\n", 0600);
    struct Row {
        const char* name;
        MqttOptions options;
        std::optional<QString> environment;
        const char* says;  // "" when accepted
    };
    auto options = [](const char* url, QString ca = {}, QString cert = {}, QString key = {},
                      QString passwordFile = {}, int queue = MqttSettings::kDefaultQueueLimit) {
        MqttOptions o;
        o.url = QString::fromUtf8(url);
        o.caFile = ca;
        o.certFile = cert;
        o.keyFile = key;
        o.passwordFile = passwordFile;
        o.queueLimit = queue;
        return o;
    };
    auto discovery = [&options](const char* prefix, bool on) {
        MqttOptions o = options("mqtt://h");
        o.discovery = on;
        o.discoveryPrefix = QString::fromUtf8(prefix);
        return o;
    };
    const Row rows[] = {
        {"TLS with a CA and a client certificate", options("mqtts://h", ca, cert, key), {}, ""},
        {"a CA file with a plain URL",
         options("mqtt://h", ca),
         {},
         "--mqtt-cafile needs an mqtts://"},
        {"a certificate without its key", options("mqtts://h", {}, cert), {}, "go together"},
        {"a key without its certificate", options("mqtts://h", {}, {}, key), {}, "go together"},
        {"a CA file that is missing",
         options("mqtts://h", dir_.filePath("nothere")),
         {},
         "--mqtt-cafile: cannot read"},
        {"a CA file that is a folder", options("mqtts://h", dir_.path()), {}, "not a regular file"},
        {"a queue of none", options("mqtt://h", {}, {}, {}, {}, 0), {}, "queue holds 1 to"},
        {"a password file and a user", options("mqtt://alice@h", {}, {}, {}, pw), {}, ""},
        {"a password file and no user",
         options("mqtt://h", {}, {}, {}, pw),
         {},
         "--mqtt-password-file is given, but the MQTT URL names no user"},
        {"the variable and no user", options("mqtt://h"), QStringLiteral("x"),
         "ORVEK_MQTT_PASSWORD is set, but the MQTT URL names no user"},
        {"a bad URL comes first", options("ftp://h", ca), {}, "unknown scheme"},
        {"discovery under its own prefix", discovery("ha/site-2", true), {}, ""},
        {"a discovery prefix without discovery",
         discovery("ha", false),
         {},
         "--mqtt-discovery-prefix needs --mqtt-discovery"},
        {"a discovery prefix with a wildcard",
         discovery("ha/+", true),
         {},
         "--mqtt-discovery-prefix: 'ha/+' holds an MQTT wildcard"},
        {"a discovery prefix with an empty level",
         discovery("ha//x", true),
         {},
         "has an empty level"},
        {"a discovery prefix of the broker's", discovery("$SYS", true), {}, "starts with '$'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QString error;
        const std::optional<MqttSettings> s = mqttSettings(r.options, r.environment, error);
        if (*r.says == '\0') {
            EXPECT_TRUE(s.has_value()) << error.toStdString();
        } else {
            EXPECT_FALSE(s.has_value());
            EXPECT_TRUE(error.contains(QString::fromUtf8(r.says))) << error.toStdString();
        }
    }
}

TEST_F(MqttOptionsCheck, TheSettingsDescribeTheBrokerWithoutThePassword) {
    MqttOptions o;
    o.url = QStringLiteral("mqtts://alice@[::1]/site");
    o.passwordFile = write("Secr3t\n", 0600);
    QString error;
    const std::optional<MqttSettings> s = mqttSettings(o, std::nullopt, error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->password, QStringLiteral("Secr3t"));
    EXPECT_EQ(s->describe(), QStringLiteral("mqtts://alice@[::1]:8883/site"));
    EXPECT_EQ(s->endpoint(), QStringLiteral("[::1]:8883"));
    EXPECT_FALSE(s->discovery);
    EXPECT_EQ(s->discoveryPrefix, QStringLiteral("homeassistant"));
}

}  // namespace
}  // namespace orvek
