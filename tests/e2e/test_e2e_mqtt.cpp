// Readings to the plant, from outside: orvek-sim and orvek-record as processes of their own, a
// real mosquitto broker started here, and a subscriber that judges what arrived against the
// readings log. Every wait is bounded and generous; nothing here measures speed.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "analysis/Energy.h"
#include "analysis/Load.h"
#include "analysis/Spacing.h"
#include "record/MqttDiscovery.h"
#include "record/MqttPayload.h"
#include "record/ReadingsRow.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/Processes.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

constexpr int kWaitMs = 20000;
const QByteArray kPrefix = "e2e";

// orvek-sim on a link of its own, and orvek-record on that link, publishing.
class Plant : public ::testing::Test {
  protected:
    void SetUp() override {
        if (mosquittoExecutable().isEmpty()) {
            if (qEnvironmentVariableIsSet("CI")) FAIL() << "no mosquitto binary in CI";
            GTEST_SKIP() << "no mosquitto binary (Debian package mosquitto)";
        }
        link = dir.filePath("instrument");
        logs = dir.filePath("logs");
        ASSERT_TRUE(QDir().mkpath(logs));
    }
    void TearDown() override { endProcesses({&recorder, &sim}); }

    void startSim(const QStringList& rate = {"--rate", "2"}) {
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(ORVEK_SIM_BIN),
                  rate + QStringList{"--seed", "3", "--link", link, "--away", "300"});
        ASSERT_TRUE(sim.waitForStarted(kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, kWaitMs));
    }
    void startRecorder(const QStringList& mqtt, const QProcessEnvironment& env = {}) {
        if (!env.isEmpty()) recorder.setProcessEnvironment(env);
        recorder.start(QStringLiteral(ORVEK_RECORD_BIN),
                       QStringList{"--port", link, "--log-readings", logs} + mqtt);
        ASSERT_TRUE(recorder.waitForStarted(kWaitMs));
    }
    // Stops the recorder as a service manager does, and gives what it said on standard error.
    QString stopRecorder() {
        recorder.terminate();
        EXPECT_TRUE(recorder.waitForFinished(kWaitMs));
        EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(recorder.exitCode(), 0);
        return QString::fromLocal8Bit(recorder.readAllStandardError());
    }
    QString said() {
        stderr_ += QString::fromLocal8Bit(recorder.readAllStandardError());
        return stderr_;
    }
    // The readings log's rows (one file expected), header first.
    std::vector<QStringList> csv() const {
        const QStringList files = QDir(logs).entryList({"orvek-*[0-9].csv"}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
        if (files.isEmpty()) return {};
        const CsvParse parsed = readCsv(fileBytes(QDir(logs).filePath(files[0])));
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        return parsed.records;
    }
    // A subscriber to `topics` of the broker, started.
    static std::unique_ptr<MqttSubscriber> subscriberTo(const MqttBroker& broker,
                                                        QStringList topics = {
                                                            QString::fromLatin1(kPrefix) + "/#"}) {
        MqttSubscriber::Options o;
        o.port = broker.port();
        o.topics = std::move(topics);
        auto sub = std::make_unique<MqttSubscriber>(o);
        QString error;
        EXPECT_TRUE(sub->start(error)) << error.toStdString();
        return sub;
    }
    // The rows the readings logs hold so far, their headers not counted; none before the first.
    std::size_t rowsLogged() const {
        std::size_t n = 0;
        for (const QString& f : QDir(logs).entryList({"orvek-*[0-9].csv"}, QDir::Files))
            n += static_cast<std::size_t>(fileBytes(QDir(logs).filePath(f)).count("\r\n")) - 1;
        return n;
    }
    QString brokerUrl(const MqttBroker& b, const QString& scheme = "mqtt",
                      const QString& host = "127.0.0.1", const QString& user = {}) const {
        return QStringLiteral("%1://%2%3:%4/%5")
            .arg(scheme, user.isEmpty() ? QString() : user + "@", host)
            .arg(b.port())
            .arg(QString::fromLatin1(kPrefix));
    }

    QTemporaryDir dir;
    QString link, logs;
    QProcess sim, recorder;
    QString stderr_;
};

