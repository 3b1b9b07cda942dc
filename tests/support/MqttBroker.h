#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// A real mosquitto broker for the publisher's tests and benchmarks: a listener on a free port of
// 127.0.0.1 with a configuration file written here, started, signalled and started again on the
// same port. And the means to judge it from outside: certificates made with openssl, password
// files made with mosquitto_passwd, and a subscriber on libmosquitto.
namespace orvek::testing {

// The mosquitto binary (it lives in /usr/sbin, often not on a user's PATH), empty when missing.
QString mosquittoExecutable();

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int ms);

// A TCP port of 127.0.0.1 nobody listens on now (another program may still take it).
int freeLocalPort();

struct BrokerConfig {
    bool allowAnonymous = true;
    QString passwordFile;
    // TLS: the listener speaks only TLS with these files.
    QString caFile;
    QString certFile;
    QString keyFile;
    bool requireCertificate = false;
    // Keeps retained messages and persistent sessions across a restart (saved on SIGTERM and on
    // SIGUSR1, in the broker's folder).
    bool persistence = false;
    int maxQueuedMessages = 1000;  // per client, mosquitto's default; 0: no limit
};

class MqttBroker {
  public:
    explicit MqttBroker(BrokerConfig config = {});
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Starts the broker and waits until it takes connections; the first start chooses the
    // port, later ones keep it. On failure says why in `error`.
    bool start(QString& error);
    // Sends `signal` and, unless it is SIGSTOP or SIGUSR1, waits for the broker to end.
    void signal(int signal);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    int port() const { return port_; }
    QString folder() const { return dir_.path(); }
    QString log() const;

  private:
    BrokerConfig config_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// Everything a TLS test needs, made by openssl in `folder`: a CA, a server certificate for
// localhost (and not for 127.0.0.1) signed by it, a client certificate signed by it, and a second
// CA that signed neither.
struct TestCertificates {
    QString caFile, serverCert, serverKey, clientCert, clientKey, otherCaFile;
    static std::optional<TestCertificates> make(const QString& folder, QString& error);
};

// A password file for mosquitto holding one user.
bool makeBrokerPasswordFile(const QString& path, const QString& user, const QString& password,
                            QString& error);

// A subscriber on its own libmosquitto thread; what it receives is read under a lock.
class MqttSubscriber {
  public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };
    struct Options {
        int port = 0;
        QStringList topics;
        // A persistent session (fixed id, not clean): the broker keeps what comes while it is
        // away and, with persistence, across a restart.
        QString persistentId;
        QString caFile, certFile, keyFile;
    };
    explicit MqttSubscriber(Options options);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Connects and subscribes, waiting for the broker's SUBACK; reconnects by itself after.
    bool start(QString& error);
    // Publishes at QoS 1 from the subscriber's own connection, as a hub or another program would.
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain);
    // Everything retained under its subscriptions is in once this returns true: a message it
    // sends itself after subscribing comes back behind what the broker held.
    bool waitForRetained(int ms);
    std::vector<Message> messages() const;
    std::vector<Message> messagesOn(const QByteArray& topic) const;
    int connections() const;

  private:
    static void onConnect(mosquitto*, void*, int);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onMessage(mosquitto*, void*, const mosquitto_message*);

    Options options_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    int connections_ = 0;
    int subacks_ = 0;
    bool subscribedOnce_ = false;
};

// Debian's prometheus-mqtt-exporter (mqtt2prometheus), a real consumer of the readings: started
// with the configuration given, its metrics page served on a free port of 127.0.0.1 and read
// with curl, as a Prometheus server or a user would read it.
QString exporterExecutable();  // empty when missing
class MetricsExporter {
  public:
    // `config`: the exporter's YAML, its broker already in it.
    explicit MetricsExporter(QByteArray config);
    ~MetricsExporter();
    MetricsExporter(const MetricsExporter&) = delete;
    MetricsExporter& operator=(const MetricsExporter&) = delete;

    // Starts it and waits until its metrics page answers.
    bool start(QString& error);
    // The metrics page as curl fetched it; empty, with why, when it could not.
    QByteArray page(QString& error) const;
    // The value of each metric on `page` whose labels hold `label` ("sensor=\"000123\"").
    static std::map<QString, double> values(const QByteArray& page, const QByteArray& label);
    QString log() const;

  private:
    QByteArray config_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

}  // namespace orvek::testing
