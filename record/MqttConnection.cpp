#include "record/MqttConnection.h"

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
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/Error.h"

namespace orvek {
namespace {

// Name lookup, TCP and TLS set-up and the broker's CONNACK together: past this the attempt is
// given up (a host that drops our SYN would hold a TCP connect for two minutes).
constexpr int kHandshakeTimeoutMs = 30000;
// mosquitto_loop_misc (keep-alive pings and a broker that stopped answering them), and the
// acknowledgements that wait, at the latest. Each service() puts it off, so that an owner that
// sends once a beat never wakes for it.
constexpr int kTickMs = 1500;

// Debian's system CA store (ca-certificates), as OpenSSL's default paths find it.
const char kSystemCaFolder[] = "/etc/ssl/certs";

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

bool configureMqttClient(mosquitto* m, const MqttSettings& settings, QString& error) {
    initLibrary();
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8();
        QByteArray password = settings.password.toUtf8();
        mosquitto_username_pw_set(m, user.constData(),
                                  settings.password.isEmpty() ? nullptr : password.constData());
        password.fill('\0');
    }
    if (!settings.tls) return true;
    int rc = MOSQ_ERR_SUCCESS;
    const QByteArray ca = QFile::encodeName(settings.caFile);
    const QByteArray cert = QFile::encodeName(settings.certFile);
    const QByteArray key = QFile::encodeName(settings.keyFile);
    if (ca.isEmpty()) rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    // mosquitto_tls_set wants a CA file or folder even beside the system's store; with none
    // given, the folder of that store serves.
    if (rc == MOSQ_ERR_SUCCESS && (!ca.isEmpty() || !cert.isEmpty())) {
        rc = mosquitto_tls_set(m, ca.isEmpty() ? nullptr : ca.constData(),
                               ca.isEmpty() ? kSystemCaFolder : nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
    }
    if (rc == MOSQ_ERR_SUCCESS) return true;
    error = QStringLiteral("TLS cannot be set up with the given files (%1)")
                .arg(QString::fromUtf8(mosquitto_strerror(rc)));
    return false;
}

// One connection to the broker: its libmosquitto handle and what its callbacks recorded. The
// attempt's thread holds it too while it connects, so it lives until both are done with it.
struct MqttConnection::Link {
    mosquitto* mosq = nullptr;
    QByteArray status;  // the topic of its will and of its "online"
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
    struct Message {
        QByteArray topic, payload;
        bool retained;
    };
    std::vector<Message> messages;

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
    bool gone() const { return disconnected || mosquitto_socket(mosq) < 0; }

    static void onConnect(mosquitto*, void* obj, int rc) { static_cast<Link*>(obj)->connack = rc; }
    static void onDisconnect(mosquitto*, void* obj, int) {
        static_cast<Link*>(obj)->disconnected = true;
    }
    static void onPublish(mosquitto*, void* obj, int mid) {
        static_cast<Link*>(obj)->acks.push_back(mid);
    }
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* m) {
        static_cast<Link*>(obj)->messages.push_back(
            {QByteArray(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
             m->retain});
    }
    static void onLog(mosquitto*, void* obj, int level, const char* text) {
        if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) == 0 || text == nullptr) return;
        Link* link = static_cast<Link*>(obj);
        std::lock_guard<std::mutex> lock(link->mutex);
        link->lastError = QString::fromUtf8(text);
    }
};

