#include "record/MqttPublisher.h"

#include <QByteArrayView>

#include "record/MqttDiscovery.h"
#include "record/MqttPayload.h"
#include "record/ReadingsRow.h"

namespace orvek {
namespace {

// Messages that come faster than this apart go out together: a reading a second goes out at
// once, a faster stream with the first reading a beat after the last send, a beat's worth in one
// TCP segment instead of one a message, its acknowledgements read in one go.
constexpr qint64 kSendBeatMs = 1000;

}  // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, QObject* parent)
    : MqttPublisher(std::move(settings), systemMqttClock(), parent) {}

MqttPublisher::MqttPublisher(MqttSettings settings, MqttClock& clock, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      clock_(clock),
      queue_(settings_.queueLimit),
      devices_(settings_.prefix),
      connection_(settings_, clock, [this] { return devices_.willForAttempt(); }),
      sendTimer_(clock.timer([this] { sendDue(); })) {
    connect(&connection_, &MqttConnection::message, this, &MqttPublisher::message);
    connect(&connection_, &MqttConnection::connected, this, &MqttPublisher::connectionUp);
    connect(&connection_, &MqttConnection::disconnected, this, &MqttPublisher::connectionDown);
    connect(&connection_, &MqttConnection::left, this, &MqttPublisher::connectionLeft);
    connect(&connection_, &MqttConnection::acknowledged, this, &MqttPublisher::acknowledged);
    connect(&connection_, &MqttConnection::serviced, this, &MqttPublisher::pump);
    if (settings_.discovery) {
        connection_.setSubscriptions({discoveryStatusTopic(settings_)});
        connect(&connection_, &MqttConnection::received, this, &MqttPublisher::hubMessage);
    }
}

MqttPublisher::~MqttPublisher() {
    if (!stopped_) stop(std::chrono::milliseconds(500));
}

MqttCounters MqttPublisher::counters() const {
    MqttCounters c;
    c.published = queue_.published();
    c.queued = queue_.size();
    c.inFlight = queue_.inFlight();
    c.dropped = queue_.dropped();
    c.attempts = connection_.attempts();
    c.connections = connection_.connections();
    return c;
}

void MqttPublisher::publishReading(const QDateTime& pcTime, FrameKind kind,
                                   const DisplayFields& fields) {
    publishRow(readingsRow(pcTime, frameKindText(kind), fields));
}

void MqttPublisher::publishRow(const QStringList& row) {
    if (stopped_ || row.size() < 3) return;
    enqueueRow(row, derivedTexts(row));
}

void MqttPublisher::publishRow(const QStringList& row, const Reading& reading) {
    if (stopped_ || row.size() < 3) return;
    enqueueRow(row, derivedTexts(row, reading));
}

void MqttPublisher::enqueueRow(const QStringList& row, QStringList more) {
    const bool moved = devices_.take(row[kDeviceNumberColumn]);
    if (energy_) more += energy_->publishedTexts(row[kDeviceNumberColumn]);
    enqueue(packTexts(row, more), MqttQueue::Kind::Reading);
    // The first reading names the will; another instrument's wants a connection with its own.
    if ((moved || !connection_.isOpen()) && !sendTimer_->isActive()) sendTimer_->start(0);
}

void MqttPublisher::publishFailure(const QDateTime& pcTime, FrameKind kind,
                                   const QString& message) {
    if (stopped_) return;
    enqueue(packTexts({isoPcTime(pcTime), frameKindText(kind), message}), MqttQueue::Kind::Failure);
}

void MqttPublisher::enqueue(QByteArray packed, MqttQueue::Kind kind) {
    countDrops(queue_.push({std::move(packed), devices_.currentEntryDevice(), kind}));
    // Less than a beat after the last send, it waits for the next message after the beat, or
    // for the connection's tick.
    if (connection_.isConnected() && beatDue() && !sendTimer_->isActive()) sendTimer_->start(0);
}

bool MqttPublisher::beatDue() const {
    return lastSendMs_ < 0 || clock_.nowMs() - lastSendMs_ >= kSendBeatMs;
}

void MqttPublisher::sendDue() {
    if (stopped_ || devices_.current() < 0) return;
    if (!connection_.isOpen()) {
        connection_.open();
    } else if (connection_.isConnected() && !connection_.isLeaving()) {
        if (devices_.needsSwitch()) {
            beginSwitch();
        } else {
            connection_.service();  // the tick's work, its acknowledgements read, then pump()
        }
    }
}

void MqttPublisher::pump() {
    if (!connection_.isConnected() || connection_.isLeaving() || holding_) return;
    const qsizetype ready = queue_.ready();
    if (ready > 0) {
        lastSendMs_ = clock_.nowMs();
        MqttConnection::Batch batch(connection_, ready > 1);
        while (const MqttQueue::Entry* e = queue_.next()) {
            const int device =
                e->device == MqttDeviceSwitch::kNoDevice ? devices_.willDevice() : e->device;
            const bool reading = e->kind == MqttQueue::Kind::Reading;
            const qsizetype size = reading ? readingPayloadFromPacked(e->packed, payload_)
                                           : failurePayloadFromPacked(e->packed, payload_);
            const MqttDeviceSwitch::Topics& t = devices_.topics(device);
            int mid = 0;
            // A failure here is a lost connection, which connectionDown() has told the queue.
            if (!connection_.publish(reading ? t.reading : t.failure,
                                     QByteArrayView(payload_.data(), size), false, mid)) {
                return;
            }
            queue_.handed(mid);
        }
    }
    // With everything due handed over, the acknowledgements wait for the beat; they are wanted
    // at once only to free the window, or to know an "offline" arrived.
    connection_.setAcknowledgementsCanWait(!queue_.blockedByWindow() &&
                                           !devices_.offlineInFlight());
}

void MqttPublisher::sayOffline(bool leaving) {
    for (int d : devices_.offlineToSay(leaving)) {
        int mid = 0;
        if (!connection_.publish(devices_.topics(d).status, MqttConnection::kOffline, true, mid))
            return;
        devices_.offlineHanded(mid, d);
    }
}

void MqttPublisher::beginSwitch() {
    // Nothing more goes to this connection; what it has is acknowledged before it leaves.
    queue_.pause();
    sayOffline(true);
    connection_.leave();
}

void MqttPublisher::connectionUp(bool afterTrouble) {
    queue_.attach();
    const qint64 dropped = droppedUnsaid_;
    overflowSaid_ = false;
    droppedUnsaid_ = 0;
    emit connectedChanged(true);
    if (afterTrouble || dropped > 0) {
        QString text = QStringLiteral("MQTT: connected to %1 again").arg(settings_.endpoint());
        if (dropped > 0) {
            text += QStringLiteral("; %1 messages were dropped while it was away").arg(dropped);
        }
        emit message(text);
    }
    if (!connection_.isConnected() || connection_.isLeaving()) return;
    if (devices_.needsSwitch()) {
        beginSwitch();
        return;
    }
    sayOffline(false);
    sendDiscovery();
    pump();
}

void MqttPublisher::sendDiscovery() {
    if (!settings_.discovery || !connection_.isConnected() || connection_.isLeaving()) return;
    MqttConnection::Batch batch(connection_, true);
    for (const QString& level : devices_.levels()) {
        for (const DiscoveryConfig& c : discoveryConfigs(settings_, level, energy_ != nullptr)) {
            int mid = 0;
            // Not the queue's: a connection that drops before they arrive sends them again.
            if (!connection_.publish(c.topic, c.payload, true, mid)) return;
        }
    }
}

void MqttPublisher::hubMessage(const QByteArray& topic, const QByteArray& payload, bool retained) {
    // A retained "online" is the hub's from before this connection, which sent the configs.
    if (retained || payload != MqttConnection::kOnline || stopped_ || holding_) return;
    if (topic == discoveryStatusTopic(settings_)) sendDiscovery();
}

void MqttPublisher::connectionDown() {
    devices_.connectionGone();
    // What waited for the beat now waits for the broker, held to the bound.
    countDrops(queue_.detach());
    emit connectedChanged(false);
}

void MqttPublisher::connectionLeft() {
    devices_.connectionGone();
    countDrops(queue_.detach());
    if (!stopped_) connection_.open();  // with the current instrument's will
}

void MqttPublisher::acknowledged(const std::vector<int>& mids) {
    for (int mid : mids) {
        if (!queue_.acknowledged(mid)) devices_.acknowledged(mid);
    }
}

void MqttPublisher::countDrops(int dropped) {
    if (dropped == 0) return;
    droppedUnsaid_ += dropped;
    if (overflowSaid_) return;
    overflowSaid_ = true;
    emit message(QStringLiteral("MQTT: the queue is full (%1 messages) while %2 is not taking "
                                "them; dropping the oldest")
                     .arg(settings_.queueLimit)
                     .arg(settings_.endpoint()));
}

void MqttPublisher::stop(std::chrono::milliseconds bound) {
    if (stopped_) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    // The last part of the bound is kept for "offline" and the goodbye.
    const Clock::time_point flushUntil =
        deadline - std::min<Clock::duration>(bound / 4, std::chrono::milliseconds(500));
    sendTimer_->stop();
    const bool wasConnected = connection_.isConnected() && !connection_.isLeaving();
    if (wasConnected) {
        pump();
        while (!queue_.empty() && Clock::now() < flushUntil && connection_.step(flushUntil)) {
            pump();
        }
        holding_ = true;  // "offline" is the last message
        if (connection_.isConnected()) {
            sayOffline(true);
            while (devices_.offlineInFlight() && Clock::now() < deadline &&
                   connection_.step(deadline)) {
            }
            connection_.goodbye(deadline);
        }
    }
    stopped_ = true;
    connection_.close();
    if (wasConnected) emit connectedChanged(false);
    const qsizetype left = queue_.size();
    if (left > 0 || droppedUnsaid_ > 0) {
        QString text = QStringLiteral("MQTT: stopped with %1 messages not published to %2")
                           .arg(left)
                           .arg(settings_.endpoint());
        if (droppedUnsaid_ > 0) {
            text += QStringLiteral("; %1 were dropped from the full queue").arg(droppedUnsaid_);
        }
        emit message(text);
    }
}

}  // namespace orvek