std::vector<QJsonObject> readings(const MqttSubscriber& sub) {
    std::vector<QJsonObject> out;
    for (const auto& m : sub.messagesOn(kPrefix + "/000123/reading"))
        out.push_back(QJsonDocument::fromJson(m.payload).object());
    return out;
}

// The readings as the subscriber got them, a QoS 1 repeat (the same PcTime again) dropped; fails
// when one comes out of order.
std::vector<QJsonObject> withoutRepeats(const std::vector<QJsonObject>& got) {
    std::vector<QJsonObject> out;
    std::map<QString, QJsonObject> seen;
    for (const QJsonObject& r : got) {
        const QString t = r.value("PcTime").toString();
        if (auto it = seen.find(t); it != seen.end()) {
            EXPECT_EQ(it->second, r) << "a repeat differs from its first: " << t.toStdString();
            continue;
        }
        if (!out.empty()) {
            EXPECT_GT(t, out.back().value("PcTime").toString()) << "out of order";
        }
        seen.emplace(t, r);
        out.push_back(r);
    }
    return out;
}

// Every row of the log is a reading at the broker, in order, its values equal to the row's: a
// number as the row's text reads, or the text itself.
void expectTheLogArrived(const std::vector<QStringList>& csv, const std::vector<QJsonObject>& got) {
    ASSERT_GT(csv.size(), 1u);
    const QStringList& header = csv[0];
    ASSERT_EQ(got.size(), csv.size() - 1) << "readings at the broker against rows in the log";
    int compared = 0;
    for (size_t i = 1; i < csv.size(); ++i) {
        const QJsonObject& r = got[i - 1];
        for (qsizetype c = 0; c < header.size(); ++c) {
            const QString& text = csv[i][c];
            // The mark is "check" in the payload, as in the JSON lines.
            const QString key = header[c] == "Check" ? "check" : header[c];
            // What a KkkFrame's row repeats from the last TechFrame is not its payload's.
            if (csv[i][kKindColumn] == "kkk" && repeatedInKkkRows(static_cast<int>(c))) {
                EXPECT_FALSE(r.contains(key)) << key.toStdString();
                continue;
            }
            const QJsonValue v = r.value(key);
            const QString sibling = r.value(header[c] + "_text").toString();
            if (text.isEmpty()) {
                EXPECT_TRUE(v.isNull()) << header[c].toStdString();
            } else if (v.isString()) {
                EXPECT_EQ(v.toString(), text) << header[c].toStdString();
            } else {
                // The sibling holds the row's text where the number is written otherwise.
                const QString written = sibling.isEmpty() ? text : sibling;
                EXPECT_EQ(written, text) << header[c].toStdString();
                EXPECT_DOUBLE_EQ(v.toDouble(), text.toDouble()) << header[c].toStdString();
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

// The instrument's status as it changed: a status told again (a QoS 1 repeat, the retained one
// handed to the session after the restart) is no change.
QStringList statuses(const MqttSubscriber& sub, const QByteArray& prefix = kPrefix) {
    QStringList out;
    for (const auto& m : sub.messagesOn(prefix + "/000123/status")) {
        const QString s = QString::fromLatin1(m.payload);
        if (out.isEmpty() || out.back() != s) out << s;
    }
    return out;
}

}  // namespace

// The broker shut down for 30 s mid-run and started again: every reading of the log still
// arrives, in order, and the instrument's status goes offline and online again.
TEST_F(Plant, EveryReadingOfTheLogArrivesInOrderThroughABrokerOutage) {
    BrokerConfig config;
    config.persistence = true;  // the subscriber's session outlives the restart
    MqttBroker broker(config);
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    MqttSubscriber sub(
        {broker.port(), {QString::fromLatin1(kPrefix) + "/#"}, "e2e-plant", {}, {}, {}});
    ASSERT_TRUE(sub.start(error)) << error.toStdString();
    broker.signal(SIGUSR1);  // the session saved, so a restart keeps it

    startSim();
    startRecorder({"--mqtt", brokerUrl(broker)});
    ASSERT_TRUE(waitUntil([&] { return readings(sub).size() >= 6; }, kWaitMs));

    broker.signal(SIGTERM);
    // Readings go on into the log and wait in the recorder's queue: a few seconds' worth.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return said().contains("MQTT: lost the connection"); }, kWaitMs))
        << said().toStdString();
    const std::size_t rowsAtTheOutage = csv().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return csv().size() >= rowsAtTheOutage + 20; }, kWaitMs));
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    // The recorder's next attempt comes at most 32 s after it lost the broker.
    ASSERT_TRUE(waitUntil([&] { return statuses(sub).count("online") >= 2; }, 40000))
        << statuses(sub).join(' ').toStdString();

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    const std::vector<QStringList> rows = csv();
    ASSERT_TRUE(waitUntil([&] { return withoutRepeats(readings(sub)).size() >= rows.size() - 1; },
                          kWaitMs));
    stopRecorder();
    expectTheLogArrived(rows, withoutRepeats(readings(sub)));
    ASSERT_TRUE(waitUntil([&] { return statuses(sub).size() >= 4; }, kWaitMs));
    EXPECT_EQ(statuses(sub), (QStringList{"online", "offline", "online", "offline"}));
}