MqttConnection::MqttConnection(MqttSettings settings, MqttClock& clock, StatusTopic statusTopic,
                               QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      clock_(clock),
      statusTopic_(std::move(statusTopic)),
      retryTimer_(clock.timer([this] { startAttempt(); })),
      tickTimer_(clock.timer([this] { service(); })),
      handshakeTimer_(clock.timer([this] { handshakeTimedOut(); })),
      nextDelayMs_(settings_.minDelayMs) {
    initLibrary();
    // Unique per process, so two viewers on one broker never take each other's session; at most
    // 23 characters, the length every MQTT 3.1.1 broker must take.
    clientId_ = QByteArray("orvek-") + QByteArray::number(::getpid()) + '-' +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
    clientId_.truncate(23);
}

MqttConnection::~MqttConnection() {
    close();
}

void MqttConnection::open() {
    if (state_ == State::Idle) startAttempt();
}

void MqttConnection::close() {
    retryTimer_->stop();
    closeLink();
    state_ = State::Closed;
}

void MqttConnection::startAttempt() {
    if (state_ == State::Closed) return;
    closeLink();
    state_ = State::Connecting;
    ++attempts_;
    auto link = std::make_shared<Link>();
    link->mosq = mosquitto_new(clientId_.constData(), true, link.get());
    if (link->mosq == nullptr) {
        failed({QStringLiteral("client"),
                QStringLiteral("cannot make an MQTT client: %1").arg(systemErrorLine(errno))});
        return;
    }
    mosquitto* m = link->mosq;
    // The owner bounds what it hands over (MqttQueue's window and a few statuses): libmosquitto
    // holds nothing back of it.
    mosquitto_max_inflight_messages_set(m, 0);
    mosquitto_connect_callback_set(m, &Link::onConnect);
    mosquitto_disconnect_callback_set(m, &Link::onDisconnect);
    mosquitto_publish_callback_set(m, &Link::onPublish);
    mosquitto_message_callback_set(m, &Link::onMessage);
    mosquitto_log_callback_set(m, &Link::onLog);
    link->status = statusTopic_();
    mosquitto_will_set(m, link->status.constData(), static_cast<int>(sizeof kOffline - 1), kOffline,
                       1, true);
    QString tlsError;
    if (!configureMqttClient(m, settings_, tlsError)) {
        link_ = link;
        failed({QStringLiteral("tls"), tlsError});
        return;
    }
    link->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->eventFd < 0) {
        link_ = link;
        failed({QStringLiteral("eventfd"), systemErrorLine(errno)});
        return;
    }
    link_ = link;
    attemptNotifier_ =
        std::make_unique<QSocketNotifier>(link->eventFd, QSocketNotifier::Read, this);
    connect(attemptNotifier_.get(), &QSocketNotifier::activated, this,
            &MqttConnection::attemptFinished);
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
        failed({QStringLiteral("thread"), QString::fromLocal8Bit(e.what())});
    }
}

void MqttConnection::attemptFinished() {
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
        failed(failure(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : rc, error));
        return;
    }
    state_ = State::Handshaking;
    readNotifier_ = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Read, this);
    writeNotifier_ = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Write, this);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this,
            &MqttConnection::socketReadable);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this,
            &MqttConnection::socketWritable);
    tickTimer_->start(kTickMs);
    updateSocketInterest();
}

void MqttConnection::socketReadable() {
    if (!link_) return;
    const std::shared_ptr<Link> keep = link_;
    const int rc = mosquitto_loop_read(keep->mosq, 1);
    afterLoop(rc, errno);
}

