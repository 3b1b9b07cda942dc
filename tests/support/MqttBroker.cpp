#include "tests/support/MqttBroker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace orvek::testing {

// A port nobody listens on now; the broker may still lose it to another program, so start()
// tries again with another.
int freeLocalPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

namespace {

bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

bool run(const QString& program, const QStringList& args, QString& error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("%1 %2 failed: %3")
                    .arg(program, args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

}  // namespace

QString mosquittoExecutable() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (!found.isEmpty()) return found;
    return QStandardPaths::findExecutable(
        QStringLiteral("mosquitto"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return done();
        QTest::qWait(5);
    }
    return true;
}

MqttBroker::MqttBroker(BrokerConfig config) : config_(std::move(config)) {
    // A test that crashes must not leave its broker running.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("broker.log")), QIODevice::Append);
}

MqttBroker::~MqttBroker() {
    if (running()) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }
}

QString MqttBroker::log() const {
    QFile f(dir_.filePath(QStringLiteral("broker.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool MqttBroker::start(QString& error) {
    const QString program = mosquittoExecutable();
    if (program.isEmpty()) {
        error = QStringLiteral("no mosquitto binary");
        return false;
    }
    const bool choosePort = port_ == 0;
    for (int tries = 0; tries < 5; ++tries) {
        if (choosePort) port_ = freeLocalPort();
        QByteArray conf;
        conf += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
        if (!config_.certFile.isEmpty()) {
            conf += "cafile " + QFile::encodeName(config_.caFile) + "\n";
            conf += "certfile " + QFile::encodeName(config_.certFile) + "\n";
            conf += "keyfile " + QFile::encodeName(config_.keyFile) + "\n";
            conf += config_.requireCertificate ? "require_certificate true\n"
                                               : "require_certificate false\n";
        }
        conf += config_.allowAnonymous ? "allow_anonymous true\n" : "allow_anonymous false\n";
        if (!config_.passwordFile.isEmpty()) {
            conf += "password_file " + QFile::encodeName(config_.passwordFile) + "\n";
        }
        if (config_.persistence) {
            conf +=
                "persistence true\npersistence_location " + QFile::encodeName(dir_.path()) + "/\n";
        }
        conf += "max_queued_messages " + QByteArray::number(config_.maxQueuedMessages) + "\n";
        // As root mosquitto would become the user "mosquitto", who may read none of our files.
        if (::geteuid() == 0) conf += "user root\n";
        conf += "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
        const QString confPath = dir_.filePath(QStringLiteral("mosquitto.conf"));
        if (!writeFile(confPath, conf)) {
            error = QStringLiteral("cannot write %1").arg(confPath);
            return false;
        }
        process_.start(program, {QStringLiteral("-c"), confPath});
        if (!process_.waitForStarted(5000)) {
            error = QStringLiteral("mosquitto did not start: %1").arg(process_.errorString());
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (running() && !accepts(port_) && t.elapsed() < 10000) QThread::msleep(5);
        if (running() && accepts(port_)) return true;
        if (running()) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
        if (!choosePort) break;
    }
    error =
        QStringLiteral("mosquitto did not take connections on port %1:\n%2").arg(port_).arg(log());
    return false;
}

void MqttBroker::signal(int sig) {
    if (!running()) return;
    ::kill(static_cast<pid_t>(process_.processId()), sig);
    if (sig == SIGSTOP || sig == SIGUSR1 || sig == SIGCONT) return;
    if (!process_.waitForFinished(10000)) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }
}

std::optional<TestCertificates> TestCertificates::make(const QString& folder, QString& error) {
    const QDir d(folder);
    const QString cnf = d.filePath(QStringLiteral("openssl.cnf"));
    if (!writeFile(cnf,
                   "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
                   "[ca]\nbasicConstraints = critical, CA:TRUE\n"
                   "keyUsage = critical, keyCertSign, cRLSign\n"
                   "subjectKeyIdentifier = hash\n"
                   "[server]\nbasicConstraints = CA:FALSE\n"
                   "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
                   "subjectAltName = DNS:localhost\n"
                   "[client]\nbasicConstraints = CA:FALSE\n"
                   "keyUsage = critical, digitalSignature\nextendedKeyUsage = clientAuth\n")) {
        error = QStringLiteral("cannot write %1").arg(cnf);
        return std::nullopt;
    }
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes")};
    auto makeCa = [&](const QString& name, const QString& cn) {
        return run(
            openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), d.filePath(name + ".key"),
                            QStringLiteral("-out"), d.filePath(name + ".crt"),
                            QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=") + cn, QStringLiteral("-config"), cnf,
                            QStringLiteral("-extensions"), QStringLiteral("ca")},
            error);
    };
    auto makeSigned = [&](const QString& name, const QString& cn, const QString& section) {
        return run(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec +
                       QStringList{QStringLiteral("-keyout"), d.filePath(name + ".key"),
                                   QStringLiteral("-out"), d.filePath(name + ".csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + cn,
                                   QStringLiteral("-config"), cnf},
                   error) &&
               run(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    d.filePath(name + ".csr"), QStringLiteral("-CA"), d.filePath("ca.crt"),
                    QStringLiteral("-CAkey"), d.filePath("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    d.filePath(name + ".crt"), QStringLiteral("-days"), QStringLiteral("3"),
                    QStringLiteral("-extfile"), cnf, QStringLiteral("-extensions"), section},
                   error);
    };
    if (!makeCa(QStringLiteral("ca"), QStringLiteral("ORVEK test CA")) ||
        !makeCa(QStringLiteral("other-ca"), QStringLiteral("Some other CA")) ||
        !makeSigned(QStringLiteral("server"), QStringLiteral("localhost"),
                    QStringLiteral("server")) ||
        !makeSigned(QStringLiteral("client"), QStringLiteral("orvek-client"),
                    QStringLiteral("client"))) {
        return std::nullopt;
    }
    TestCertificates c;
    c.caFile = d.filePath(QStringLiteral("ca.crt"));
    c.serverCert = d.filePath(QStringLiteral("server.crt"));
    c.serverKey = d.filePath(QStringLiteral("server.key"));
    c.clientCert = d.filePath(QStringLiteral("client.crt"));
    c.clientKey = d.filePath(QStringLiteral("client.key"));
    c.otherCaFile = d.filePath(QStringLiteral("other-ca.crt"));
    return c;
}

bool makeBrokerPasswordFile(const QString& path, const QString& user, const QString& password,
                            QString& error) {
    QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"));
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"),
                                                 {QStringLiteral("/usr/sbin")});
    }
    if (program.isEmpty()) {
        error = QStringLiteral("no mosquitto_passwd");
        return false;
    }
    return run(program, {QStringLiteral("-c"), QStringLiteral("-b"), path, user, password}, error);
}

MqttSubscriber::MqttSubscriber(Options options) : options_(std::move(options)) {
    mosquitto_lib_init();
}

MqttSubscriber::~MqttSubscriber() {
    if (mosq_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
}

void MqttSubscriber::onConnect(mosquitto* m, void* obj, int rc) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    if (rc != 0) return;
    bool subscribe = true;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        ++self->connections_;
        // A persistent session keeps its subscriptions; subscribing again would send the
        // retained messages again and blur what the test looks at.
        subscribe = self->options_.persistentId.isEmpty() || !self->subscribedOnce_;
        self->subscribedOnce_ = true;
    }
    if (!subscribe) return;
    for (const QString& t : self->options_.topics) {
        mosquitto_subscribe(m, nullptr, t.toUtf8().constData(), 1);
    }
}