// --mqtt-queue bounds what waits while the broker is away; with the broker up, a queue smaller
// than a second's worth of readings still delivers every row of the log (it once dropped most).
TEST_F(Plant, ASmallQueueLosesNothingWhileTheBrokerIsUp) {
    MqttBroker broker;
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    const auto subscribed = subscriberTo(broker);
    const MqttSubscriber& sub = *subscribed;

    startSim({"--rate", "5"});
    startRecorder({"--mqtt", brokerUrl(broker), "--mqtt-queue", "2"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().contains("readings log started"); }, kWaitMs))
        << said().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return csv().size() > 30; }, kWaitMs));
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    const std::vector<QStringList> rows = csv();
    ASSERT_TRUE(
        waitUntil([&] { return withoutRepeats(readings(sub)).size() >= rows.size() - 1; }, kWaitMs))
        << withoutRepeats(readings(sub)).size() << " of " << rows.size() - 1 << " rows arrived";
    const QString log = said() + stopRecorder();
    expectTheLogArrived(rows, withoutRepeats(readings(sub)));
    EXPECT_FALSE(log.contains("queue is full")) << log.toStdString();
}

// TLS with the test's own CA and a client certificate; a broker the CA does not vouch for is a
// clear message, not a silent loss.
TEST_F(Plant, OverTlsWithAClientCertificateAndAWrongCaIsToldClearly) {
    QString error;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("certs")));
    const auto certs = TestCertificates::make(dir.filePath("certs"), error);
    ASSERT_TRUE(certs) << error.toStdString();
    BrokerConfig config;
    config.caFile = certs->caFile;
    config.certFile = certs->serverCert;
    config.keyFile = certs->serverKey;
    config.requireCertificate = true;
    MqttBroker broker(config);
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    MqttSubscriber sub({broker.port(),
                        {QString::fromLatin1(kPrefix) + "/#"},
                        {},
                        certs->caFile,
                        certs->clientCert,
                        certs->clientKey});
    ASSERT_TRUE(sub.start(error)) << error.toStdString();

    startSim();
    startRecorder({"--mqtt", brokerUrl(broker, "mqtts", "localhost"), "--mqtt-cafile",
                   certs->caFile, "--mqtt-cert", certs->clientCert, "--mqtt-key",
                   certs->clientKey});
    ASSERT_TRUE(waitUntil([&] { return readings(sub).size() >= 4; }, kWaitMs));
    stopRecorder();

    QDir(logs).removeRecursively();
    QDir().mkpath(logs);
    startRecorder({"--mqtt", brokerUrl(broker, "mqtts", "localhost"), "--mqtt-cafile",
                   certs->otherCaFile, "--mqtt-cert", certs->clientCert, "--mqtt-key",
                   certs->clientKey});
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().contains("TLS failed"); }, kWaitMs))
        << said().toStdString();
    EXPECT_EQ(said().count("TLS failed"), 1);
    // The broker refusing changes nothing for the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return csv().size() > 2; }, kWaitMs));
}

