// Readings to the plant, from outside: orvek-sim and orvek-record as processes of their own, a
// real mosquitto broker started here, and a subscriber that judges what arrived against the
// readings log. Every wait is bounded and generous; nothing here measures speed.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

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
            const QJsonValue v = r.value(header[c] == "Check" ? "check" : header[c]);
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
QStringList statuses(const MqttSubscriber& sub) {
    QStringList out;
    for (const auto& m : sub.messagesOn(kPrefix + "/000123/status")) {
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
    QTest::qWait(30000);  // readings go on into the log and wait in the recorder's queue
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    // The recorder's next attempt comes at most 32 s after it lost the broker.
    ASSERT_TRUE(waitUntil([&] { return statuses(sub).count("online") >= 2; }, 40000))
        << statuses(sub).join(' ').toStdString();

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    const std::vector<QStringList> rows = csv();
    ASSERT_TRUE(waitUntil([&] { return withoutRepeats(readings(sub)).size() >= rows.size() - 1; },
                          kWaitMs));
    const QString log = stopRecorder();
    expectTheLogArrived(rows, withoutRepeats(readings(sub)));
    ASSERT_TRUE(waitUntil([&] { return statuses(sub).size() >= 4; }, kWaitMs));
    EXPECT_EQ(statuses(sub), (QStringList{"online", "offline", "online", "offline"}));
    EXPECT_TRUE(log.contains("MQTT: lost the connection")) << log.toStdString();
}

// --mqtt-queue bounds what waits while the broker is away; with the broker up, a queue smaller
// than a second's worth of readings still delivers every row of the log (it once dropped most).
TEST_F(Plant, ASmallQueueLosesNothingWhileTheBrokerIsUp) {
    MqttBroker broker;
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    MqttSubscriber::Options o;
    o.port = broker.port();
    o.topics = {QString::fromLatin1(kPrefix) + "/#"};
    MqttSubscriber sub(o);
    ASSERT_TRUE(sub.start(error)) << error.toStdString();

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
    QTest::qWait(3000);
    EXPECT_EQ(said().count("rejected the user name or password"), 1) << said().toStdString();
    EXPECT_TRUE(recorder.state() == QProcess::Running);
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