void MqttSubscriber::onSubscribe(mosquitto*, void* obj, int, int, const int*) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->subacks_;
}

void MqttSubscriber::onMessage(mosquitto*, void* obj, const mosquitto_message* m) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    Message msg;
    msg.topic = QByteArray(m->topic);
    msg.payload = QByteArray(static_cast<const char*>(m->payload), m->payloadlen);
    msg.retained = m->retain;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back(std::move(msg));
}

bool MqttSubscriber::start(QString& error) {
    const bool persistent = !options_.persistentId.isEmpty();
    mosq_ = mosquitto_new(persistent ? options_.persistentId.toUtf8().constData() : nullptr,
                          !persistent, this);
    mosquitto_connect_callback_set(mosq_, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(mosq_, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(mosq_, &MqttSubscriber::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    if (!options_.caFile.isEmpty()) {
        const QByteArray ca = QFile::encodeName(options_.caFile);
        const QByteArray cert = QFile::encodeName(options_.certFile);
        const QByteArray key = QFile::encodeName(options_.keyFile);
        mosquitto_tls_set(mosq_, ca.constData(), nullptr,
                          cert.isEmpty() ? nullptr : cert.constData(),
                          key.isEmpty() ? nullptr : key.constData(), nullptr);
    }
    // A TLS subscriber checks the broker's name like the publisher: the certificate names
    // localhost.
    const char* host = options_.caFile.isEmpty() ? "127.0.0.1" : "localhost";
    const int rc = mosquitto_connect(mosq_, host, options_.port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("subscriber cannot connect: %1")
                    .arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    mosquitto_loop_start(mosq_);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (subacks_ >= options_.topics.size()) return true;
        }
        QThread::msleep(2);
    }
    error = QStringLiteral("subscriber got no SUBACK");
    return false;
}

bool MqttSubscriber::publish(const QByteArray& topic, const QByteArray& payload, bool retain) {
    return mosquitto_publish(mosq_, nullptr, topic.constData(), static_cast<int>(payload.size()),
                             payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
}

bool MqttSubscriber::waitForRetained(int ms) {
    // Subscribed to on the subscriber's own connection, so that it comes back in order.
    const QByteArray marker = "orvek-test/marker/" + QByteArray::number(::getpid()) + '/' +
                              QByteArray::number(reinterpret_cast<quintptr>(this), 16);
    int subscribedBefore = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscribedBefore = subacks_;
    }
    mosquitto_subscribe(mosq_, nullptr, marker.constData(), 1);
    QElapsedTimer t;
    t.start();
    const auto seen = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Message& m : messages_)
            if (m.topic == marker) return true;
        return false;
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (subacks_ > subscribedBefore) break;
        }
        if (t.elapsed() > ms) return false;
        QThread::msleep(2);
    }
    publish(marker, "marker", false);
    while (!seen()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(2);
    }
    return true;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::messagesOn(const QByteArray& topic) const {
    std::vector<Message> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Message& m : messages_) {
        if (m.topic == topic) out.push_back(m);
    }
    return out;
}

