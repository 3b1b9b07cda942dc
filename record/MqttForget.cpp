#include "record/MqttForget.h"

#include <mosquitto.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "core/Error.h"
#include "record/MqttConnection.h"
#include "record/MqttDiscovery.h"

namespace orvek {
namespace {

// What the callbacks record; libmosquitto calls them inside mosquitto_loop, on this thread.
struct Forget {
    const MqttSettings* settings = nullptr;
    QByteArray marker;
    int connack = -1;
    int subscriptions = 0;
    bool markerBack = false;
    std::vector<QByteArray> ours;
    std::set<int> unacknowledged;
    bool gone = false;
};

void onConnect(mosquitto*, void* obj, int rc) {
    static_cast<Forget*>(obj)->connack = rc;
}
void onDisconnect(mosquitto*, void* obj, int) {
    static_cast<Forget*>(obj)->gone = true;
}
void onSubscribe(mosquitto*, void* obj, int, int, const int*) {
    ++static_cast<Forget*>(obj)->subscriptions;
}
void onPublish(mosquitto*, void* obj, int mid) {
    static_cast<Forget*>(obj)->unacknowledged.erase(mid);
}
void onMessage(mosquitto*, void* obj, const mosquitto_message* m) {
    auto* f = static_cast<Forget*>(obj);
    const QByteArray topic(m->topic);
    if (topic == f->marker) {
        f->markerBack = true;
        return;
    }
    // Only what the broker held from before: a config someone sends now is theirs to keep.
    if (!m->retain) return;
    const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
    if (isOurDiscoveryConfig(*f->settings, topic, payload)) f->ours.push_back(topic);
}

QString why(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO && savedErrno != 0) return systemErrorLine(savedErrno);
    return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

std::optional<int> forgetDiscovery(const MqttSettings& settings, std::chrono::milliseconds bound,
                                   QString& error) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    Forget f;
    f.settings = &settings;
    const QByteArray id = "orvek-forget-" + QByteArray::number(::getpid());
    f.marker = (settings.prefix + QStringLiteral("/forget/")).toUtf8() + id;
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new(id.constData(), true, &f);
    if (m == nullptr) {
        error = QStringLiteral("cannot make an MQTT client: %1").arg(systemErrorLine(errno));
        return std::nullopt;
    }
    const std::unique_ptr<mosquitto, void (*)(mosquitto*)> owner(m, &mosquitto_destroy);
    if (!configureMqttClient(m, settings, error)) return std::nullopt;
    mosquitto_connect_callback_set(m, &onConnect);
    mosquitto_disconnect_callback_set(m, &onDisconnect);
    mosquitto_subscribe_callback_set(m, &onSubscribe);
    mosquitto_publish_callback_set(m, &onPublish);
    mosquitto_message_callback_set(m, &onMessage);

    // Turns the loop until `done` holds; false, with why, when the time is up or the connection
    // is gone.
    const auto until = [&](const std::function<bool()>& done, const QString& waitingFor) {
        while (!done()) {
            if (f.gone || Clock::now() >= deadline) {
                error = f.gone ? QStringLiteral("%1 closed the connection while %2")
                                     .arg(settings.endpoint(), waitingFor)
                               : QStringLiteral("no answer from %1 while %2")
                                     .arg(settings.endpoint(), waitingFor);
                return false;
            }
            const int rc = mosquitto_loop(m, 50, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = QStringLiteral("lost the connection to %1: %2")
                            .arg(settings.endpoint(), why(rc, errno));
                return false;
            }
        }
        return true;
    };

    const QByteArray host = settings.host.toUtf8();
    if (const int rc =
            mosquitto_connect(m, host.constData(), settings.port, settings.keepAliveSeconds);
        rc != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("cannot connect to %1: %2").arg(settings.endpoint(), why(rc, errno));
        return std::nullopt;
    }
    if (!until([&] { return f.connack >= 0; }, QStringLiteral("connecting"))) return std::nullopt;
    if (f.connack != 0) {
        error =
            QStringLiteral("the broker %1 refused the connection: %2")
                .arg(settings.endpoint(), QString::fromUtf8(mosquitto_connack_string(f.connack)));
        return std::nullopt;
    }
    const QByteArray filter = discoveryConfigFilter(settings);
    mosquitto_subscribe(m, nullptr, filter.constData(), 0);
    mosquitto_subscribe(m, nullptr, f.marker.constData(), 0);
    if (!until([&] { return f.subscriptions >= 2; }, QStringLiteral("subscribing")))
        return std::nullopt;
    // The broker hands the retained configs over as it takes the subscription; our own message,
    // sent after it, comes back behind them.
    mosquitto_publish(m, nullptr, f.marker.constData(), 0, nullptr, 0, false);
    if (!until([&] { return f.markerBack; }, QStringLiteral("reading the retained configs")))
        return std::nullopt;
    for (const QByteArray& topic : f.ours) {
        int mid = 0;
        if (const int rc = mosquitto_publish(m, &mid, topic.constData(), 0, nullptr, 1, true);
            rc != MOSQ_ERR_SUCCESS) {
            error = QStringLiteral("cannot remove %1: %2")
                        .arg(QString::fromUtf8(topic), why(rc, errno));
            return std::nullopt;
        }
        f.unacknowledged.insert(mid);
    }
    if (!until([&] { return f.unacknowledged.empty(); }, QStringLiteral("removing the configs")))
        return std::nullopt;
    mosquitto_disconnect(m);
    return static_cast<int>(f.ours.size());
}

}  // namespace orvek