// The password from a file only its owner reads: the right one works, a wrong one is said once
// and tried again; it is in no process's arguments, no line the recorder says and no file it
// writes.
TEST_F(Plant, ThePasswordComesFromItsFileAndIsSeenNowhere) {
    const QString password = QStringLiteral("s3cret-Wh1stle");
    QString error;
    const QString brokerPasswords = dir.filePath("broker.passwd");
    ASSERT_TRUE(makeBrokerPasswordFile(brokerPasswords, "logger", password, error))
        << error.toStdString();
    BrokerConfig config;
    config.allowAnonymous = false;
    config.passwordFile = brokerPasswords;
    MqttBroker broker(config);
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    const QString right = dir.filePath("right"), wrong = dir.filePath("wrong");
    for (const auto& [file, text] : {std::pair{right, password}, std::pair{wrong, QString("no")}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8() + "\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString capture = dir.filePath("wire.cap");

    startSim();
    startRecorder({"--mqtt", brokerUrl(broker, "mqtt", "127.0.0.1", "logger"),
                   "--mqtt-password-file", right, "--capture", capture});
    // Read once the program runs: right after the start the process may still be in its exec,
    // with no command line to read yet.
    QByteArray cmdline;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            cmdline = fileBytes(QStringLiteral("/proc/%1/cmdline").arg(recorder.processId()));
            return cmdline.contains("--mqtt-password-file");
        },
        kWaitMs));
    EXPECT_FALSE(cmdline.contains(password.toUtf8()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().contains("readings log started"); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.log().contains("logger"); }, kWaitMs));
    const QString log = stopRecorder();
    EXPECT_FALSE(log.contains(password)) << log.toStdString();
    EXPECT_FALSE(fileBytes(capture).contains(password.toUtf8()));
    for (const QString& f : QDir(logs).entryList(QDir::Files))
        EXPECT_FALSE(fileBytes(QDir(logs).filePath(f)).contains(password.toUtf8()));

    stderr_.clear();
    startRecorder({"--mqtt", brokerUrl(broker, "mqtt", "127.0.0.1", "logger"),
                   "--mqtt-password-file", wrong});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return said().contains("rejected the user name or password"); }, kWaitMs))
        << said().toStdString();
    // Readings come and go into the log all the same, and the refusal is not said again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return said().contains("readings log started"); }, kWaitMs))
        << said().toStdString();
    EXPECT_EQ(said().count("rejected the user name or password"), 1) << said().toStdString();
    EXPECT_TRUE(recorder.state() == QProcess::Running);
}

// The publishing page's text between the first line after `after` that opens a ````lang` block and
// its closing ```: the recipes the tests run are the ones a user copies.
QString recipeBlock(const QString& after, const QString& lang) {
    const QString text =
        QString::fromUtf8(fileBytes(QStringLiteral(ORVEK_SOURCE_DIR "/docs/publishing.md")));
    const qsizetype from = text.indexOf(after);
    const qsizetype open = text.indexOf("```" + lang + "\n", from);
    const qsizetype close = text.indexOf("\n```", open + 4);
    if (from < 0 || open < 0 || close < 0) return {};
    return text.mid(open + 4 + lang.size(), close - open - 4 - lang.size());
}

// The payloads as they came, each parsed once.
std::vector<QJsonObject> parsed(const std::vector<MqttSubscriber::Message>& messages) {
    std::vector<QJsonObject> out;
    for (const auto& m : messages) out.push_back(QJsonDocument::fromJson(m.payload).object());
    return out;
}

// A Telegraf glob (fieldinclude): *, ? and [...] over the whole name.
bool globMatches(const QString& glob, const QString& name) {
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob))
        .match(name)
        .hasMatch();
}