void MqttConnection::socketWritable() {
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

void MqttConnection::service() {
    tickTimer_->start(kTickMs);
    tick();
}

void MqttConnection::tick() {
    if (!link_ || (state_ != State::Handshaking && state_ != State::Connected)) return;
    const std::shared_ptr<Link> keep = link_;
    int rc = mosquitto_loop_misc(keep->mosq);
    // Without the read notifier the broker's acknowledgements, its answer to a ping and its
    // closing the connection are found here, at the latest.
    if (rc == MOSQ_ERR_SUCCESS && link_ == keep && readNotifier_ && !readNotifier_->isEnabled() &&
        mosquitto_socket(keep->mosq) >= 0) {
        rc = mosquitto_loop_read(keep->mosq, 1);
    }
    afterLoop(rc, errno);
}

void MqttConnection::handshakeTimedOut() {
    if (state_ != State::Connecting && state_ != State::Handshaking) return;
    failed({QStringLiteral("timeout"),
            QStringLiteral("no answer within %1 s").arg(kHandshakeTimeoutMs / 1000)});
}

bool MqttConnection::takeAcks() {
    const std::shared_ptr<Link> link = link_;
    if (link->acks.empty()) return true;
    // The callbacks go on into a spare buffer, both keeping their capacity from turn to turn.
    std::vector<int> acks = std::exchange(link->acks, std::move(spareAcks_));
    link->acks.clear();
    unacknowledged_ -= static_cast<qsizetype>(acks.size());
    if (onlineMid_ != 0 && std::find(acks.begin(), acks.end(), onlineMid_) != acks.end()) {
        onlineMid_ = 0;
    }
    emit acknowledged(acks);
    acks.clear();
    spareAcks_ = std::move(acks);
    return link_ == link;
}

bool MqttConnection::takeMessages() {
    const std::shared_ptr<Link> link = link_;
    if (link->messages.empty()) return true;
    const std::vector<Link::Message> messages = std::exchange(link->messages, {});
    for (const Link::Message& m : messages) {
        emit received(m.topic, m.payload, m.retained);
        if (link_ != link) return false;
    }
    return true;
}

void MqttConnection::afterLoop(int rc, int savedErrno) {
    if (!link_) return;
    const std::shared_ptr<Link> link = link_;
    if (!takeAcks() || !takeMessages()) return;
    if (link->connack > 0) {
        const int code = link->connack;
        const bool credentials =
            code == 4 ||
            (code == 5 && !settings_.user.isEmpty());  // bad user/password; not authorised
        if (credentials) {
            failed({QStringLiteral("credentials"), QString()}, true);
        } else if (code == 5) {
            failed({QStringLiteral("refused"),
                    QStringLiteral("the broker refused the connection: not authorised (it may "
                                   "want a user name and password)")});
        } else {
            failed({QStringLiteral("refused"),
                    QStringLiteral("the broker refused the connection: %1")
                        .arg(QString::fromUtf8(mosquitto_connack_string(code)))});
        }
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS || link->gone()) {
        if (leaving_) {
            closeLink();
            state_ = State::Idle;
            emit left();
        } else {
            failed(failure(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, savedErrno));
        }
        return;
    }
    if (link->connack == 0 && state_ == State::Handshaking) {
        established();
        if (link_ != link) return;
    }
    if (leaving_ && !goodbyeSent_ && unacknowledged_ == 0) {
        sayGoodbye();
        if (link_ != link) return;
    }
    emit serviced();
    if (link_ == link) updateSocketInterest();
}

void MqttConnection::established() {
    const std::shared_ptr<Link> link = link_;
    state_ = State::Connected;
    handshakeTimer_->stop();
    // The log told why a connection could not be made. From here libmosquitto would format a
    // debug line for every message and every acknowledgement only for us to drop it; a failure
    // now is told by its return code and errno.
    mosquitto_log_callback_set(link->mosq, nullptr);
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->lastError.clear();
    }
    ++connections_;
    nextDelayMs_ = settings_.minDelayMs;
    const bool afterTrouble = troubleSaid_;
    saidThisOutage_.clear();
    troubleSaid_ = false;
    // A connection that drops before the broker has it says "offline" by its will.
    int mid = 0;
    if (publish(link->status, kOnline, true, mid)) onlineMid_ = mid;
    if (link_ != link) return;
    for (const QByteArray& topic : subscriptions_) {
        // A failure here is a lost connection, which the next turn of the loop finds.
        mosquitto_subscribe(link->mosq, nullptr, topic.constData(), 0);
    }
    emit connected(afterTrouble);
}

bool MqttConnection::publish(const QByteArray& topic, QByteArrayView payload, bool retain,
                             int& mid) {
    if (!link_ || state_ != State::Connected) return false;
    const int rc = mosquitto_publish(link_->mosq, &mid, topic.constData(),
                                     static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        ++unacknowledged_;
        return true;
    }
    const int error = errno;
    cork(false);
    afterLoop(rc, error);
    return false;
}

