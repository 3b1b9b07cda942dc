#include "record/MqttPublisher.h"

#include <mosquitto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/Error.h"
#include "record/MqttPayload.h"
#include "record/ReadingsRow.h"

namespace orvek {
namespace {

// Name lookup, TCP and TLS set-up and the broker's CONNACK together: past this the attempt is
// given up (a host that drops our SYN would hold a TCP connect for two minutes).
constexpr int kHandshakeTimeoutMs = 30000;
// Messages that come faster than this apart go out together: a reading a second goes out at
// once, a faster stream with the first reading a beat after the last send, a beat's worth in one
// TCP segment instead of one a message, its acknowledgements read in one go.
constexpr int kSendBeatMs = 1000;
// mosquitto_loop_misc (keep-alive pings and a broker that stopped answering them) and what waits
// for the beat when no further reading comes. Each send puts it off, so that a steady stream of
// readings never wakes the program for it.
constexpr int kMiscIntervalMs = 1500;

// Debian's system CA store (ca-certificates), as OpenSSL's default paths find it.
const char kSystemCaFolder[] = "/etc/ssl/certs";

const char kOnline[] = "online";
const char kOffline[] = "offline";

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A key file with a passphrase would make OpenSSL ask for it on the terminal; nobody is there.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" → "certificate
// verify failed"; "Error: Unable to load CA certificates." → "Unable to load CA certificates."
QString logDetail(const QString& line) {
    if (line.startsWith(QLatin1String("OpenSSL Error"))) {
        return line.mid(line.lastIndexOf(u':') + 1).trimmed();
    }
    if (line.startsWith(QLatin1String("Error: "))) return line.mid(7).trimmed();
    return line.trimmed();
}

}  // namespace

// One connection to the broker: its libmosquitto handle and what its callbacks recorded. The
// attempt's thread holds it too while it connects, so it lives until both are done with it.
struct MqttPublisher::Link {
    mosquitto* mosq = nullptr;
    int willDevice = -1;
    int eventFd = -1;

    // Written by the attempt's thread (and by libmosquitto's log callback, on whichever thread
    // is inside libmosquitto), read on the owner's thread after eventFd has signalled.
    std::mutex mutex;
    int attemptRc = MOSQ_ERR_SUCCESS;
    int attemptErrno = 0;
    QString lastError;

    // Recorded by the callbacks, which libmosquitto calls inside our loop calls on the owner's
    // thread; acted on once the call has returned, so libmosquitto is never re-entered.
    int connack = -1;
    bool disconnected = false;
    std::vector<int> acks;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        if (mosq) mosquitto_destroy(mosq);
        if (eventFd >= 0) ::close(eventFd);
    }
    QString error() {
        std::lock_guard<std::mutex> lock(mutex);
        return lastError;
    }

    static void onConnect(mosquitto*, void* obj, int rc) { static_cast<Link*>(obj)->connack = rc; }
    static void onDisconnect(mosquitto*, void* obj, int) {
        static_cast<Link*>(obj)->disconnected = true;
    }
    static void onPublish(mosquitto*, void* obj, int mid) {
        static_cast<Link*>(obj)->acks.push_back(mid);
    }
    static void onLog(mosquitto*, void* obj, int level, const char* text) {
        if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) == 0 || text == nullptr) return;
        Link* link = static_cast<Link*>(obj);
        std::lock_guard<std::mutex> lock(link->mutex);
        link->lastError = QString::fromUtf8(text);
    }
};

MqttPublisher::MqttPublisher(MqttSettings settings, QObject* parent)
    : MqttPublisher(std::move(settings), systemMqttClock(), parent) {}