// The whole way to the site's consumers, from outside: orvek-record with --mqtt-discovery, the
// retained configs judged as Home Assistant reads them and their templates rendered by Jinja2
// against the real payloads (check_discovery.py), Debian's prometheus-mqtt-exporter with the
// publishing page's configuration showing every quantity of the log's last row with the row's
// value, and the page's Telegraf recipe naming keys the payloads have. Then
// --mqtt-forget-discovery.
TEST_F(Plant, TheHubTheExporterAndTelegrafSeeWhatTheLogHolds) {
    if (exporterExecutable().isEmpty()) {
        if (qEnvironmentVariableIsSet("CI")) FAIL() << "no prometheus-mqtt-exporter in CI";
        GTEST_SKIP() << "no prometheus-mqtt-exporter (Debian package prometheus-mqtt-exporter)";
    }
    MqttBroker broker;
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    // The documented prefix, so that its exporter configuration runs as it stands.
    const QByteArray prefix = "orvek";
    const auto subscribed = subscriberTo(broker, {"orvek/#", "homeassistant/#"});
    const MqttSubscriber& sub = *subscribed;

    QString config = recipeBlock("**Into Prometheus**", "yaml");
    ASSERT_TRUE(config.contains("topic_path: orvek/+/reading")) << config.toStdString();
    config.replace(QRegularExpression("server: tcp://\\S+"),
                   QStringLiteral("server: tcp://127.0.0.1:%1").arg(broker.port()));
    MetricsExporter exporter(config.toUtf8());
    ASSERT_TRUE(exporter.start(error)) << error.toStdString();

    startSim();
    startRecorder({"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/orvek").arg(broker.port()),
                   "--mqtt-discovery"});
    const auto readingsAt = [&] { return sub.messagesOn(prefix + "/000123/reading"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return readingsAt().size() >= 12; }, kWaitMs))
        << said().toStdString();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    const std::vector<QStringList> rows = csv();
    ASSERT_TRUE(waitUntil([&] { return readingsAt().size() >= rows.size() - 1; }, kWaitMs));
    const std::vector<QJsonObject> payloads = parsed(readingsAt());
    expectTheLogArrived(rows, withoutRepeats(payloads));

    // The configs the broker holds for a hub that comes later.
    const auto hub = subscriberTo(broker, {"homeassistant/#"});
    ASSERT_TRUE(hub->waitForRetained(kWaitMs));
    QJsonObject configs;
    for (const auto& m : hub->messages()) {
        if (!m.topic.endsWith("/config")) continue;
        EXPECT_TRUE(m.retained) << m.topic.toStdString();
        configs.insert(QString::fromUtf8(m.topic), QString::fromUtf8(m.payload));
    }
    MqttSettings settings;
    settings.prefix = QString::fromLatin1(prefix);
    EXPECT_EQ(configs.size(),
              static_cast<qsizetype>(discoveryConfigs(settings, "000123", true).size()));
    EXPECT_EQ(statuses(sub, prefix), QStringList{"online"}) << "availability";

    // Home Assistant's view of them, by Jinja2 against the payloads as they came.
    QJsonArray readingsJson;
    for (const auto& m : readingsAt()) readingsJson.append(QString::fromUtf8(m.payload));
    const QString check = dir.filePath("discovery.json");
    {
        QFile f(check);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"discovery_prefix", "homeassistant"},
                                          {"prefix", QString::fromLatin1(prefix)},
                                          {"device", "000123"},
                                          {"configs", configs},
                                          {"readings", readingsJson}})
                    .toJson());
    }
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start("/usr/bin/python3",
                 {QStringLiteral(ORVEK_SOURCE_DIR "/tests/e2e/check_discovery.py"), check});
    ASSERT_TRUE(python.waitForFinished(kWaitMs));
    const QString judged = QString::fromUtf8(python.readAll());
    EXPECT_EQ(python.exitCode(), 0) << judged.toStdString();

    // The exporter: every quantity of the log's last row, with the row's value; the derived values
    // and the energy totals with the last payload's. Frequency and N current are the last
    // TechFrame's, which a KkkFrame's row repeats.
    std::map<QString, QString> metricOf;  // mqtt_name -> prom_name, as the page configures them
    const QRegularExpression metric("prom_name: (\\w+), mqtt_name: (\\w+)");
    for (auto it = metric.globalMatch(config); it.hasNext();) {
        const auto m = it.next();
        metricOf[m.captured(2)] = m.captured(1);
    }
    const QStringList& header = rows[0];
    const QStringList& last = rows.back();
    std::map<QString, double> expected;
    for (qsizetype c = 5; c < header.size(); ++c) {
        bool number = false;
        const double v = last[c].toDouble(&number);
        if (!number) continue;  // the records span, the mark
        ASSERT_TRUE(metricOf.count(header[c]))
            << "the documented exporter leaves out " << header[c].toStdString();
        expected[metricOf[header[c]]] = v;
    }
    for (const QString& k : payloadDerivedColumns() + payloadEnergyColumns()) {
        ASSERT_TRUE(metricOf.count(k)) << "the documented exporter leaves out " << k.toStdString();
        expected[metricOf[k]] = payloads.back()[k].toDouble();
    }
    std::map<QString, double> got;
    const auto matches = [&] {
        got = MetricsExporter::values(exporter.page(error), "sensor=\"000123\"");
        for (const auto& [name, value] : expected) {
            const auto it = got.find(name);
            if (it == got.end() ||
                std::abs(it->second - value) > 1e-9 * std::max(1.0, std::abs(value)))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(matches, kWaitMs)) << error.toStdString() << exporter.log().toStdString();
    for (const auto& [name, value] : expected)
        EXPECT_DOUBLE_EQ(got[name], value) << name.toStdString();

    // The Telegraf recipe: its tags and time are keys of every payload; what its fieldinclude keeps
    // of a TechFrame's payload is its numbers, and of a KkkFrame's no frequency or N current.
    const QString toml = recipeBlock("**Into a time-series database with Telegraf**", "toml");
    const auto listIn = [&toml](const QString& key) {
        // The list ends at the "]" that ends its line; a glob's own "[ABC]" is followed by a quote.
        const QRegularExpressionMatch m =
            QRegularExpression(key + " = \\[(.*?)\\]\\s*\n",
                               QRegularExpression::DotMatchesEverythingOption)
                .match(toml);
        QStringList out;
        for (auto it = QRegularExpression("\"([^\"]+)\"").globalMatch(m.captured(1)); it.hasNext();)
            out << it.next().captured(1);
        return out;
    };
    const QStringList include = listIn("fieldinclude");
    const QStringList tags = listIn("tags");
    const QString time = QRegularExpression("timestamp_key = \"(\\w+)\"").match(toml).captured(1);
    ASSERT_FALSE(include.isEmpty());
    EXPECT_EQ(tags, (QStringList{"DeviceNumber", "Kind"}));
    EXPECT_EQ(time, "PcTime");
    EXPECT_TRUE(toml.contains("data_format = \"json_v2\""));
    for (const QJsonObject& p : payloads) {
        const bool tech = p["Kind"].toString() == "tech";
        for (const QString& k : tags + QStringList{time})
            EXPECT_TRUE(p[k].isString()) << k.toStdString();
        for (auto it = p.begin(); it != p.end(); ++it) {
            const bool kept = std::any_of(include.begin(), include.end(), [&](const QString& g) {
                return globMatches(g, it.key());
            });
            EXPECT_EQ(kept, it.value().isDouble()) << it.key().toStdString();
            if (!tech) {
                EXPECT_FALSE(it.key() == "Frequency" || it.key() == "CurrentN");
            }
        }
    }
    stopRecorder();

    // And the hub forgets them: nothing of ours is retained any more.
    QProcess forget;
    forget.start(QStringLiteral(ORVEK_RECORD_BIN),
                 {"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/orvek").arg(broker.port()),
                  "--mqtt-forget-discovery"});
    ASSERT_TRUE(forget.waitForFinished(kWaitMs));
    EXPECT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
    EXPECT_TRUE(forget.readAllStandardError().contains(
        QStringLiteral("removed %1 discovery configs").arg(configs.size()).toUtf8()));
    const auto afterwards = subscriberTo(broker, {"homeassistant/#"});
    ASSERT_TRUE(afterwards->waitForRetained(kWaitMs));
    for (const auto& m : afterwards->messages())
        EXPECT_FALSE(m.topic.endsWith("/config")) << m.topic.toStdString();
}

