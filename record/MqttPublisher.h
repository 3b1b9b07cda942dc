#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>

#include "core/DisplayFields.h"
#include "core/Protocol.h"
#include "record/EnergyState.h"
#include "record/MqttClock.h"
#include "record/MqttConnection.h"
#include "record/MqttDeviceSwitch.h"
#include "record/MqttQueue.h"
#include "record/MqttSettings.h"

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
// With settings.discovery, each instrument's discovery configs (MqttDiscovery.h) go out retained
// on every connection, before the readings that waited, and again whenever the hub says "online"
// on its status topic; an instrument met on the way gets its own at once (the move reconnects).
// With an EnergyState given (setEnergy), each reading's payload carries its instrument's
// published energy totals, and the configs announce the energy counters.
//
// The owner of three parts, each of which holds one concern: MqttConnection (the broker
// connection, TLS, the back-off, the will and "online"), MqttQueue (the order, the in-flight
// window, acknowledgements, what is sent again, the bound) and MqttDeviceSwitch (which instrument
// the readings come from and what moving to another owes). It wires them and decides when to send.
//
// Nothing here blocks the caller, and nothing is sent inside a publish call: it only queues, and
// what is due goes out from the caller's event loop once the call has returned (a zero-time timer),
// so the receive handler that hands a reading over never waits on the network. A message goes out
// at once when nothing went out for a beat (a second); faster ones wait for the first message a
// beat after the last send, or for the connection's tick (a beat and a half) should none come, and
// go out together, in as few TCP segments as they fill. While everything due is handed over, the
// broker's acknowledgements are read on the same beat, not as each comes, so a steady stream of
// readings costs the caller no wake-up of its own.
//
// While the broker is away the queue holds at most settings.queueLimit messages beside those in
// flight when it went, dropping the oldest (counted, said once per outage, the count said when it
// is back or on stop()). Messages not acknowledged when a connection drops are sent again on the
// next, so a subscriber may see a message twice: a repeat carries the same PcTime, never one
// earlier than a reading it has already had except for such repeats. The broker connects at the
// first reading, whose device its will names; failures before it wait and go out under that device.
//
// message() carries one-line English notices (the connection's, a full queue, the connection back
// after trouble); no notice, log line or payload ever holds the password.
class MqttPublisher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kWindow = MqttQueue::kWindow;

    explicit MqttPublisher(MqttSettings settings, QObject* parent = nullptr);
    // The same on `clock`'s time and timers, which must outlive it (tests move time by hand).
    MqttPublisher(MqttSettings settings, MqttClock& clock, QObject* parent = nullptr);
    ~MqttPublisher() override;  // stop() with a short bound when still running

    // The energy totals the payloads carry from now on (it must outlive the publisher); none: no
    // energy in the payloads.
    void setEnergy(EnergyState* energy) { energy_ = energy; }

    // A frame that decoded completely, `fields` as the window shows them after it.
    void publishReading(const QDateTime& pcTime, FrameKind kind, const DisplayFields& fields);
    // The same from a row in readingsColumns() order (readingsRow()).
    void publishRow(const QStringList& row);
    // A reading and its row (the session's way): the derived values from its numbers.
    void publishRow(const QStringList& row, const Reading& reading);
    void publishFailure(const QDateTime& pcTime, FrameKind kind, const QString& message);

    // Sends what it can of the queue within `bound`, then "offline" on the status topic, and
    // disconnects; says how many messages stayed unpublished. Blocks for at most `bound` of real
    // time and enters no event loop. Publish calls after it are ignored.
    void stop(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

    MqttCounters counters() const;
    bool isConnected() const { return connection_.isConnected(); }
    bool isStopped() const { return stopped_; }
    // The current instrument's topic level, empty before the first reading.
    QString device() const { return devices_.currentLevel(); }
    const MqttSettings& settings() const { return settings_; }

  signals:
    void message(const QString& text);
    void connectedChanged(bool connected);

  private:
    void enqueue(QByteArray packed, MqttQueue::Kind kind);
    void enqueueRow(const QStringList& row, QStringList more);
    bool beatDue() const;
    // From the event loop, after a publish call: the connection opened, a switch begun, or what
    // is due sent.
    void sendDue();
    void pump();
    void sayOffline(bool leaving);
    void beginSwitch();
    void connectionUp(bool afterTrouble);
    void connectionDown();
    void connectionLeft();
    void acknowledged(const std::vector<int>& mids);
    void countDrops(int dropped);
    void sendDiscovery();
    void hubMessage(const QByteArray& topic, const QByteArray& payload, bool retained);

    MqttSettings settings_;
    MqttClock& clock_;
    MqttQueue queue_;
    MqttDeviceSwitch devices_;
    MqttConnection connection_;
    std::unique_ptr<MqttTimer> sendTimer_;
    EnergyState* energy_ = nullptr;
    std::string payload_;     // the buffer each payload is built in
    qint64 lastSendMs_ = -1;  // when pump() last handed a message over
    bool stopped_ = false;
    bool holding_ = false;  // stopping: nothing more after "offline"
    // Since the last connection: the drops said and how many.
    bool overflowSaid_ = false;
    qint64 droppedUnsaid_ = 0;
};

}  // namespace orvek