MqttPublisher::MqttPublisher(MqttSettings settings, MqttClock& clock, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      clock_(clock),
      retryTimer_(clock.timer([this] { startAttempt(); })),
      miscTimer_(clock.timer([this] {
          miscTimer_->start(kMiscIntervalMs);
          miscTick();
      })),
      handshakeTimer_(clock.timer([this] { handshakeTimedOut(); })),
      nextDelayMs_(settings_.minDelayMs) {
    initLibrary();
    // Unique per process, so two viewers on one broker never take each other's session; at most
    // 23 characters, the length every MQTT 3.1.1 broker must take.
    clientId_ = QByteArray("orvek-") + QByteArray::number(::getpid()) + '-' +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
    clientId_.truncate(23);
}

MqttPublisher::~MqttPublisher() {
    if (state_ != State::Stopped) stop(std::chrono::milliseconds(500));
}

QString MqttPublisher::device() const {
    return device_ < 0 ? QString() : devices_[device_];
}

MqttCounters MqttPublisher::counters() const {
    MqttCounters c = counters_;
    c.queued = static_cast<qint64>(queue_.size());
    c.inFlight = static_cast<qint64>(mids_.size());
    return c;
}

void MqttPublisher::publishReading(const QDateTime& pcTime, FrameKind kind,
                                   const DisplayFields& fields) {
    publishRow(readingsRow(pcTime, frameKindText(kind), fields));
}

void MqttPublisher::publishRow(const QStringList& row) {
    if (state_ == State::Stopped || row.size() < 3) return;
    // The same instrument, frame after frame: its number is turned into a topic level once.
    int device = device_;
    if (device < 0 || row[2] != deviceText_) {
        device = deviceIndex(deviceTopicLevel(row[2]));
        deviceText_ = row[2];
    }
    if (device != device_) {
        const int old = device_;
        device_ = device;
        if (old >= 0 &&
            std::find(offlineOwed_.begin(), offlineOwed_.end(), old) == offlineOwed_.end()) {
            offlineOwed_.push_back(old);
        }
        // A connection with the old device's will gives way to one with the new device's; one
        // still being made is switched once it is up (connectionEstablished).
        if (state_ == State::Connected && !switching_ && link_->willDevice != device_) {
            beginSwitch();
        }
    }
    enqueue(packTexts(row), Kind::Reading);
    if (state_ == State::Idle) startAttempt();
}

void MqttPublisher::publishFailure(const QDateTime& pcTime, FrameKind kind,
                                   const QString& message) {
    if (state_ == State::Stopped) return;
    enqueue(packTexts({isoPcTime(pcTime), frameKindText(kind), message}), Kind::Failure);
}

int MqttPublisher::deviceIndex(const QString& level) {
    const qsizetype i = devices_.indexOf(level);
    if (i >= 0) return static_cast<int>(i);
    // Instruments are few; a stream of made-up numbers shares the last slot rather than grow.
    if (devices_.size() >= kNoDevice - 1) {
        devices_.back() = level;
        topics_.back() = topicsFor(level);
        return static_cast<int>(devices_.size() - 1);
    }
    devices_ << level;
    topics_.push_back(topicsFor(level));
    return static_cast<int>(devices_.size() - 1);
}

MqttPublisher::Topics MqttPublisher::topicsFor(const QString& level) const {
    const QByteArray base = (settings_.prefix + u'/' + level + u'/').toUtf8();
    return {base + "reading", base + "failure", base + "status"};
}

void MqttPublisher::enqueue(QByteArray packed, Kind kind) {
    const quint16 device = device_ < 0 ? kNoDevice : static_cast<quint16>(device_);
    queue_.push_back(Entry{std::move(packed), device, kind});
    keepTheBound();
    if (state_ != State::Connected) return;  // sent once connected
    // Less than a beat after the last send: it goes with the first reading after the beat, or
    // with the tick should none come.
    if (lastSendMs_ >= 0 && clock_.nowMs() - lastSendMs_ < kSendBeatMs) return;
    sendWithReading();
}

void MqttPublisher::keepTheBound() {
    const qsizetype room = state_ == State::Connected && !switching_ ? kWindow - window_ : 0;
    while (static_cast<qsizetype>(queue_.size()) - window_ - room > settings_.queueLimit) {
        queue_.erase(queue_.begin() + window_);
        ++counters_.dropped;
        ++droppedThisOutage_;
        if (!overflowSaid_) {
            overflowSaid_ = true;
            notice(QStringLiteral("MQTT: the queue is full (%1 messages) while %2 is not taking "
                                  "them; dropping the oldest")
                       .arg(settings_.queueLimit)
                       .arg(settings_.endpoint()));
        }
    }
}

void MqttPublisher::sendWithReading() {
    miscTimer_->start(kMiscIntervalMs);  // put off: this send does the tick's work
    miscTick();
}

void MqttPublisher::startAttempt() {
    if (state_ == State::Stopped || device_ < 0) return;
    closeLink();
    state_ = State::Connecting;
    ++counters_.attempts;
    auto link = std::make_shared<Link>();
    link->willDevice = device_;
    link->mosq = mosquitto_new(clientId_.constData(), true, link.get());
    if (link->mosq == nullptr) {
        connectionFailed(
            {QStringLiteral("client"),
             QStringLiteral("cannot make an MQTT client: %1").arg(systemErrorLine(errno))});
        return;
    }
    mosquitto* m = link->mosq;
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(m, kWindow);
    mosquitto_connect_callback_set(m, &Link::onConnect);
    mosquitto_disconnect_callback_set(m, &Link::onDisconnect);
    mosquitto_publish_callback_set(m, &Link::onPublish);
    mosquitto_log_callback_set(m, &Link::onLog);
    const QByteArray& will = topics_[device_].status;
    mosquitto_will_set(m, will.constData(), static_cast<int>(sizeof kOffline - 1), kOffline, 1,
                       true);
    if (!settings_.user.isEmpty()) {
        const QByteArray user = settings_.user.toUtf8();
        QByteArray password = settings_.password.toUtf8();
        mosquitto_username_pw_set(m, user.constData(),
                                  settings_.password.isEmpty() ? nullptr : password.constData());
        password.fill('\0');
    }
    if (settings_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        const QByteArray ca = QFile::encodeName(settings_.caFile);
        const QByteArray cert = QFile::encodeName(settings_.certFile);
        const QByteArray key = QFile::encodeName(settings_.keyFile);
        if (ca.isEmpty()) rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // mosquitto_tls_set wants a CA file or folder even beside the system's store; with none
        // given, the folder of that store serves.
        if (rc == MOSQ_ERR_SUCCESS && (!ca.isEmpty() || !cert.isEmpty())) {
            rc = mosquitto_tls_set(m, ca.isEmpty() ? nullptr : ca.constData(),
                                   ca.isEmpty() ? kSystemCaFolder : nullptr,
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            link_ = link;
            connectionFailed({QStringLiteral("tls"),
                              QStringLiteral("TLS cannot be set up with the given files (%1)")
                                  .arg(QString::fromUtf8(mosquitto_strerror(rc)))});
            return;
        }
    }
    link->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->eventFd < 0) {
        link_ = link;
        connectionFailed({QStringLiteral("eventfd"), systemErrorLine(errno)});
        return;
    }
    link_ = link;
    attemptNotifier_ =
        std::make_unique<QSocketNotifier>(link->eventFd, QSocketNotifier::Read, this);
    connect(attemptNotifier_.get(), &QSocketNotifier::activated, this,
            &MqttPublisher::attemptFinished);
    handshakeTimer_->start(kHandshakeTimeoutMs);
    const QByteArray host = settings_.host.toUtf8();
    const int port = settings_.port;
    const int keepAlive = settings_.keepAliveSeconds;
    try {
        std::thread([link, host, port, keepAlive] {
            const int rc = mosquitto_connect_async(link->mosq, host.constData(), port, keepAlive);
            const int error = errno;
            {
                std::lock_guard<std::mutex> lock(link->mutex);
                link->attemptRc = rc;
                link->attemptErrno = error;
            }
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(link->eventFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error& e) {
        connectionFailed({QStringLiteral("thread"), QString::fromLocal8Bit(e.what())});
    }
}

void MqttPublisher::attemptFinished() {
    if (!link_ || !attemptNotifier_) return;
    quint64 count = 0;
    [[maybe_unused]] const ssize_t n = ::read(link_->eventFd, &count, sizeof count);
    attemptNotifier_->setEnabled(false);
    attemptNotifier_.release()->deleteLater();
    int rc = 0;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        rc = link_->attemptRc;
        error = link_->attemptErrno;
    }
    const int sock = mosquitto_socket(link_->mosq);
    if (rc != MOSQ_ERR_SUCCESS || sock < 0) {
        connectionFailed(failure(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : rc, error));
        return;
    }
    state_ = State::Handshaking;
    readNotifier_ = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Read, this);
    writeNotifier_ = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Write, this);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &MqttPublisher::socketReadable);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this,
            &MqttPublisher::socketWritable);
    miscTimer_->start(kMiscIntervalMs);
    updateSocketInterest();
}