void MqttConnection::cork(bool on) {
    if (on) {
        if (!link_) return;
        corked_ = mosquitto_socket(link_->mosq);
        const int one = 1;
        if (corked_ >= 0) ::setsockopt(corked_, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
        return;
    }
    // Only the socket it was set on, which closeLink() forgets.
    if (corked_ < 0) return;
    const int zero = 0;
    ::setsockopt(corked_, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
    corked_ = -1;
}

void MqttConnection::setAcknowledgementsCanWait(bool canWait) {
    acksCanWait_ = canWait;
    updateSocketInterest();  // and what was just handed over written once the socket takes it
}

bool MqttConnection::readsWait() const {
    return acksCanWait_ && state_ == State::Connected && !leaving_ && onlineMid_ == 0;
}

void MqttConnection::updateSocketInterest() {
    if (!link_) return;
    if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(link_->mosq));
    if (readNotifier_) {
        const bool wanted = !readsWait();
        if (readNotifier_->isEnabled() != wanted) readNotifier_->setEnabled(wanted);
    }
}

void MqttConnection::leave() {
    if (state_ != State::Connected || leaving_) return;
    leaving_ = true;
    // Only once the broker owes us nothing: a socket closed with its acknowledgements unread
    // resets the connection, the broker may drop our DISCONNECT unread, and it would send the
    // will as well.
    if (unacknowledged_ == 0) {
        sayGoodbye();
    } else {
        updateSocketInterest();
    }
}

void MqttConnection::sayGoodbye() {
    goodbyeSent_ = true;
    mosquitto_disconnect(link_->mosq);
    // libmosquitto writes the DISCONNECT at once when it can, and closes the socket itself.
    if (link_->gone()) {
        closeLink();
        state_ = State::Idle;
        emit left();
    } else {
        updateSocketInterest();
    }
}

bool MqttConnection::step(std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    if (!link_ || state_ != State::Connected) return false;
    const std::shared_ptr<Link> link = link_;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{mosquitto_socket(link->mosq),
             static_cast<short>(POLLIN | (mosquitto_want_write(link->mosq) ? POLLOUT : 0)), 0};
    if (p.fd < 0) return false;
    if (::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 50))) <= 0) return true;
    int rc = MOSQ_ERR_SUCCESS;
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(link->mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && (p.revents & POLLOUT) && mosquitto_socket(link->mosq) >= 0) {
        rc = mosquitto_loop_write(link->mosq, 1);
    }
    if (!takeAcks() || !takeMessages()) return false;
    return rc == MOSQ_ERR_SUCCESS && !link->gone();
}

void MqttConnection::goodbye(std::chrono::steady_clock::time_point until) {
    if (!link_ || state_ != State::Connected) return;
    mosquitto_disconnect(link_->mosq);
    while (link_ && mosquitto_socket(link_->mosq) >= 0 && mosquitto_want_write(link_->mosq) &&
           std::chrono::steady_clock::now() < until && step(until)) {
    }
}

void MqttConnection::closeLink() {
    for (std::unique_ptr<QSocketNotifier>* n :
         {&readNotifier_, &writeNotifier_, &attemptNotifier_}) {
        // Possibly inside the notifier's own signal: it goes once control is back in the loop.
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    }
    link_.reset();
    tickTimer_->stop();
    handshakeTimer_->stop();
    corked_ = -1;
    unacknowledged_ = 0;
    onlineMid_ = 0;
    leaving_ = false;
    goodbyeSent_ = false;
}

void MqttConnection::failed(const Failure& reason, bool credentialsRejected) {
    const bool wasConnected = state_ == State::Connected;
    closeLink();
    if (state_ == State::Closed) return;
    state_ = State::Waiting;
    if (wasConnected) {
        // A new outage begins.
        saidThisOutage_.clear();
        troubleSaid_ = true;
        emit message(QStringLiteral("MQTT: lost the connection to %1 (%2); messages wait in a "
                                    "queue of at most %3")
                         .arg(settings_.endpoint(), reason.text)
                         .arg(settings_.queueLimit));
        emit disconnected();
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

void MqttConnection::scheduleRetry(bool longest) {
    const int delay = longest ? settings_.maxDelayMs : nextDelayMs_;
    if (!longest) nextDelayMs_ = std::min(nextDelayMs_ * 2, settings_.maxDelayMs);
    retryTimer_->start(delay);
}

void MqttConnection::trouble(const QString& kind, const QString& text) {
    if (saidThisOutage_.contains(kind)) return;
    saidThisOutage_ << kind;
    troubleSaid_ = true;
    emit message(text);
}

MqttConnection::Failure MqttConnection::failure(int rc, int savedErrno) const {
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

}  // namespace orvek