// Energy: the totals the recorder keeps in its state folder are the report's for the readings of
// its log; a restart goes on from them, and the first reading after it carries them.
TEST_F(Plant, TheEnergyTotalOutlivesARestartAndIsTheReportsNumber) {
    MqttBroker broker;
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    const auto subscribed = subscriberTo(broker);
    const MqttSubscriber& sub = *subscribed;
    const QString state = dir.filePath("state");
    ASSERT_TRUE(QDir().mkpath(state));
    const QString file = QDir(state).filePath("orvek-energy-000123.json");
    const QStringList args{"--mqtt", brokerUrl(broker), "--state-dir", state};

    startSim({"--rate", "4"});
    startRecorder(args);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsLogged() > 60; }, kWaitMs));
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    const QString first = stopRecorder();
    EXPECT_EQ(first.count("counting from zero"), 1) << first.toStdString();
    const QJsonObject kept = QJsonDocument::fromJson(fileBytes(file)).object();
    const double importWh = kept["activeImportWh"].toDouble();

    // The report's number for the same readings.
    const analysis::LoadResult loaded = analysis::load({logs});
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    ASSERT_EQ(loaded.instruments.size(), 1u);
    const analysis::Recording& r = loaded.instruments[0].recording;
    const analysis::IndexRange all{0, r.size()};
    const analysis::EnergyTotals report =
        analysis::integrateEnergy(r, all, analysis::readingSpacing(r, all).gapMs);
    EXPECT_GT(importWh, 0);
    EXPECT_NEAR(importWh, report.activeImport[3], 1e-9 * report.activeImport[3]);
    EXPECT_NEAR(kept["reactiveImportVarh"].toDouble() + kept["reactiveExportVarh"].toDouble(),
                report.reactiveImport[3] + report.reactiveExport[3], 1e-6);

    // The next start goes on from the total: its first reading carries it.
    const std::size_t before = sub.messagesOn(kPrefix + "/000123/reading").size();
    startSim({"--rate", "4"});
    stderr_.clear();
    startRecorder(args);
    ASSERT_TRUE(waitUntil(
        [&] { return sub.messagesOn(kPrefix + "/000123/reading").size() > before; }, kWaitMs));
    const QByteArray next = sub.messagesOn(kPrefix + "/000123/reading")[before].payload;
    EXPECT_TRUE(
        next.contains("\"EnergyImport\":" + jsonDecimals(importWh / 1000, 6).toUtf8() + ','))
        << next.toStdString();
    const QString second = stopRecorder();
    EXPECT_FALSE(second.contains("counting from zero")) << second.toStdString();
    EXPECT_GE(QJsonDocument::fromJson(fileBytes(file)).object()["activeImportWh"].toDouble(),
              importWh);
}