void MqttPublisher::socketReadable() {
    if (!link_) return;
    const std::shared_ptr<Link> keep = link_;
    const int rc = mosquitto_loop_read(keep->mosq, 1);
    afterLoop(rc, errno);
}

void MqttPublisher::socketWritable() {
    if (!link_) return;
    const std::shared_ptr<Link> keep = link_;
    // libmosquitto advances a TLS handshake only from its read step, also when OpenSSL waits to
    // write; a read with nothing to read costs one EAGAIN.
    int rc = keep->connack < 0 ? mosquitto_loop_read(keep->mosq, 1) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS && link_ == keep && mosquitto_socket(keep->mosq) >= 0) {
        rc = mosquitto_loop_write(keep->mosq, 1);
    }
    afterLoop(rc, errno);
}

void MqttPublisher::miscTick() {
    if (!link_ || (state_ != State::Handshaking && state_ != State::Connected)) return;
    const std::shared_ptr<Link> keep = link_;
    int rc = mosquitto_loop_misc(keep->mosq);
    // Without the read notifier (acksCanWait) the broker's acknowledgements, its answer to a
    // ping and its closing the connection are found here, at the latest; afterLoop then sends
    // what waited for the beat.
    if (rc == MOSQ_ERR_SUCCESS && link_ == keep && readNotifier_ && !readNotifier_->isEnabled() &&
        mosquitto_socket(keep->mosq) >= 0) {
        rc = mosquitto_loop_read(keep->mosq, 1);
    }
    afterLoop(rc, errno);
}

