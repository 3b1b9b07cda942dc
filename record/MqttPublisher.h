#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/DisplayFields.h"
#include "core/Protocol.h"
#include "record/MqttClock.h"
#include "record/MqttSettings.h"

class QSocketNotifier;

namespace orvek {

struct MqttCounters {
    qint64 published = 0;    // messages the broker acknowledged (readings and failures)
    qint64 queued = 0;       // messages waiting, the ones in flight included
    qint64 inFlight = 0;     // handed to the broker and not yet acknowledged
    qint64 dropped = 0;      // messages dropped from a full queue, all told
    qint64 attempts = 0;     // connection attempts begun
    qint64 connections = 0;  // connections the broker accepted
};

// Publishes readings and failed decodes to an MQTT broker (libmosquitto), for a site that
// gathers every instrument's readings in one place.
//
// Topics, under the settings' prefix: "<prefix>/<device>/reading" (QoS 1, one JSON object per
// reading, see MqttPayload.h), "<prefix>/<device>/failure" (QoS 1) and "<prefix>/<device>/status"
// (retained: "online" once connected, "offline" as the connection's last will and on stop()).
// <device> is deviceTopicLevel() of the instrument's number.
//
// The broker connection names its will, so it waits for the first reading that names a device;
// failures before it wait in the queue and go out under that device. A reading from another
// device publishes "offline" for the old one and reconnects at once with the new will.
//
// Nothing here blocks the caller: publish calls only queue and return; messages go out in order,
// at most kWindow unacknowledged at once, from the caller's event loop (socket notifiers and
// timers, all on the owner's thread). A message goes out at once when nothing went out for a beat
// (a second); faster ones wait for the first message a beat after the last send, or for the tick
// should none come, and go out together; while connected and with everything handed over, the
// broker's acknowledgements are read then too, not as each comes, so a steady stream of readings
// costs the caller no wake-up of its own. Only the connection attempt (name lookup, TCP connect,
// TLS set-up), which may block for seconds on a slow resolver, runs on a short-lived thread of its
// own, touching nothing but its own connection; its end comes back through the event loop.
// While the broker is away the queue holds at most settings.queueLimit messages, dropping the
// oldest (counted, said once per outage), and the connection is retried after 1 s, 2 s, 4 s … up
// to 60 s; after a rejected user name or password, every 60 s. Messages not acknowledged when a
// connection drops are sent again on the next one, so a subscriber may see a message twice: a
// repeat carries the same PcTime, never one earlier than a reading it has already had except
// for such repeats.
//
// message() carries one-line English notices (a lost connection, a rejected password, a TLS
// failure, a full queue, the connection back after trouble); each trouble is said once until a
// connection succeeds. No notice, log line or payload ever holds the password.
class MqttPublisher : public QObject {
    Q_OBJECT
  public:
    // Messages handed to the broker and not yet acknowledged, at most: enough to keep a link of
    // 50 ms round trip at 2000 messages a second (a full queue drains in under a minute), few
    // enough that a dropped connection repeats little.
    static constexpr int kWindow = 100;

    explicit MqttPublisher(MqttSettings settings, QObject* parent = nullptr);
    // The same on `clock`'s time and timers, which must outlive it (tests move time by hand).
    MqttPublisher(MqttSettings settings, MqttClock& clock, QObject* parent = nullptr);
    ~MqttPublisher() override;  // stop() with a short bound when still running

    // A frame that decoded completely, `fields` as the window shows them after it.
    void publishReading(const QDateTime& pcTime, FrameKind kind, const DisplayFields& fields);
    // The same from a row in readingsColumns() order (readingsRow()).
    void publishRow(const QStringList& row);
    void publishFailure(const QDateTime& pcTime, FrameKind kind, const QString& message);