int MqttSubscriber::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

QString exporterExecutable() {
    return QStandardPaths::findExecutable(QStringLiteral("prometheus-mqtt-exporter"));
}

MetricsExporter::MetricsExporter(QByteArray config) : config_(std::move(config)) {
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("exporter.log")));
}

MetricsExporter::~MetricsExporter() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString MetricsExporter::log() const {
    QFile f(dir_.filePath(QStringLiteral("exporter.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool MetricsExporter::start(QString& error) {
    const QString program = exporterExecutable();
    if (program.isEmpty()) {
        error = QStringLiteral("no prometheus-mqtt-exporter");
        return false;
    }
    const QString conf = dir_.filePath(QStringLiteral("mqtt-exporter.yaml"));
    if (!writeFile(conf, config_)) {
        error = QStringLiteral("cannot write %1").arg(conf);
        return false;
    }
    port_ = freeLocalPort();
    process_.start(program, {QStringLiteral("-config"), conf, QStringLiteral("-listen-address"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("-listen-port"),
                             QString::number(port_)});
    if (!process_.waitForStarted(5000)) {
        error = QStringLiteral("the exporter did not start: %1").arg(process_.errorString());
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Its page answers once it has connected to the broker and subscribed.
    while (t.elapsed() < 20000 && process_.state() == QProcess::Running) {
        QString why;
        if (page(why).contains("mqtt2prometheus_connected 1")) return true;
        QThread::msleep(20);
    }
    error = QStringLiteral("the exporter's page did not answer:\n%1").arg(log());
    return false;
}

QByteArray MetricsExporter::page(QString& error) const {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sf"), QStringLiteral("--max-time"), QStringLiteral("5"),
                QStringLiteral("http://127.0.0.1:%1/metrics").arg(port_)});
    if (!curl.waitForFinished(10000) || curl.exitCode() != 0) {
        error = QStringLiteral("curl failed: %1")
                    .arg(QString::fromLocal8Bit(curl.readAllStandardError()));
        return {};
    }
    return curl.readAllStandardOutput();
}

std::map<QString, double> MetricsExporter::values(const QByteArray& page, const QByteArray& label) {
    // The text exposition format: `name{labels} value [timestamp]`, comments after '#'.
    std::map<QString, double> out;
    for (const QByteArray& line : page.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype open = line.indexOf('{');
        const qsizetype close = line.indexOf('}');
        if (open < 0 || close < open || !line.mid(open, close - open).contains(label)) continue;
        const QList<QByteArray> rest = line.mid(close + 1).trimmed().split(' ');
        bool ok = false;
        const double v = rest.value(0).toDouble(&ok);
        if (ok) out[QString::fromLatin1(line.left(open))] = v;
    }
    return out;
}

}  // namespace orvek::testing