void MqttPublisher::handshakeTimedOut() {
    if (state_ != State::Connecting && state_ != State::Handshaking) return;
    connectionFailed({QStringLiteral("timeout"),
                      QStringLiteral("no answer within %1 s").arg(kHandshakeTimeoutMs / 1000)});
}

void MqttPublisher::afterLoop(int rc, int savedErrno) {
    if (!link_) return;
    const std::shared_ptr<Link> link = link_;
    takeAcks();
    if (link->connack > 0) {
        const int code = link->connack;
        const bool credentials =
            code == 4 ||
            (code == 5 && !settings_.user.isEmpty());  // bad user/password; not authorised
        if (credentials) {
            connectionFailed({QStringLiteral("credentials"), QString()}, true);
        } else if (code == 5) {
            connectionFailed({QStringLiteral("refused"),
                              QStringLiteral("the broker refused the connection: not authorised "
                                             "(it may want a user name and password)")});
        } else {
            connectionFailed({QStringLiteral("refused"),
                              QStringLiteral("the broker refused the connection: %1")
                                  .arg(QString::fromUtf8(mosquitto_connack_string(code)))});
        }
        return;
    }
    const bool lost =
        rc != MOSQ_ERR_SUCCESS || link->disconnected || mosquitto_socket(link->mosq) < 0;
    if (lost) {
        if (switching_) {
            closeLink();
            startAttempt();
        } else {
            connectionFailed(failure(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, savedErrno));
        }
        return;
    }
    if (link->connack == 0 && state_ == State::Handshaking) {
        connectionEstablished();
        if (link_ != link) return;
    }
    pump();
    finishSwitch();
    if (link_ == link) updateSocketInterest();
}

void MqttPublisher::takeAcks() {
    if (!link_) return;
    std::vector<int> acks;
    acks.swap(link_->acks);
    for (int mid : acks) {
        const auto status = std::find_if(statusMids_.begin(), statusMids_.end(),
                                         [mid](const auto& s) { return s.first == mid; });
        if (status != statusMids_.end()) {
            const int device = status->second;
            statusMids_.erase(status);
            offlineOwed_.erase(std::remove(offlineOwed_.begin(), offlineOwed_.end(), device),
                               offlineOwed_.end());
            continue;
        }
        earlyAcks_.push_back(mid);
    }
    // The broker acknowledges QoS 1 messages in the order it got them; the early list only
    // guards against one that does not.
    for (;;) {
        if (mids_.empty()) break;
        const auto it = std::find(earlyAcks_.begin(), earlyAcks_.end(), mids_.front());
        if (it == earlyAcks_.end()) break;
        earlyAcks_.erase(it);
        mids_.pop_front();
        queue_.pop_front();
        --sent_;
        --window_;
        ++counters_.published;
    }
}