// orvek-record's JSON lines carry their PcTime: a reading's as the readings log writes it.
TEST_F(Plant, EveryJsonLineCarriesItsTimeAsTheLogWritesIt) {
    startSim({"--rate", "4"});
    recorder.start(QStringLiteral(ORVEK_RECORD_BIN),
                   {"--port", link, "--log-readings", logs, "--json"});
    ASSERT_TRUE(recorder.waitForStarted(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsLogged() > 20; }, kWaitMs));
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    const std::vector<QStringList> rows = csv();
    stopRecorder();
    QStringList times;
    int lines = 0;
    for (const QByteArray& line : recorder.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        ++lines;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        EXPECT_TRUE(o["PcTime"].isString()) << line.toStdString();
        const QString event = o["event"].toString();
        if ((event == "kkk" || event == "tech") && o["error"].isNull())
            times << o["PcTime"].toString();
    }
    EXPECT_GT(lines, 0);
    QStringList logged;
    for (std::size_t i = 1; i < rows.size(); ++i) logged << rows[i][0];
    EXPECT_EQ(times, logged);
}

// Bad input ends the recorder before any port is opened, with the reason: exit status 2.
TEST(PlantOptions, BadMqttInputIsRefusedBeforeAnythingStarts) {
    QTemporaryDir dir;
    const QString open = dir.filePath("open-to-all");
    QFile f(open);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("pw\n");
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    f.close();
    struct Row {
        QStringList args;
        QString says;
    };
    const QList<Row> rows{
        {{"--mqtt", "mqtt//broker"}, "MQTT URL"},
        {{"--mqtt", "http://broker"}, "MQTT URL"},
        {{"--mqtt", "mqtt://broker:70000"}, "MQTT URL"},
        {{"--mqtt", "mqtt://u@broker", "--mqtt-password-file", open}, "--mqtt-password-file"},
        {{"--mqtt-queue", "5"}, "need --mqtt URL"},
    };
    for (const Row& r : rows) {
        QProcess p;
        p.start(QStringLiteral(ORVEK_RECORD_BIN),
                QStringList{"--port", "/nonexistent/ttyUSB9"} + r.args);
        ASSERT_TRUE(p.waitForFinished(kWaitMs));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2) << r.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(r.says)) << err.toStdString();
        EXPECT_FALSE(err.contains("waiting for")) << "the port was tried: " << err.toStdString();
    }
}
