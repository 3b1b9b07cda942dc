// The MQTT publisher measured against a real mosquitto broker on 127.0.0.1 (bench/mqtt_publish.sh
// runs every mode and prints the figures):
//   cpu N          CPU time of the whole process (all threads) per reading, N/10 readings 33 ms
//                  apart as frames come; and per reading for N readings at once
//   raw-loop N     libmosquitto alone on a prepared payload, driven from the Qt event loop
//   raw-thread N   the same with libmosquitto's own thread (mosquitto_loop_start), each
//                  acknowledgement handed back to the owner's thread through the event loop
//   payload N      CPU to pack a reading's row for the queue and to build its JSON from it; and
//                  the derived values, energy totals and longer payload the recorder adds
//   hold N         resident memory after queueing N readings while no broker answers
//   drain N        N readings queued while the broker is down, then the seconds from the broker
//                  back to every reading acknowledged and to every reading at a subscriber
#include <mosquitto.h>
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "core/ValueRules.h"
#include "record/EnergyState.h"
#include "record/MqttPayload.h"
#include "record/MqttPublisher.h"
#include "record/ReadingsRow.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;

namespace {

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

DisplayFields fieldsFor(int n) {
    DisplayFields fields = testing::kkkReadingFields();
    fields.set(Field::CurrentA, decimalText(n % 1000) + QStringLiteral(".02"));
    return fields;
}

QDateTime timeFor(int n) {
    return QDateTime(QDate(2026, 12, 16), QTime(14, 0), Qt::OffsetFromUTC, 3 * 3600)
        .addMSecs(500LL * n);
}

MqttSettings settingsFor(int port) {
    MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.minDelayMs = 100;
    s.maxDelayMs = 1000;
    return s;
}

void waitFor(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool startBroker(testing::MqttBroker& broker) {
    QString error;
    if (!broker.start(error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return false;
    }
    return true;
}

int cpu(int n) {
    testing::MqttBroker broker;
    if (!startBroker(broker)) return 1;
    MqttPublisher pub(settingsFor(broker.port()));
    pub.publishReading(timeFor(0), FrameKind::Kkk, fieldsFor(0));
    waitFor([&] { return pub.counters().published == 1; });
    std::vector<DisplayFields> fields;
    for (int i = 0; i < n; ++i) fields.push_back(fieldsFor(i));

    // As frames come: a row every 33 ms (the recorder benchmark's 30 a second), a tenth of N of
    // them, once only built and once also published (each acknowledged by the time the last is):
    // the difference is what publishing adds to a process woken by its frames.
    const int paced = std::max(n / 10, 1);
    auto pacedRun = [&](MqttPublisher* publisher) {
        const double c0 = cpuSeconds();
        int made = 0;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            ++made;
            // Built in the library, so it is built whether or not it is published.
            const QStringList row = readingsRow(timeFor(made), QStringLiteral("kkk"),
                                                fields[static_cast<std::size_t>(made - 1)]);
            if (publisher) publisher->publishRow(row);
            if (made == paced) pace.stop();
        });
        pace.start(33);
        waitFor([&] { return made == paced; });
        if (publisher) waitFor([&] { return publisher->counters().published == paced + 1; });
        return (cpuSeconds() - c0) / paced * 1e6;
    };
    const double rowsOnly = pacedRun(nullptr);
    const double oneByOne = pacedRun(&pub);

    const double c0 = cpuSeconds();
    for (int i = 1; i <= n; ++i) {
        pub.publishReading(timeFor(n + i), FrameKind::Kkk, fields[static_cast<std::size_t>(i - 1)]);
    }
    waitFor([&] { return pub.counters().published == paced + n + 1; });
    const double burst = (cpuSeconds() - c0) / n * 1e6;
    std::printf(
        "publisher: at 30 readings a second (%d) %.1f us CPU per reading, %.1f us without "
        "publishing, so %.1f us added; %.1f us per reading in a burst of %d\n",
        paced, oneByOne, rowsOnly, oneByOne - rowsOnly, burst, n);
    return 0;
}

// A payload of a reading's size, as the publisher sends it.
QByteArray samplePayload() {
    return readingPayload(readingsRow(timeFor(1), QStringLiteral("kkk"), fieldsFor(1)));
}

struct RawAcks {
    std::atomic<int> acked{0};
    std::atomic<bool> connected{false};
};

int rawLoop(int n) {
    testing::MqttBroker broker;
    if (!startBroker(broker)) return 1;
    mosquitto_lib_init();
    RawAcks acks;
    mosquitto* m = mosquitto_new(nullptr, true, &acks);
    mosquitto_publish_callback_set(
        m, [](mosquitto*, void* o, int) { ++static_cast<RawAcks*>(o)->acked; });
    mosquitto_connect_callback_set(
        m, [](mosquitto*, void* o, int) { static_cast<RawAcks*>(o)->connected = true; });
    if (mosquitto_connect(m, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS) return 1;
    QSocketNotifier read(mosquitto_socket(m), QSocketNotifier::Read);
    QSocketNotifier write(mosquitto_socket(m), QSocketNotifier::Write);
    auto update = [&] { write.setEnabled(mosquitto_want_write(m)); };
    QObject::connect(&read, &QSocketNotifier::activated, [&] {
        mosquitto_loop_read(m, 1);
        update();
    });
    QObject::connect(&write, &QSocketNotifier::activated, [&] {
        mosquitto_loop_write(m, 1);
        update();
    });
    update();
    waitFor([&] { return acks.connected.load(); });
    const QByteArray payload = samplePayload();
    const double c0 = cpuSeconds();
    for (int i = 1; i <= n; ++i) {
        mosquitto_publish(m, nullptr, "orvek/000123/reading", static_cast<int>(payload.size()),
                          payload.constData(), 1, false);
        update();
        waitFor([&] { return acks.acked == i; });
    }
    std::printf("libmosquitto on the event loop: %.1f us CPU per message one at a time\n",
                (cpuSeconds() - c0) / n * 1e6);
    mosquitto_destroy(m);
    return 0;
}

int rawThread(int n) {
    testing::MqttBroker broker;
    if (!startBroker(broker)) return 1;
    mosquitto_lib_init();
    struct Owner {
        QObject context;
        int acked = 0;  // on the owner's thread only
        std::atomic<bool> connected{false};
    } owner;
    mosquitto* m = mosquitto_new(nullptr, true, &owner);
    mosquitto_publish_callback_set(m, [](mosquitto*, void* o, int) {
        auto* w = static_cast<Owner*>(o);
        // Back to the owner's thread, as a one-threaded program needs it.
        QMetaObject::invokeMethod(
            &w->context, [w] { ++w->acked; }, Qt::QueuedConnection);
    });
    mosquitto_connect_callback_set(
        m, [](mosquitto*, void* o, int) { static_cast<Owner*>(o)->connected = true; });
    if (mosquitto_connect(m, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS) return 1;
    mosquitto_loop_start(m);
    while (!owner.connected) QThread::msleep(1);
    const QByteArray payload = samplePayload();
    const double c0 = cpuSeconds();
    for (int i = 1; i <= n; ++i) {
        mosquitto_publish(m, nullptr, "orvek/000123/reading", static_cast<int>(payload.size()),
                          payload.constData(), 1, false);
        waitFor([&] { return owner.acked == i; });
    }
    std::printf("libmosquitto on its own thread: %.1f us CPU per message one at a time\n",
                (cpuSeconds() - c0) / n * 1e6);
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
    return 0;
}

int payload(int n) {
    const DisplayFields fields = fieldsFor(7);
    const QStringList row = readingsRow(timeFor(7), QStringLiteral("kkk"), fields);
    qsizetype sink = 0;
    double c0 = cpuSeconds();
    for (int i = 0; i < n; ++i)
        sink += readingsRow(timeFor(i), QStringLiteral("kkk"), fields).size();
    const double rowUs = (cpuSeconds() - c0) / n * 1e6;
    c0 = cpuSeconds();
    for (int i = 0; i < n; ++i) sink += packTexts(row).size();
    const double packUs = (cpuSeconds() - c0) / n * 1e6;
    const QByteArray packed = packTexts(row);
    c0 = cpuSeconds();
    // As the publisher builds them: one buffer kept from payload to payload.
    std::string buffer;
    for (int i = 0; i < n; ++i) sink += readingPayloadFromPacked(packed, buffer);
    const double jsonUs = (cpuSeconds() - c0) / n * 1e6;
    std::printf(
        "payload: row %.2f us, packed %.2f us (%lld bytes), JSON %.2f us (%lld bytes) [%lld]\n",
        rowUs, packUs, static_cast<long long>(packed.size()), jsonUs,
        static_cast<long long>(readingPayloadFromPacked(packed).size()),
        static_cast<long long>(sink % 7));

    // What the recorder adds to each reading: the derived values from the reading's numbers, the
    // energy totals counted and their published texts, and the longer payload they make.
    Reading reading;
    reading.kind = FrameKind::Kkk;
    for (int f = 0; f < kFieldCount; ++f) {
        const Field field = static_cast<Field>(f);
        const QString& text = fields.get(field);
        if (text.isEmpty()) continue;
        const std::optional<Extended> number = TryParseFrameNumber(QStringView(text));
        if (isMeasurement(field) && number) {
            reading.setValue(field, text, static_cast<double>(*number));
        } else {
            reading.setText(field, text);
        }
    }
    c0 = cpuSeconds();
    for (int i = 0; i < n; ++i) sink += derivedTexts(row, reading).size();
    const double derivedUs = (cpuSeconds() - c0) / n * 1e6;
    EnergyState energy({}, [](const QString&, bool) {});
    c0 = cpuSeconds();
    for (int i = 0; i < n; ++i) {
        reading.pcTime = timeFor(0).addMSecs(500LL * i);
        energy.add(reading);
        sink += energy.publishedTexts(row[kDeviceNumberColumn]).size();
    }
    const double energyUs = (cpuSeconds() - c0) / n * 1e6;
    const QStringList more =
        derivedTexts(row, reading) + energy.publishedTexts(row[kDeviceNumberColumn]);
    c0 = cpuSeconds();
    for (int i = 0; i < n; ++i) sink += packTexts(row, more).size();
    const double packMoreUs = (cpuSeconds() - c0) / n * 1e6;
    const QByteArray packedMore = packTexts(row, more);
    c0 = cpuSeconds();
    for (int i = 0; i < n; ++i) sink += readingPayloadFromPacked(packedMore, buffer);
    const double jsonMoreUs = (cpuSeconds() - c0) / n * 1e6;
    std::printf(
        "with derived values and energy: derived %.2f us, energy %.2f us, packed %.2f us "
        "(%lld bytes), JSON %.2f us (%lld bytes) [%lld]\n",
        derivedUs, energyUs, packMoreUs, static_cast<long long>(packedMore.size()), jsonMoreUs,
        static_cast<long long>(readingPayloadFromPacked(packedMore).size()),
        static_cast<long long>(sink % 7));
    return 0;
}

int hold(int n) {
    // Port 1 on the loopback: nothing listens, every attempt is refused at once.
    MqttSettings s = settingsFor(1);
    s.queueLimit = std::max(n, 1);
    MqttPublisher pub(s);
    std::vector<DisplayFields> fields;
    fields.reserve(1000);
    for (int i = 0; i < 1000; ++i) fields.push_back(fieldsFor(i));
    // One reading from the start in both runs, so both hold the same set-up.
    pub.publishReading(timeFor(0), FrameKind::Kkk, fields[0]);
    for (int i = 1; i < n; ++i) {
        pub.publishReading(timeFor(i), FrameKind::Kkk, fields[static_cast<std::size_t>(i % 1000)]);
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("hold %d: queued %lld, resident %ld KiB\n", n,
                static_cast<long long>(pub.counters().queued), residentKiB());
    return 0;
}

int drain(int n) {
    testing::BrokerConfig config;
    config.persistence = true;
    config.maxQueuedMessages = 0;
    testing::MqttBroker broker(config);
    if (!startBroker(broker)) return 1;
    testing::MqttSubscriber::Options o;
    o.port = broker.port();
    o.topics = {QStringLiteral("orvek/#")};
    o.persistentId = QStringLiteral("orvek-bench-sub");
    std::unique_ptr<testing::MqttSubscriber> sub = std::make_unique<testing::MqttSubscriber>(o);
    QString error;
    if (!sub->start(error)) return 1;
    broker.signal(SIGTERM);

    MqttSettings s = settingsFor(broker.port());
    s.queueLimit = n;
    MqttPublisher pub(s);
    QElapsedTimer connectedAt;
    QObject::connect(&pub, &MqttPublisher::connectedChanged, [&](bool c) {
        if (c && !connectedAt.isValid()) connectedAt.start();
    });
    for (int i = 0; i < n; ++i) pub.publishReading(timeFor(i), FrameKind::Kkk, fieldsFor(i));
    std::printf("drain: %lld queued, %lld dropped\n", static_cast<long long>(pub.counters().queued),
                static_cast<long long>(pub.counters().dropped));
    QElapsedTimer back;
    back.start();
    if (!startBroker(broker)) return 1;
    waitFor([&] { return pub.counters().published == n; });
    const double acked = static_cast<double>(connectedAt.elapsed()) / 1000;
    const double ackedFromStart = static_cast<double>(back.elapsed()) / 1000;
    auto received = [&] {
        int count = 0;
        for (const auto& m : sub->messages()) count += m.topic.endsWith("/reading") ? 1 : 0;
        return count;
    };
    while (received() < n) QThread::msleep(20);
    std::printf(
        "drain %d: all acknowledged %.2f s after the connection (%.2f s after the broker's "
        "start), all at the subscriber %.2f s after the connection\n",
        n, acked, ackedFromStart, static_cast<double>(connectedAt.elapsed()) / 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: mqtt_bench cpu|raw-loop|raw-thread|payload|hold|drain N\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    const int n = std::atoi(argv[2]);
    if (mode == "cpu") return cpu(n);
    if (mode == "raw-loop") return rawLoop(n);
    if (mode == "raw-thread") return rawThread(n);
    if (mode == "payload") return payload(n);
    if (mode == "hold") return hold(n);
    if (mode == "drain") return drain(n);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