void MqttPublisher::connectionEstablished() {
    state_ = State::Connected;
    handshakeTimer_->stop();
    // The log told why a connection could not be made. From here libmosquitto would format a
    // debug line for every message and every acknowledgement only for us to drop it; a failure
    // now is told by its return code and errno.
    mosquitto_log_callback_set(link_->mosq, nullptr);
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->lastError.clear();
    }
    ++counters_.connections;
    nextDelayMs_ = settings_.minDelayMs;
    credentialsRejected_ = false;
    publishStatuses();
    const bool again = troubleSaid_ || droppedThisOutage_ > 0;
    const qint64 dropped = droppedThisOutage_;
    saidThisOutage_.clear();
    troubleSaid_ = false;
    overflowSaid_ = false;
    droppedThisOutage_ = 0;
    const std::shared_ptr<Link> link = link_;
    emit connectedChanged(true);
    if (again) {
        QString text = QStringLiteral("MQTT: connected to %1 again").arg(settings_.endpoint());
        if (dropped > 0) {
            text += QStringLiteral("; %1 messages were dropped while it was away").arg(dropped);
        }
        notice(text);
    }
    if (link_ != link || state_ != State::Connected) return;
    if (link->willDevice != device_ && !switching_) beginSwitch();
}

void MqttPublisher::beginSwitch() {
    switching_ = true;
    publishStatuses();
    finishSwitch();
}

void MqttPublisher::finishSwitch() {
    if (!switching_ || goodbyeSent_ || !link_) return;
    // Leave only once the broker owes us nothing: a socket closed with its acknowledgements
    // unread resets the connection, the broker may drop our DISCONNECT unread, and it would
    // send the will as well.
    const bool owed = !mids_.empty() || std::any_of(statusMids_.begin(), statusMids_.end(),
                                                    [](const auto& s) { return s.second >= 0; });
    if (owed) {
        updateSocketInterest();
        return;
    }
    goodbyeSent_ = true;
    mosquitto_disconnect(link_->mosq);
    // libmosquitto writes the DISCONNECT at once when it can, and closes the socket itself.
    if (mosquitto_socket(link_->mosq) < 0 || link_->disconnected) {
        closeLink();
        startAttempt();
    } else {
        updateSocketInterest();
    }
}

void MqttPublisher::publishStatuses() {
    if (!link_) return;
    mosquitto* m = link_->mosq;
    // `owed`: the device whose "offline" this is, -1 for "online", which needs no
    // acknowledgement of ours (a connection that drops sends the will).
    auto send = [&](int device, bool online, int owed) {
        const QByteArray& t = topics_[device].status;
        const char* text = online ? kOnline : kOffline;
        const int size = static_cast<int>(online ? sizeof kOnline - 1 : sizeof kOffline - 1);
        int mid = 0;
        if (mosquitto_publish(m, &mid, t.constData(), size, text, 1, true) == MOSQ_ERR_SUCCESS) {
            statusMids_.emplace_back(mid, owed);
        }
    };
    if (switching_) {
        // Leaving on purpose: the will would not be sent, so say it ourselves.
        if (std::find(offlineOwed_.begin(), offlineOwed_.end(), link_->willDevice) ==
            offlineOwed_.end()) {
            offlineOwed_.push_back(link_->willDevice);
        }
        for (int d : offlineOwed_) send(d, false, d);
        return;
    }
    for (int d : offlineOwed_) {
        if (d != link_->willDevice) send(d, false, d);
    }
    send(link_->willDevice, true, -1);
}