    // Sends what it can of the queue within `bound`, then "offline" on the status topic, and
    // disconnects; says how many messages stayed unpublished. Blocks for at most `bound` and
    // enters no event loop. Publish calls after it are ignored.
    void stop(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

    MqttCounters counters() const;
    bool isConnected() const { return state_ == State::Connected; }
    bool isStopped() const { return state_ == State::Stopped; }
    // The current instrument's topic level, empty before the first reading.
    QString device() const;
    const MqttSettings& settings() const { return settings_; }

  signals:
    void message(const QString& text);
    void connectedChanged(bool connected);

  private:
    enum class State { Idle, Connecting, Handshaking, Connected, Waiting, Stopped };
    enum class Kind : quint8 { Reading, Failure };
    struct Entry {
        QByteArray packed;  // packTexts() of the row or of the failure
        quint16 device;     // index into devices_, kNoDevice for a failure before any reading
        Kind kind;
    };
    struct Link;
    static constexpr quint16 kNoDevice = 0xffff;

    void enqueue(QByteArray packed, Kind kind);
    // Drops the oldest waiting while more wait than the bound allows beyond what the connection
    // could take now.
    void keepTheBound();
    int deviceIndex(const QString& level);
    struct Topics {
        QByteArray reading, failure, status;
    };
    Topics topicsFor(const QString& level) const;
    void startAttempt();
    void attemptFinished();
    void socketReadable();
    void socketWritable();
    void miscTick();
    // A reading came a beat or more after the last send: the tick's work and the send, now.
    void sendWithReading();
    void handshakeTimedOut();
    // After every call into libmosquitto: takes what its callbacks recorded and acts on it.
    void afterLoop(int rc, int savedErrno);
    void connectionEstablished();
    // Marks the connection's device offline and leaves, to come back with the new device's will.
    void beginSwitch();
    void finishSwitch();
    // Why a connection failed: `kind` groups the reasons a notice is said once for.
    struct Failure {
        QString kind;
        QString text;
    };
    void connectionFailed(const Failure& reason, bool credentialsRejected = false);
    void closeLink();
    void scheduleRetry(bool longest);
    void pump();
    void publishStatuses();
    // Connected, with everything handed to the broker: its acknowledgements then wait to be read
    // with the next message or on the next tick instead of waking the loop once per message.
    bool acksCanWait() const;
    // The socket notifiers as the state wants them: writing while libmosquitto has bytes to
    // write, reading unless acksCanWait().
    void updateSocketInterest();
    void takeAcks();
    void notice(const QString& text);
    void trouble(const QString& kind, const QString& text);
    Failure failure(int rc, int savedErrno) const;

    MqttSettings settings_;
    QByteArray clientId_;
    State state_ = State::Idle;
    std::deque<Entry> queue_;
    qsizetype sent_ = 0;  // the first sent_ entries went to the current connection
    // The first window_ entries (sent_ of them or more) went to a connection and wait for its
    // acknowledgement, or to be sent again on the next: never dropped, not held to the bound.
    qsizetype window_ = 0;
    std::deque<int> mids_;  // their message ids, oldest first
    std::vector<int> earlyAcks_;
    QStringList devices_;
    std::vector<Topics> topics_;  // devices_'s topics
    QString deviceText_;          // the number device_ was found for, as the row gave it
    std::string payload_;         // the buffer each payload is built in
    int device_ = -1;
    std::vector<int> offlineOwed_;                 // devices still to be marked offline
    std::vector<std::pair<int, int>> statusMids_;  // (mid, device) of "offline" not yet acked
    bool switching_ = false;    // closing on purpose to reconnect with another will
    bool goodbyeSent_ = false;  // DISCONNECT on its way
    bool holding_ = false;      // stopping: nothing more after "offline"
    std::shared_ptr<Link> link_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> attemptNotifier_;
    MqttClock& clock_;
    std::unique_ptr<MqttTimer> retryTimer_;
    std::unique_ptr<MqttTimer> miscTimer_;
    std::unique_ptr<MqttTimer> handshakeTimer_;
    qint64 lastSendMs_ = -1;  // when pump() last handed a message to libmosquitto
    int nextDelayMs_;
    bool credentialsRejected_ = false;
    // One outage: from a connection lost (or the first attempt) to the next connection; the
    // kinds of trouble said in it.
    QStringList saidThisOutage_;
    bool troubleSaid_ = false;
    bool overflowSaid_ = false;
    qint64 droppedThisOutage_ = 0;
    MqttCounters counters_;
};

}  // namespace orvek
