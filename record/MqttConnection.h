#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "record/MqttClock.h"
#include "record/MqttSettings.h"

class QSocketNotifier;
struct mosquitto;

namespace orvek {

// A libmosquitto client set up as each of our connections is: MQTT 3.1.1, the user and the
// password, TLS against settings.caFile or the system's CA store with the client certificate if
// one is given. False, with why in `error`, when TLS cannot be set up with the files given. The
// password goes to libmosquitto alone.
bool configureMqttClient(mosquitto* client, const MqttSettings& settings, QString& error);

// One broker connection at a time, and the way back to it after a failure: libmosquitto driven
// from the owner's event loop (socket notifiers and the clock's timers, all on the owner's
// thread). Only the connection attempt (name lookup, TCP connect, TLS set-up), which may block for
// seconds on a slow resolver, runs on a short-lived thread of its own, touching nothing but its own
// link; its end comes back through the event loop.
//
// Each connection names a status topic, asked for at each attempt: its last will is "offline"
// there (retained, QoS 1), which the broker sends when the connection breaks, and once the broker
// accepts it it says "online" there (retained). After a failure it tries again after
// settings.minDelayMs, doubling up to settings.maxDelayMs; after a rejected user name or password,
// every maxDelayMs. TLS checks the broker against the system's CA store or settings.caFile.
//
// message() carries one-line English notices (a lost connection, rejected credentials, a TLS
// failure, an unreachable host); each kind of trouble is said once until a connection succeeds.
// The password goes to libmosquitto alone: no notice or log line holds it.
//
// libmosquitto is never re-entered: its callbacks only record, and what they recorded is acted on
// once the call into it has returned; the signals come then, and their receivers may call back in.
class MqttConnection : public QObject {
    Q_OBJECT
  public:
    // Asked at each attempt, which comes only once the owner has opened the connection.
    using StatusTopic = std::function<QByteArray()>;
    // A status topic's two payloads.
    static constexpr char kOnline[] = "online";
    static constexpr char kOffline[] = "offline";

    MqttConnection(MqttSettings settings, MqttClock& clock, StatusTopic statusTopic,
                   QObject* parent = nullptr);
    ~MqttConnection() override;

    // Topics each connection subscribes to (QoS 0) once the broker has accepted it; what comes on
    // them is told by received(). Set before open().
    void setSubscriptions(std::vector<QByteArray> topics) { subscriptions_ = std::move(topics); }

    // Connects now, unless a connection is up or being made or a retry is due.
    void open();
    // Closes at once and tries no more.
    void close();
    bool isOpen() const { return state_ != State::Idle && state_ != State::Closed; }
    bool isConnected() const { return state_ == State::Connected; }
    bool isLeaving() const { return leaving_; }

    // Hands a QoS 1 message to libmosquitto; its acknowledgement comes with acknowledged(), by
    // `mid`.
    // False when that failed: the connection is then lost and disconnected() has come.
    bool publish(const QByteArray& topic, QByteArrayView payload, bool retain, int& mid);

    // While one lives, the messages handed over leave in as few TCP segments as they fill, held
    // back (TCP_CORK) until it ends.
    class Batch {
      public:
        Batch(MqttConnection& c, bool several) : c_(c) {
            if (several) c_.cork(true);
        }
        ~Batch() { c_.cork(false); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        MqttConnection& c_;
    };

    // Whether the broker's acknowledgements may wait to be read by service() or the tick instead
    // of waking the loop as each comes. Honoured while connected, "online" acknowledged and not
    // leaving. Said after handing messages over, it also sees that they are written.
    void setAcknowledgementsCanWait(bool canWait);
    // The keep-alive tick's work now, and the tick put off: pings, a broker that stopped
    // answering, and acknowledgements that waited. serviced() follows.
    void service();
    // Leaves on purpose once the broker has acknowledged everything it was given: DISCONNECT,
    // so no will; then left().
    void leave();

    // For an owner that is ending: one step of the socket without the event loop, waiting at
    // most until `until` (50 ms at most); acknowledgements come as ever. False once the
    // connection is gone, which is then not retried.
    bool step(std::chrono::steady_clock::time_point until);
    // DISCONNECT, written out by `until` if it can be.
    void goodbye(std::chrono::steady_clock::time_point until);

    qint64 attempts() const { return attempts_; }
    qint64 connections() const { return connections_; }
    const MqttSettings& settings() const { return settings_; }

  signals:
    // The broker accepted a connection and "online" is on its way; `afterTrouble` when trouble
    // was said since the last one.
    void connected(bool afterTrouble);
    // An accepted connection was lost; a retry is due.
    void disconnected();
    // leave() is done.
    void left();
    // The message ids the broker acknowledged in one turn of the loop, as they came.
    void acknowledged(const std::vector<int>& mids);
    // A message on one of the subscriptions; `retained` when the broker held it from before.
    void received(const QByteArray& topic, const QByteArray& payload, bool retained);
    // After each turn of libmosquitto's loop, the connection still up: the owner may hand over
    // more.
    void serviced();
    void message(const QString& text);

  private:
    enum class State { Idle, Connecting, Handshaking, Connected, Waiting, Closed };
    struct Link;
    // Why a connection failed: `kind` groups the reasons a notice is said once for.
    struct Failure {
        QString kind;
        QString text;
    };

    void startAttempt();
    void attemptFinished();
    void socketReadable();
    void socketWritable();
    void tick();
    void handshakeTimedOut();
    // After every call into libmosquitto: takes what its callbacks recorded and acts on it.
    void afterLoop(int rc, int savedErrno);
    void established();
    void sayGoodbye();
    void failed(const Failure& reason, bool credentialsRejected = false);
    void closeLink();
    void scheduleRetry(bool longest);
    // Takes the acknowledgements the callbacks recorded; false when a receiver closed the link.
    bool takeAcks();
    // The same for the messages that came on the subscriptions.
    bool takeMessages();
    bool readsWait() const;
    void updateSocketInterest();
    void cork(bool on);
    void trouble(const QString& kind, const QString& text);
    Failure failure(int rc, int savedErrno) const;

    MqttSettings settings_;
    MqttClock& clock_;
    StatusTopic statusTopic_;
    std::vector<QByteArray> subscriptions_;
    QByteArray clientId_;
    State state_ = State::Idle;
    std::shared_ptr<Link> link_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> attemptNotifier_;
    std::unique_ptr<MqttTimer> retryTimer_;
    std::unique_ptr<MqttTimer> tickTimer_;
    std::unique_ptr<MqttTimer> handshakeTimer_;
    int nextDelayMs_;
    qsizetype unacknowledged_ = 0;  // of what this link was given
    int onlineMid_ = 0;             // "online", until acknowledged
    std::vector<int> spareAcks_;
    bool acksCanWait_ = false;
    bool leaving_ = false;
    bool goodbyeSent_ = false;
    int corked_ = -1;  // the socket held back, -1 for none
    // The kinds of trouble said since the last connection.
    QStringList saidThisOutage_;
    bool troubleSaid_ = false;
    qint64 attempts_ = 0;
    qint64 connections_ = 0;
};

}  // namespace orvek