void MqttPublisher::pump() {
    if (state_ != State::Connected || switching_ || holding_ || !link_) return;
    const std::shared_ptr<Link> link = link_;
    // Several messages at once leave in as few segments as they fill: held back (TCP_CORK)
    // until the last is written.
    const qsizetype ready = std::min<qsizetype>(static_cast<qsizetype>(queue_.size()) - sent_,
                                                kWindow - static_cast<qsizetype>(mids_.size()));
    const int corked = ready > 1 ? mosquitto_socket(link->mosq) : -1;
    auto cork = [corked](int on) {
        if (corked >= 0) ::setsockopt(corked, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    };
    cork(1);
    if (ready > 0) lastSendMs_ = clock_.nowMs();
    while (sent_ < static_cast<qsizetype>(queue_.size()) &&
           static_cast<int>(mids_.size()) < kWindow) {
        const Entry& e = queue_[static_cast<std::size_t>(sent_)];
        const int device = e.device == kNoDevice ? link->willDevice : e.device;
        const qsizetype size = e.kind == Kind::Reading
                                   ? readingPayloadFromPacked(e.packed, payload_)
                                   : failurePayloadFromPacked(e.packed, payload_);
        const QByteArray& t =
            e.kind == Kind::Reading ? topics_[device].reading : topics_[device].failure;
        int mid = 0;
        const int rc = mosquitto_publish(link->mosq, &mid, t.constData(), static_cast<int>(size),
                                         payload_.data(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            const int error = errno;
            cork(0);
            afterLoop(rc, error);
            return;
        }
        mids_.push_back(mid);
        ++sent_;
        window_ = std::max(window_, sent_);
    }
    cork(0);
    updateSocketInterest();
}

bool MqttPublisher::acksCanWait() const {
    return state_ == State::Connected && !switching_ && !holding_ && !goodbyeSent_ &&
           sent_ == static_cast<qsizetype>(queue_.size()) && statusMids_.empty();
}

void MqttPublisher::updateSocketInterest() {
    if (!link_) return;
    if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(link_->mosq));
    if (readNotifier_) {
        const bool wanted = !acksCanWait();
        if (readNotifier_->isEnabled() != wanted) readNotifier_->setEnabled(wanted);
    }
}

void MqttPublisher::closeLink() {
    for (std::unique_ptr<QSocketNotifier>* n :
         {&readNotifier_, &writeNotifier_, &attemptNotifier_}) {
        // Possibly inside the notifier's own signal: it goes once control is back in the loop.
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    }
    link_.reset();
    miscTimer_->stop();
    handshakeTimer_->stop();
    sent_ = 0;
    mids_.clear();
    earlyAcks_.clear();
    statusMids_.clear();
    switching_ = false;
    goodbyeSent_ = false;
}

void MqttPublisher::connectionFailed(const Failure& reason, bool credentialsRejected) {
    const bool wasConnected = state_ == State::Connected;
    const bool stopping = state_ == State::Stopped;
    closeLink();
    if (stopping) return;
    state_ = State::Waiting;
    if (wasConnected) {
        // A new outage begins; what the queue dropped since the last connection is still to be
        // said with the next.
        saidThisOutage_.clear();
        troubleSaid_ = true;
        emit connectedChanged(false);
        notice(QStringLiteral("MQTT: lost the connection to %1 (%2); messages wait in a queue of "
                              "at most %3")
                   .arg(settings_.endpoint(), reason.text)
                   .arg(settings_.queueLimit));
        keepTheBound();  // what waited for the beat now waits for the broker
    } else if (credentialsRejected) {
        trouble(QStringLiteral("credentials"),
                QStringLiteral("MQTT: the broker %1 rejected the user name or password; trying "
                               "again every %2 s")
                    .arg(settings_.endpoint())
                    .arg(settings_.maxDelayMs / 1000.0));
    } else {
        trouble(reason.kind,
                QStringLiteral("MQTT: cannot connect to %1: %2; trying again, at longest every "
                               "%3 s")
                    .arg(settings_.endpoint(), reason.text)
                    .arg(settings_.maxDelayMs / 1000.0));
    }
    if (state_ == State::Waiting && !retryTimer_->isActive()) scheduleRetry(credentialsRejected);
}

void MqttPublisher::scheduleRetry(bool longest) {
    credentialsRejected_ = longest;
    const int delay = longest ? settings_.maxDelayMs : nextDelayMs_;
    if (!longest) nextDelayMs_ = std::min(nextDelayMs_ * 2, settings_.maxDelayMs);
    retryTimer_->start(delay);
}

void MqttPublisher::notice(const QString& text) {
    emit message(text);
}

void MqttPublisher::trouble(const QString& kind, const QString& text) {
    if (saidThisOutage_.contains(kind)) return;
    saidThisOutage_ << kind;
    troubleSaid_ = true;
    notice(text);
}

MqttPublisher::Failure MqttPublisher::failure(int rc, int savedErrno) const {
    const QString log = link_ ? link_->error() : QString();
    // A broker that refuses our certificate, or none, may end the session with an alert that
    // reaches us only as a broken read: still the TLS handshake's fault.
    const bool beforeConnack = link_ && link_->connack < 0;
    if (settings_.tls && (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE ||
                          log.startsWith(QLatin1String("OpenSSL Error")) ||
                          (beforeConnack && (rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_CONN_LOST ||
                                             (rc == MOSQ_ERR_ERRNO && savedErrno == EPROTO))))) {
        return {
            QStringLiteral("tls"),
            QStringLiteral("TLS failed: %1")
                .arg(!log.isEmpty() ? logDetail(log)
                                    : QStringLiteral("the broker ended the session (%1)")
                                          .arg(rc == MOSQ_ERR_ERRNO
                                                   ? systemErrorLine(savedErrno)
                                                   : QString::fromUtf8(mosquitto_strerror(rc))))};
    }
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return {QStringLiteral("errno %1").arg(savedErrno),
                    savedErrno != 0 ? systemErrorLine(savedErrno)
                                    : QStringLiteral("connection failed")};
        case MOSQ_ERR_EAI:
            return {QStringLiteral("lookup"),
                    QStringLiteral("cannot find the host '%1' (%2)")
                        .arg(settings_.host, QString::fromLocal8Bit(gai_strerror(savedErrno)))};
        case MOSQ_ERR_CONN_LOST:
            return {QStringLiteral("closed"), QStringLiteral("the connection was closed")};
        case MOSQ_ERR_KEEPALIVE:
            return {QStringLiteral("silent"), QStringLiteral("the broker stopped answering")};
        default:
            return {QStringLiteral("rc %1").arg(rc),
                    !log.isEmpty() ? logDetail(log) : QString::fromUtf8(mosquitto_strerror(rc))};
    }
}

void MqttPublisher::stop(std::chrono::milliseconds bound) {
    if (state_ == State::Stopped) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    // The last part of the bound is kept for "offline" and the goodbye.
    const Clock::time_point flushUntil =
        deadline - std::min<Clock::duration>(bound / 4, std::chrono::milliseconds(500));
    retryTimer_->stop();
    const bool wasConnected = state_ == State::Connected && !switching_;

    // One step of the socket without the event loop: the caller is ending and must not be
    // re-entered. Returns false once the connection is gone.
    auto step = [this](Clock::time_point until) {
        if (!link_ || state_ != State::Connected) return false;
        const std::shared_ptr<Link> link = link_;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{mosquitto_socket(link->mosq),
                 static_cast<short>(POLLIN | (mosquitto_want_write(link->mosq) ? POLLOUT : 0)), 0};
        if (p.fd < 0) return false;
        if (::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 50))) > 0) {
            int rc = MOSQ_ERR_SUCCESS;
            if (p.revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(link->mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS && (p.revents & POLLOUT) &&
                mosquitto_socket(link->mosq) >= 0) {
                rc = mosquitto_loop_write(link->mosq, 1);
            }
            if (rc != MOSQ_ERR_SUCCESS || link->disconnected || mosquitto_socket(link->mosq) < 0) {
                takeAcks();
                return false;
            }
            takeAcks();
        }
        pump();
        return true;
    };

    if (wasConnected) {
        while (!queue_.empty() && Clock::now() < flushUntil && step(flushUntil)) {
        }
        holding_ = true;  // "offline" is the last message
        if (link_ && state_ == State::Connected) {
            switching_ = true;  // publishStatuses: say "offline" ourselves
            publishStatuses();
            switching_ = false;
            auto offlineOwed = [this] {
                return std::any_of(statusMids_.begin(), statusMids_.end(),
                                   [](const auto& s) { return s.second >= 0; });
            };
            while (offlineOwed() && Clock::now() < deadline && step(deadline)) {
            }
            if (link_ && state_ == State::Connected) {
                mosquitto_disconnect(link_->mosq);
                while (link_ && mosquitto_socket(link_->mosq) >= 0 &&
                       mosquitto_want_write(link_->mosq) && Clock::now() < deadline &&
                       step(deadline)) {
                }
            }
        }
    }
    const qsizetype left = static_cast<qsizetype>(queue_.size());
    state_ = State::Stopped;
    closeLink();
    if (wasConnected) emit connectedChanged(false);
    if (left > 0) {
        notice(QStringLiteral("MQTT: stopped with %1 messages not published to %2")
                   .arg(left)
                   .arg(settings_.endpoint()));
    }
}

}  // namespace orvek
