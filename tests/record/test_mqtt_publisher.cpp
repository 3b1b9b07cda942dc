#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "record/MqttDiscovery.h"
#include "record/MqttForget.h"
#include "record/MqttPayload.h"
#include "record/MqttPublisher.h"
#include "record/ReadingsRow.h"
#include "tests/record/ManualMqttClock.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

// Against a real mosquitto broker on 127.0.0.1, judged by a subscriber of its own. Waits are for
// conditions, each with a deadline far above what it takes. The publisher's own time is the
// test's (ManualMqttClock): a beat, a back-off or a timeout passes when the test moves it on.
namespace orvek {
namespace {

using testing::ManualMqttClock;
using testing::MqttBroker;
using testing::MqttSubscriber;
using testing::waitUntil;

constexpr int kDeadlineMs = 20000;
// The publisher's send beat, its connection's tick, which also ends a run nothing follows, and
// how long an attempt may take before it is given up.
constexpr int kBeatMs = 1000;
constexpr int kTickMs = 1500;
constexpr int kHandshakeTimeoutMs = 30000;
const QByteArray kPrefix = "site/orvek";

// A macro because GTEST_SKIP returns from the function it stands in. It belongs at the top of a
// test body or of SetUp, before a broker is started; a skip in SetUp keeps the test body from
// running.
#define SKIP_WITHOUT_MOSQUITTO()                                                         \
    if (testing::mosquittoExecutable().isEmpty())                                        \
    GTEST_SKIP() << "no mosquitto binary (Debian package mosquitto; scripts/setup test " \
                    "installs it)"

// The n-th reading of a run: the worked KkkFrame, its voltage and time made unique per reading.
struct Reading {
    QDateTime pcTime;
    DisplayFields fields;
};
// The default device number ends in the CR that a KkkFrame carries, while the topics use 000123
// without it.
Reading reading(int n, const QString& deviceNumber = QStringLiteral("000123\r")) {
    Reading r;
    for (auto [f, t] : testing::kkkExampleFields().asKeyValueRange()) r.fields.set(f, t);
    r.fields.set(Field::DeviceNumber, deviceNumber);
    // Padded to two digits: reading 7 has 230.07. The voltage repeats after 100 readings, so tests
    // tell readings apart by CurrentA and PcTime.
    r.fields.set(Field::VoltageA, QStringLiteral("230.%1").arg(n % 100, 2, 10, QLatin1Char('0')));
    r.fields.set(Field::CurrentA, decimalText(n));
    // Half a second apart: reading 3 is at 14:00:01.500. One fixed offset and a fixed width make
    // the PcTime texts sort in time order, which inOrderWithoutRepeats relies on.
    r.pcTime = QDateTime(QDate(2026, 12, 16), QTime(14, 0), Qt::OffsetFromUTC, 3 * 3600)
                   .addMSecs(500LL * n);
    return r;
}

struct Received {
    QString pcTime;
    qint64 n;  // CurrentA
    QByteArray payload;
};
// Readings of one device in the order the subscriber lists them, repeats included. `device` is the
// topic level, such as "777", not the raw device number.
std::vector<Received> readingsOn(const MqttSubscriber& s, const QByteArray& device) {
    std::vector<Received> out;
    for (const auto& m : s.messagesOn(kPrefix + "/" + device + "/reading")) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        out.push_back({o[QStringLiteral("PcTime")].toString(),
                       static_cast<qint64>(o[QStringLiteral("CurrentA")].toDouble()), m.payload});
    }
    return out;
}

// The readings as a subscriber takes them: repeats dropped by their PcTime. A repeat must carry
// a time already seen; anything else out of order is a fault.
std::vector<qint64> inOrderWithoutRepeats(const std::vector<Received>& got, int& repeats) {
    // `last` is the newest time accepted so far. For the readings 1 2 3 2 3 4 the result is 1 2 3
    // 4 with `repeats` 2. A late reading whose time was not seen before fails the test and is
    // still left out of the result.
    std::vector<qint64> out;
    QStringList seen;
    QString last;
    // Reset on each call, so one variable can serve several calls and then holds the count of the
    // last.
    repeats = 0;
    for (const Received& r : got) {
        if (!last.isEmpty() && r.pcTime <= last) {
            EXPECT_TRUE(seen.contains(r.pcTime)) << "out of order: " << r.pcTime.toStdString();
            ++repeats;
            continue;
        }
        last = r.pcTime;
        seen << r.pcTime;
        out.push_back(r.n);
    }
    return out;
}

// Both ends are included, as in publish().
std::vector<qint64> range(int from, int to) {
    std::vector<qint64> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

QStringList statuses(const MqttSubscriber& s, const QByteArray& device) {
    QStringList out;
    for (const auto& m : s.messagesOn(kPrefix + "/" + device + "/status")) {
        out << QString::fromUtf8(m.payload);
    }
    return out;
}

// The statuses as they changed: QoS 1 lets the broker repeat one after a restart.
QStringList changes(const QStringList& statuses) {
    // Merges neighbours that are equal: online, online, offline becomes online, offline. A status
    // that comes back after a different one is kept.
    QStringList out;
    for (const QString& s : statuses) {
        if (out.isEmpty() || out.back() != s) out << s;
    }
    return out;
}

class MqttPublisherTest : public ::testing::Test {
  protected:
    MqttSettings settings(int port) {
        MqttSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.prefix = QString::fromUtf8(kPrefix);
        s.minDelayMs = 100;
        s.maxDelayMs = 400;
        return s;
    }
    std::unique_ptr<MqttPublisher> publisher(const MqttSettings& s) {
        auto p = std::make_unique<MqttPublisher>(s, clock_);
        QObject::connect(p.get(), &MqttPublisher::message,
                         [this](const QString& text) { notices_ << text; });
        return p;
    }
    std::unique_ptr<MqttSubscriber> subscriber(int port, const QString& persistentId = {},
                                               QStringList topics = {QString::fromUtf8(kPrefix) +
                                                                     QStringLiteral("/#")}) {
        MqttSubscriber::Options o;
        o.port = port;
        o.topics = std::move(topics);
        o.persistentId = persistentId;
        auto s = std::make_unique<MqttSubscriber>(o);
        QString error;
        EXPECT_TRUE(s->start(error)) << error.toStdString();
        return s;
    }
    // A broker of the test's own, a subscriber to everything under the prefix, and a publisher.
    void startWithSubscriber(MqttBroker& broker, std::unique_ptr<MqttSubscriber>& sub,
                             std::unique_ptr<MqttPublisher>& pub) {
        QString error;
        ASSERT_TRUE(broker.start(error)) << error.toStdString();
        sub = subscriber(broker.port());
        pub = publisher(settings(broker.port()));
    }
    // A broker's port with nobody listening on it, the broker ready to start there again.
    void startThenKill(MqttBroker& broker) {
        QString error;
        ASSERT_TRUE(broker.start(error)) << error.toStdString();
        broker.signal(SIGKILL);
    }
    void publish(MqttPublisher& p, int from, int to) {
        for (int n = from; n <= to; ++n) {
            const Reading r = reading(n);
            p.publishReading(r.pcTime, FrameKind::Kkk, r.fields);
        }
    }
    // Readings from..to, the publisher's time moving on by the gaps in turn. After each the
    // event loop runs, as in a program that reads its port, until the subscriber has what was
    // handed over: the broker takes its real time for what the test's time makes a gap.
    void publishPaced(MqttPublisher& p, int from, int to, const std::vector<int>& gapsMs,
                      const MqttSubscriber& sub) {
        for (int n = from; n <= to; ++n) {
            publish(p, n, n);
            QCoreApplication::processEvents();
            const std::size_t handedOver = static_cast<std::size_t>(handed(p));
            ASSERT_TRUE(waitUntil([&] { return readingsOn(sub, "000123").size() >= handedOver; },
                                  kDeadlineMs));
            clock_.advance(gapsMs[static_cast<std::size_t>(n - from) % gapsMs.size()]);
        }
    }
    int noticesWith(const char* text) const {
        int n = 0;
        for (const QString& s : notices_) n += s.contains(QString::fromUtf8(text)) ? 1 : 0;
        return n;
    }
    std::string allNotices() const { return notices_.join(QStringLiteral("\n")).toStdString(); }
    // Waits for `done` while the publisher's time runs, 50 ms at each look: for what a retry, the
    // tick or a back-off must bring, where the test does not look at when.
    bool waitWithTime(const std::function<bool()>& done, int ms = kDeadlineMs) {
        return waitUntil(
            [&] {
                if (done()) return true;
                clock_.advance(50);
                return false;
            },
            ms);
    }
    // The waits between attempts as the publisher's clock has them, each checked not to end
    // early. An attempt fails in its own time (a refused connect, the broker's refusal); once it
    // is over the one timer left is the retry's, where a running attempt has its timeout.
    std::vector<qint64> delaysBetweenAttempts(const MqttPublisher& p, int n) {
        std::vector<qint64> out;
        for (int i = 0; i < n; ++i) {
            auto retryOnly = [&] {
                const auto timers = clock_.pending();
                return p.counters().attempts > 0 && timers.size() == 1 &&
                       timers[0].interval != kHandshakeTimeoutMs;
            };
            if (!waitUntil(retryOnly, kDeadlineMs)) {
                ADD_FAILURE() << "no retry after attempt " << p.counters().attempts;
                break;
            }
            const qint64 attempts = p.counters().attempts;
            const ManualMqttClock::Pending retry = clock_.pending()[0];
            clock_.advance(retry.dueIn - 1);
            EXPECT_EQ(p.counters().attempts, attempts) << "tried again early";
            clock_.advance(1);
            EXPECT_EQ(p.counters().attempts, attempts + 1) << "not tried again";
            out.push_back(retry.interval);
        }
        return out;
    }
    // Handed to the broker, acknowledged or not.
    static qint64 handed(const MqttPublisher& p) {
        return p.counters().published + p.counters().inFlight;
    }

    ManualMqttClock clock_;  // before every publisher, which holds its timers
    QStringList notices_;
};

TEST_F(MqttPublisherTest, ReadingsArriveInOrderWithTheValuesGivenAndTheStatusFollowsTheConnection) {
    SKIP_WITHOUT_MOSQUITTO();
    MqttBroker broker;
    std::unique_ptr<MqttSubscriber> sub;
    std::unique_ptr<MqttPublisher> pub;
    ASSERT_NO_FATAL_FAILURE(startWithSubscriber(broker, sub, pub));

    // A failure before any reading waits for the device that names the topic.
    const QDateTime t0 = reading(0).pcTime;
    pub->publishFailure(t0, FrameKind::Tech,
                        QStringLiteral("'x' is not a valid floating point value"));
    publish(*pub, 1, 30);
    pub->publishFailure(t0.addSecs(60), FrameKind::Kkk, QStringLiteral("second"));
    publish(*pub, 31, 60);
    ASSERT_TRUE(waitWithTime([&] { return readingsOn(*sub, "000123").size() >= 60; }));
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 62; }));

    const std::vector<Received> got = readingsOn(*sub, "000123");
    ASSERT_EQ(got.size(), 60u);  // no repeats without an outage
    for (int n = 1; n <= 60; ++n) {
        const Reading r = reading(n);
        const QStringList row = readingsRow(r.pcTime, QStringLiteral("kkk"), r.fields);
        EXPECT_EQ(got[n - 1].payload, readingPayload(row)) << "reading " << n;
    }
    const auto failures = sub->messagesOn(kPrefix + "/000123/failure");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].payload,
              failurePayload(t0, FrameKind::Tech,
                             QStringLiteral("'x' is not a valid floating point value")));
    EXPECT_EQ(failures[1].payload, failurePayload(t0.addSecs(60), FrameKind::Kkk, "second"));
    // Readings and failures keep their order among each other too.
    const auto all = sub->messages();
    const auto second = std::find_if(all.begin(), all.end(), [](const auto& m) {
        return m.topic.endsWith("/failure") && m.payload.contains("second");
    });
    ASSERT_NE(second, all.end());
    EXPECT_TRUE(QJsonDocument::fromJson(std::prev(second)->payload)
                    .object()[QStringLiteral("CurrentA")]
                    .toDouble() == 30);

    EXPECT_EQ(statuses(*sub, "000123"), QStringList{QStringLiteral("online")});
    pub->stop();
    ASSERT_TRUE(waitWithTime([&] { return statuses(*sub, "000123").size() == 2; }));
    EXPECT_EQ(statuses(*sub, "000123"), (QStringList{"online", "offline"}));
    EXPECT_TRUE(sub->messagesOn(kPrefix + "/000123/status").back().payload == "offline");
    EXPECT_TRUE(notices_.isEmpty()) << allNotices();
    EXPECT_EQ(pub->counters().connections, 1);

    // The last status stays for whoever subscribes later.
    auto late = subscriber(broker.port());
    ASSERT_TRUE(waitWithTime([&] { return !statuses(*late, "000123").isEmpty(); }));
    EXPECT_EQ(statuses(*late, "000123"), QStringList{QStringLiteral("offline")});
    EXPECT_TRUE(late->messagesOn(kPrefix + "/000123/status").front().retained);
}

// A reading a beat (a second) after the last send goes out at once; readings faster than that
// wait for the beat and go out together: with the first reading a beat after the send, or with the
// tick a beat and a half after it should none come. The broker's answers meanwhile send nothing.
TEST_F(MqttPublisherTest, ReadingsFasterThanABeatGoOutTogetherAndNoneIsLeftBehind) {
    SKIP_WITHOUT_MOSQUITTO();
    MqttBroker broker;
    std::unique_ptr<MqttSubscriber> sub;
    std::unique_ptr<MqttPublisher> pub;
    ASSERT_NO_FATAL_FAILURE(startWithSubscriber(broker, sub, pub));
    publish(*pub, 1, 1);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 1; }));

    clock_.advance(kBeatMs);
    publish(*pub, 2, 2);
    EXPECT_EQ(handed(*pub), 1) << "sent inside the call that handed it over";
    ASSERT_TRUE(waitUntil([&] { return handed(*pub) == 2; }, kDeadlineMs));
    publish(*pub, 3, 12);
    ASSERT_TRUE(waitUntil([&] { return readingsOn(*sub, "000123").size() == 2; }, kDeadlineMs));
    EXPECT_EQ(handed(*pub), 2) << "the run went out with the reading before it";
    clock_.advance(kTickMs - 1);
    EXPECT_EQ(handed(*pub), 2) << "the run went out before the tick";
    clock_.advance(1);
    EXPECT_EQ(handed(*pub), 12) << "the tick left the run behind";
    ASSERT_TRUE(waitUntil([&] { return readingsOn(*sub, "000123").size() == 12; }, kDeadlineMs));

    // A run that a reading a beat after the send takes along, the tick not due yet.
    publish(*pub, 13, 15);
    clock_.advance(kBeatMs);
    EXPECT_EQ(handed(*pub), 12);
    pub->publishFailure(reading(16).pcTime, FrameKind::Tech, QStringLiteral("a failure too"));
    EXPECT_EQ(handed(*pub), 12) << "sent inside the call that handed it over";
    ASSERT_TRUE(waitUntil([&] { return handed(*pub) == 16; }, kDeadlineMs));
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 16; }));
    int repeats = 0;
    EXPECT_EQ(inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats), range(1, 15));
    EXPECT_EQ(sub->messagesOn(kPrefix + "/000123/failure").size(), 1u);
    EXPECT_EQ(repeats, 0);
    EXPECT_EQ(pub->counters().queued, 0);
}

// The broker goes away in the middle of a run, with readings in flight that it never read, and
// comes back on the same port: every reading reaches the subscriber in order, repeats allowed.
// SIGTERM is a broker shut down, which sends the publisher's will ("offline"); SIGKILL a crash,
// which sends nothing. The subscriber has a persistent session on a broker that keeps it, so it
// misses nothing while the publisher is back before it.
struct Outage {
    const char* name;
    int signal;
    QStringList statuses;
};

// Adds the parameter to the existing fixture, so both kinds of outage run through the same test
// body.
class MqttOutage : public MqttPublisherTest, public ::testing::WithParamInterface<Outage> {};

TEST_P(MqttOutage, EveryReadingArrivesInOrderOnceTheBrokerIsBack) {
    SKIP_WITHOUT_MOSQUITTO();
    testing::BrokerConfig config;
    config.persistence = true;
    MqttBroker broker(config);
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    auto sub = subscriber(broker.port(), QStringLiteral("orvek-test-sub"));
    QList<bool> connected;  // outlives the publisher, which may still say so when it goes
    auto pub = publisher(settings(broker.port()));
    QObject::connect(pub.get(), &MqttPublisher::connectedChanged, [&](bool c) { connected << c; });

    publish(*pub, 1, 20);
    ASSERT_TRUE(waitWithTime([&] { return readingsOn(*sub, "000123").size() >= 20; }));
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 20; }));
    // The subscriber's session and the retained status reach the broker's file.
    const QString db = QDir(broker.folder()).filePath(QStringLiteral("mosquitto.db"));
    broker.signal(SIGUSR1);
    ASSERT_TRUE(waitWithTime([&] { return QFileInfo(db).size() > 0; }))
        << broker.log().toStdString();

    // Stopped, the broker reads nothing: these go out and stay unacknowledged. After a quiet
    // beat the first goes at once, the rest with the tick after it.
    clock_.advance(kBeatMs);
    broker.signal(SIGSTOP);
    publish(*pub, 21, 30);
    clock_.advance(kTickMs);
    ASSERT_TRUE(waitUntil([&] { return pub->counters().inFlight == 10; }, kDeadlineMs));
    EXPECT_EQ(pub->counters().published, 20);
    if (GetParam().signal == SIGTERM) {
        // It must run to shut down; what it reads meanwhile it may or may not acknowledge.
        broker.signal(SIGCONT);
    }
    broker.signal(GetParam().signal);
    ASSERT_FALSE(broker.running());
    ASSERT_TRUE(waitWithTime([&] { return !pub->isConnected(); }));
    publish(*pub, 31, 45);  // while it is away
    const qint64 attempts = pub->counters().attempts;
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().attempts >= attempts + 2; }));

    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    publish(*pub, 46, 50);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published >= 50 && pub->isConnected(); }))
        << allNotices();
    ASSERT_TRUE(waitWithTime([&] {
        int repeats = 0;
        return inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats).size() >= 50;
    }));
    int repeats = 0;
    EXPECT_EQ(inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats), range(1, 50));
    EXPECT_LE(repeats, MqttPublisher::kWindow);
    // Online again after the outage; offline between only when the broker had time for the will.
    ASSERT_TRUE(waitWithTime([&] { return statuses(*sub, "000123").count("online") >= 2; }));
    EXPECT_EQ(changes(statuses(*sub, "000123")), GetParam().statuses);

    EXPECT_EQ(connected, (QList<bool>{true, false, true}));
    EXPECT_EQ(noticesWith("MQTT: lost the connection to 127.0.0.1:"), 1) << allNotices();
    EXPECT_EQ(noticesWith("MQTT: cannot connect to 127.0.0.1:"), 1) << allNotices();
    EXPECT_EQ(noticesWith("MQTT: connected to 127.0.0.1:"), 1) << allNotices();
    EXPECT_EQ(pub->counters().dropped, 0);
}

INSTANTIATE_TEST_SUITE_P(
    BrokerStoppedOrCrashed, MqttOutage,
    ::testing::Values(Outage{"ShutDown", SIGTERM, {"online", "offline", "online"}},
                      Outage{"Crashed", SIGKILL, {"online"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --mqtt-queue N bounds what waits while the broker is away. What is in flight, and what waits
// for the beat with room in the window, is as good as sent: a queue smaller than a beat's worth of
// readings loses nothing while the broker takes them (a fault found in the field: queue 2 at a
// reading a second delivered 28 of 60, queue 10 at 15 a second 137 of 903).
struct Pace {
    const char* name;
    int queueLimit;
    std::vector<int> gapsMs;  // between readings, taken in turn
    int readings;
};

TEST_F(MqttPublisherTest, AQueueSmallerThanABeatsWorthLosesNothingWhileTheBrokerIsUp) {
    SKIP_WITHOUT_MOSQUITTO();
    const Pace rows[] = {
        {"queue 2, a reading about a second apart", 2, {980, 1020}, 60},
        {"queue 10, 15 readings a second", 10, {67, 67, 66}, 903},
    };
    for (const Pace& r : rows) {
        SCOPED_TRACE(r.name);
        notices_.clear();
        MqttBroker broker;
        QString error;
        ASSERT_TRUE(broker.start(error)) << error.toStdString();
        auto sub = subscriber(broker.port());
        MqttSettings s = settings(broker.port());
        s.queueLimit = r.queueLimit;
        auto pub = publisher(s);
        publish(*pub, 1, 1);
        ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 1; }));
        ASSERT_NO_FATAL_FAILURE(publishPaced(*pub, 2, r.readings, r.gapsMs, *sub));
        ASSERT_TRUE(waitWithTime([&] { return pub->counters().queued == 0; }));
        EXPECT_EQ(pub->counters().dropped, 0);
        const std::size_t acknowledged = static_cast<std::size_t>(pub->counters().published);
        ASSERT_TRUE(waitUntil([&] { return readingsOn(*sub, "000123").size() >= acknowledged; },
                              kDeadlineMs));
        int repeats = 0;
        const std::vector<qint64> got = inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats);
        EXPECT_EQ(got, range(1, r.readings)) << got.size() << " of " << r.readings << " arrived";
        EXPECT_TRUE(notices_.isEmpty()) << allNotices();
    }
}

// With the broker away the bound holds: the oldest waiting are dropped, each counted, and said
// once; what was in flight when it went is kept and sent again. Once it is back nothing more is
// lost at the pace that filled the queue, and the full queue is not said again.
TEST_F(MqttPublisherTest, AFullQueueDropsTheOldestWaitingNeverWhatWasInFlightAndSaysSoOnce) {
    SKIP_WITHOUT_MOSQUITTO();
    testing::BrokerConfig config;
    config.persistence = true;  // the subscriber's session outlives the crash
    MqttBroker broker(config);
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    auto sub = subscriber(broker.port(), QStringLiteral("orvek-test-sub"));
    MqttSettings s = settings(broker.port());
    s.queueLimit = 2;
    auto pub = publisher(s);
    publish(*pub, 1, 1);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 1; }));
    const QString db = QDir(broker.folder()).filePath(QStringLiteral("mosquitto.db"));
    broker.signal(SIGUSR1);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(db).size() > 0; }, kDeadlineMs));

    // Three in flight that the stopped broker never reads, then it crashes.
    broker.signal(SIGSTOP);
    clock_.advance(kBeatMs);
    publish(*pub, 2, 4);
    clock_.advance(kTickMs);
    ASSERT_TRUE(waitUntil([&] { return pub->counters().inFlight == 3; }, kDeadlineMs))
        << pub->counters().inFlight << " in flight, " << pub->counters().dropped << " dropped";
    broker.signal(SIGKILL);
    ASSERT_TRUE(waitWithTime([&] { return !pub->isConnected(); }));

    publish(*pub, 5, 14);
    EXPECT_EQ(pub->counters().dropped, 8);
    EXPECT_EQ(pub->counters().queued, 3 + 2);
    EXPECT_EQ(noticesWith("the queue is full (2 messages)"), 1) << allNotices();

    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    ASSERT_TRUE(waitWithTime([&] { return pub->isConnected() && pub->counters().queued == 0; }))
        << allNotices();
    ASSERT_NO_FATAL_FAILURE(publishPaced(*pub, 15, 30, {980, 1020}, *sub));
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().queued == 0; }));
    const std::vector<qint64> expected = {1,  2,  3,  4,  13, 14, 15, 16, 17, 18, 19,
                                          20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    ASSERT_TRUE(waitUntil(
        [&] {
            int repeats = 0;
            return inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats).size() >=
                   expected.size();
        },
        kDeadlineMs));
    int repeats = 0;
    EXPECT_EQ(inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats), expected);
    EXPECT_EQ(pub->counters().dropped, 8);
    EXPECT_EQ(noticesWith("again; 8 messages were dropped while it was away"), 1) << allNotices();
    EXPECT_EQ(noticesWith("the queue is full"), 1) << allNotices();
}

TEST_F(MqttPublisherTest, StoppingWithTheBrokerAwaySaysWhatStayedUnpublishedAndWhatWasDropped) {
    SKIP_WITHOUT_MOSQUITTO();
    MqttBroker broker;
    ASSERT_NO_FATAL_FAILURE(startThenKill(broker));
    MqttSettings s = settings(broker.port());
    s.queueLimit = 3;
    auto pub = publisher(s);
    publish(*pub, 1, 5);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().attempts >= 2; }));
    pub->stop();
    EXPECT_TRUE(pub->isStopped());
    EXPECT_EQ(noticesWith("MQTT: stopped with 3 messages not published to 127.0.0.1:"), 1)
        << allNotices();
    EXPECT_EQ(noticesWith("; 2 were dropped from the full queue"), 1) << allNotices();
    publish(*pub, 6, 6);
    EXPECT_EQ(pub->counters().queued, 3);
}

// The back-off from the first delay doubling to the longest, the programs' own figures, on the
// publisher's clock; a connection that succeeds starts it over.
TEST_F(MqttPublisherTest, ABrokerAwayIsTriedAgainAfter1_2_4SecondsAndSoOnUpToAMinute) {
    SKIP_WITHOUT_MOSQUITTO();
    MqttBroker broker;
    ASSERT_NO_FATAL_FAILURE(startThenKill(broker));
    MqttSettings s = settings(broker.port());
    s.minDelayMs = MqttSettings().minDelayMs;
    s.maxDelayMs = MqttSettings().maxDelayMs;
    auto pub = publisher(s);
    publish(*pub, 1, 1);
    EXPECT_EQ(delaysBetweenAttempts(*pub, 8),
              (std::vector<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    EXPECT_EQ(noticesWith("MQTT: cannot connect to 127.0.0.1:"), 1) << allNotices();

    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    EXPECT_EQ(delaysBetweenAttempts(*pub, 1), std::vector<qint64>{60000});
    ASSERT_TRUE(waitUntil([&] { return pub->isConnected(); }, kDeadlineMs)) << allNotices();
    broker.signal(SIGKILL);
    ASSERT_TRUE(waitWithTime([&] { return !pub->isConnected(); }));
    EXPECT_EQ(delaysBetweenAttempts(*pub, 2), (std::vector<qint64>{1000, 2000}));
}

// Something that takes the TCP connection and never says a word: the attempt is given up after
// 30 s, said once, and tried again.
TEST_F(MqttPublisherTest, ABrokerThatNeverAnswersIsGivenUpAfterThirtySeconds) {
    SKIP_WITHOUT_MOSQUITTO();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    auto pub = publisher(settings(ntohs(a.sin_port)));
    publish(*pub, 1, 1);
    ASSERT_TRUE(waitUntil([&] { return pub->counters().attempts == 1; }, kDeadlineMs));
    clock_.advance(kHandshakeTimeoutMs - 1);
    EXPECT_TRUE(notices_.isEmpty()) << allNotices();
    clock_.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }, kDeadlineMs));
    EXPECT_EQ(noticesWith("MQTT: cannot connect to 127.0.0.1:"), 1) << allNotices();
    EXPECT_EQ(noticesWith(": no answer within 30 s; trying again"), 1) << allNotices();
    EXPECT_EQ(delaysBetweenAttempts(*pub, 1), std::vector<qint64>{100});
    EXPECT_EQ(pub->counters().connections, 0);
    pub.reset();
    ::close(listener);
}

// Another instrument on the line: the old one is marked offline, the new one online, and the
// connection's will follows the new one, whenever its first reading comes.
struct Switch {
    const char* name;
    std::function<void(MqttPublisher&, const MqttSubscriber&)> betweenTheTwo;
    QStringList oldStatuses;
    int connections;
};

TEST_F(MqttPublisherTest, AReadingFromAnotherDeviceMovesTheStatusAndTheWill) {
    SKIP_WITHOUT_MOSQUITTO();
    const Switch rows[] = {
        {"once the first connection is up",
         [&](MqttPublisher&, const MqttSubscriber& sub) {
             ASSERT_TRUE(
                 waitUntil([&] { return readingsOn(sub, "000123").size() == 5; }, kDeadlineMs));
         },
         {"online", "offline"},
         2},
        // Up or not by the time the other reading comes, the first connection names the first
        // instrument and must give way.
        {"while the first connection is being made",
         [&](MqttPublisher& p, const MqttSubscriber&) {
             ASSERT_TRUE(waitUntil([&] { return p.counters().attempts == 1; }, kDeadlineMs));
         },
         {"online", "offline"},
         2},
        {"before the publisher has had a turn",
         [](MqttPublisher&, const MqttSubscriber&) {},
         {"offline"},
         1},
    };
    for (const Switch& r : rows) {
        SCOPED_TRACE(r.name);
        notices_.clear();
        MqttBroker broker;
        std::unique_ptr<MqttSubscriber> sub;
        std::unique_ptr<MqttPublisher> pub;
        ASSERT_NO_FATAL_FAILURE(startWithSubscriber(broker, sub, pub));
        publish(*pub, 1, 5);
        ASSERT_NO_FATAL_FAILURE(r.betweenTheTwo(*pub, *sub));
        for (int n = 6; n <= 10; ++n) {
            const Reading reading6 = reading(n, QStringLiteral("77/7"));
            pub->publishReading(reading6.pcTime, FrameKind::Tech, reading6.fields);
        }
        ASSERT_TRUE(waitWithTime([&] {
            return readingsOn(*sub, "777").size() >= 5 &&
                   statuses(*sub, "000123").size() >= r.oldStatuses.size();
        })) << allNotices();
        int repeats = 0;
        EXPECT_EQ(inOrderWithoutRepeats(readingsOn(*sub, "000123"), repeats), range(1, 5));
        EXPECT_EQ(inOrderWithoutRepeats(readingsOn(*sub, "777"), repeats), range(6, 10));
        EXPECT_EQ(statuses(*sub, "000123"), r.oldStatuses);
        EXPECT_EQ(statuses(*sub, "777"), QStringList{"online"});
        EXPECT_EQ(pub->counters().connections, r.connections);
        pub->stop();
        ASSERT_TRUE(waitUntil([&] { return statuses(*sub, "777").size() >= 2; }, kDeadlineMs));
        EXPECT_EQ(statuses(*sub, "777"), (QStringList{"online", "offline"}));
        EXPECT_EQ(statuses(*sub, "000123"), r.oldStatuses);
        EXPECT_TRUE(notices_.isEmpty()) << allNotices();
    }
}

// Discovery: the configs are retained, reach the hub before the readings they describe, and go
// out again when the hub says it is back (a restarted hub has lost what it was told), but not for
// the retained "online" a hub left before the publisher came.
TEST_F(MqttPublisherTest, DiscoveryConfigsComeFirstAndAgainWhenTheHubIsBack) {
    SKIP_WITHOUT_MOSQUITTO();
    MqttBroker broker;
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    const std::unique_ptr<MqttSubscriber> both = subscriber(
        broker.port(), {}, {QString::fromUtf8(kPrefix) + QStringLiteral("/#"), "homeassistant/#"});
    MqttSubscriber& sub = *both;
    ASSERT_TRUE(sub.publish("homeassistant/status", "online", true));  // a hub that ran before

    MqttSettings s = settings(broker.port());
    s.discovery = true;
    auto pub = publisher(s);
    publish(*pub, 1, 3);
    const std::vector<DiscoveryConfig> expected =
        discoveryConfigs(s, QStringLiteral("000123"), false);
    const auto configs = [&] {
        std::vector<MqttSubscriber::Message> out;
        for (const auto& m : sub.messages())
            if (m.topic.endsWith("/config")) out.push_back(m);
        return out;
    };
    ASSERT_TRUE(waitWithTime([&] {
        return configs().size() >= expected.size() && readingsOn(sub, "000123").size() == 3;
    })) << allNotices();
    const std::vector<MqttSubscriber::Message> all = sub.messages();
    const auto firstReading = std::find_if(
        all.begin(), all.end(), [](const auto& m) { return m.topic.endsWith("/reading"); });
    const auto lastConfig = std::find_if(all.rbegin(), all.rend(),
                                         [](const auto& m) { return m.topic.endsWith("/config"); });
    EXPECT_LT(std::distance(all.begin(), lastConfig.base()),
              std::distance(all.begin(), firstReading) + 1)
        << "a reading came before its sensors were announced";
    ASSERT_EQ(configs().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(configs()[i].topic, expected[i].topic);
        EXPECT_EQ(configs()[i].payload, expected[i].payload);
    }

    // A subscriber that comes later, the hub after a restart, finds them held by the broker.
    const auto hub = subscriber(broker.port(), {}, {"homeassistant/sensor/#"});
    ASSERT_TRUE(hub->waitForRetained(kDeadlineMs));
    EXPECT_EQ(hub->messages().size() - 1, expected.size());  // and the marker
    for (const auto& m : hub->messages())
        EXPECT_TRUE(m.retained || m.topic.startsWith("orvek-test/")) << m.topic.toStdString();

    ASSERT_TRUE(sub.publish("homeassistant/status", "online", false));
    ASSERT_TRUE(waitWithTime([&] { return configs().size() >= 2 * expected.size(); }))
        << configs().size();
    publish(*pub, 4, 4);
    ASSERT_TRUE(waitWithTime([&] { return readingsOn(sub, "000123").size() == 4; }));
    EXPECT_EQ(configs().size(), 2 * expected.size());
    ASSERT_TRUE(sub.publish("homeassistant/status", "offline", false));
    publish(*pub, 5, 5);
    ASSERT_TRUE(waitWithTime([&] { return readingsOn(sub, "000123").size() == 5; }));
    EXPECT_EQ(configs().size(), 2 * expected.size()) << "only \"online\" asks for them";
    EXPECT_TRUE(notices_.isEmpty()) << allNotices();
}

// --mqtt-forget-discovery: our configs go, another program's and another prefix's stay.
TEST_F(MqttPublisherTest, ForgettingRemovesOurConfigsAndNobodyElses) {
    SKIP_WITHOUT_MOSQUITTO();
    MqttBroker broker;
    QString error;
    ASSERT_TRUE(broker.start(error)) << error.toStdString();
    const auto hub = subscriber(broker.port(), {}, {"homeassistant/sensor/#"});
    const QByteArray foreign = "homeassistant/sensor/plug/power/config";
    ASSERT_TRUE(
        hub->publish(foreign, R"({"state_topic":"site/orvek/plug","origin":{"name":"x"}})", true));

    MqttSettings s = settings(broker.port());
    s.discovery = true;
    MqttSettings other = s;
    other.prefix = QStringLiteral("site/other");
    for (const MqttSettings& settings : {s, other}) {
        auto pub = publisher(settings);
        publish(*pub, 1, 1);
        ASSERT_TRUE(waitWithTime([&] { return pub->counters().published >= 1; }));
        pub->stop();
    }
    const std::size_t each = discoveryConfigs(s, QStringLiteral("000123"), false).size();
    ASSERT_TRUE(waitUntil([&] { return hub->messages().size() >= 2 * each + 1; }, kDeadlineMs));

    const std::optional<int> removed = forgetDiscovery(s, std::chrono::seconds(10), error);
    ASSERT_TRUE(removed) << error.toStdString();
    EXPECT_EQ(*removed, static_cast<int>(each));
    const auto after = subscriber(broker.port(), {}, {"homeassistant/sensor/#"});
    ASSERT_TRUE(after->waitForRetained(kDeadlineMs));
    std::size_t others = 0;
    for (const auto& m : after->messages()) {
        if (m.topic.startsWith("orvek-test/")) continue;
        EXPECT_FALSE(isOurDiscoveryConfig(s, m.topic, m.payload)) << m.topic.toStdString();
        others += m.topic == foreign || isOurDiscoveryConfig(other, m.topic, m.payload);
    }
    EXPECT_EQ(others, each + 1);
    EXPECT_EQ(forgetDiscovery(s, std::chrono::seconds(10), error), 0);

    broker.signal(SIGKILL);
    EXPECT_FALSE(forgetDiscovery(s, std::chrono::seconds(10), error));
    EXPECT_TRUE(error.contains("cannot connect to 127.0.0.1:")) << error.toStdString();
}

class MqttTls : public MqttPublisherTest {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_MOSQUITTO();
        QString error;
        // Certificates are made anew for each test in a folder of its own, so nothing depends on
        // files with an expiry date.
        const auto c = testing::TestCertificates::make(dir_.path(), error);
        ASSERT_TRUE(c.has_value()) << error.toStdString();
        certs_ = *c;
        testing::BrokerConfig config;
        config.caFile = certs_.caFile;
        config.certFile = certs_.serverCert;
        config.keyFile = certs_.serverKey;
        // Makes the broker ask for a client certificate as well, so the encryption is checked from
        // both sides.
        config.requireCertificate = true;
        broker_ = std::make_unique<MqttBroker>(config);
        ASSERT_TRUE(broker_->start(error)) << error.toStdString();
    }
    // Settings that work. The failure tests start from these and spoil one thing, so the cause of
    // a refusal is known.
    MqttSettings tls() {
        MqttSettings s = settings(broker_->port());
        s.tls = true;
        s.host = QStringLiteral("localhost");  // the name in the server's certificate
        s.caFile = certs_.caFile;
        s.certFile = certs_.clientCert;
        s.keyFile = certs_.clientKey;
        return s;
    }
    // Declared before broker_ and therefore destroyed after it: the broker is gone before its
    // certificate files are removed. MqttAuthentication keeps the same order.
    QTemporaryDir dir_;
    testing::TestCertificates certs_;
    std::unique_ptr<MqttBroker> broker_;
};

TEST_F(MqttTls, ReadingsGoOverTlsWithTheTestsCaAndAClientCertificate) {
    MqttSubscriber::Options o;
    o.port = broker_->port();
    o.topics = {QString::fromUtf8(kPrefix) + QStringLiteral("/#")};
    o.caFile = certs_.caFile;
    o.certFile = certs_.clientCert;
    o.keyFile = certs_.clientKey;
    MqttSubscriber sub(o);
    QString error;
    ASSERT_TRUE(sub.start(error)) << error.toStdString();
    auto pub = publisher(tls());
    publish(*pub, 1, 10);
    ASSERT_TRUE(waitWithTime([&] { return readingsOn(sub, "000123").size() >= 10; }))
        << allNotices();
    int repeats = 0;
    EXPECT_EQ(inOrderWithoutRepeats(readingsOn(sub, "000123"), repeats), range(1, 10));
    EXPECT_TRUE(notices_.isEmpty()) << allNotices();
}

struct TlsFailure {
    const char* name;
    // Applied to a fresh copy from tls(), so the rows do not build on each other.
    std::function<void(MqttSettings&, const testing::TestCertificates&)> change;
    const char* says;
};

TEST_F(MqttTls, AFailedTlsHandshakeIsNamedOnceAndRetried) {
    const TlsFailure rows[] = {
        {"a CA that signed nothing of the broker's",
         [](MqttSettings& s, const auto& c) { s.caFile = c.otherCaFile; },
         "TLS failed: certificate verify failed"},
        {"the system's CA store, which does not know the test's CA",
         [](MqttSettings& s, const auto&) { s.caFile.clear(); },
         "TLS failed: certificate verify failed"},
        {"an address the certificate does not name",
         [](MqttSettings& s, const auto&) { s.host = QStringLiteral("127.0.0.1"); },
         "TLS failed: certificate verify failed"},
    };
    for (const TlsFailure& r : rows) {
        SCOPED_TRACE(r.name);
        notices_.clear();
        MqttSettings s = tls();
        r.change(s, certs_);
        auto pub = publisher(s);
        publish(*pub, 1, 1);
        ASSERT_TRUE(waitWithTime([&] { return pub->counters().attempts >= 3; }));
        EXPECT_FALSE(pub->isConnected());
        EXPECT_EQ(notices_.size(), 1) << allNotices();
        EXPECT_EQ(noticesWith(r.says), 1) << allNotices();
    }
}

TEST_F(MqttTls, ABrokerThatWantsAClientCertificateRefusesOneWithout) {
    MqttSettings s = tls();
    s.certFile.clear();
    s.keyFile.clear();
    auto pub = publisher(s);
    publish(*pub, 1, 1);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().attempts >= 3; }));
    EXPECT_FALSE(pub->isConnected());
    EXPECT_EQ(pub->counters().connections, 0);
    EXPECT_EQ(notices_.size(), 1) << allNotices();
    EXPECT_EQ(noticesWith("MQTT: cannot connect to localhost:"), 1) << allNotices();
    EXPECT_EQ(noticesWith(": TLS failed: "), 1) << allNotices();
}

class MqttAuthentication : public MqttPublisherTest {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_MOSQUITTO();
        QString error;
        const QString file = dir_.filePath(QStringLiteral("passwords"));
        ASSERT_TRUE(
            testing::makeBrokerPasswordFile(file, QStringLiteral("alice"), kPassword, error))
            << error.toStdString();
        testing::BrokerConfig config;
        // Without this the broker would let in a client that gives no name, and the refusals below
        // could not be seen.
        config.allowAnonymous = false;
        config.passwordFile = file;
        broker_ = std::make_unique<MqttBroker>(config);
        ASSERT_TRUE(broker_->start(error)) << error.toStdString();
    }
    MqttSettings as(const QString& user, const QString& password) {
        MqttSettings s = settings(broker_->port());
        s.user = user;
        s.password = password;
        return s;
    }
    // Looks for the right and the wrong password alike, so a test need not say which one it used.
    void expectNoPasswordIn(const QStringList& texts) {
        for (const QString& t : texts) {
            EXPECT_FALSE(t.contains(kPassword)) << t.toStdString();
            EXPECT_FALSE(t.contains(kWrong)) << t.toStdString();
        }
    }
    inline static const QString kPassword = QStringLiteral("Rig4t-pa55");
    inline static const QString kWrong = QStringLiteral("Wr0ng-pa55");
    QTemporaryDir dir_;
    std::unique_ptr<MqttBroker> broker_;
};

TEST_F(MqttAuthentication, TheRightPasswordIsLetIn) {
    auto pub = publisher(as(QStringLiteral("alice"), kPassword));
    publish(*pub, 1, 3);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().published == 3; })) << allNotices();
    EXPECT_TRUE(notices_.isEmpty()) << allNotices();
    pub->stop();
    expectNoPasswordIn(notices_ + QStringList{pub->settings().describe()});
    EXPECT_FALSE(broker_->log().contains(kPassword));
}

TEST_F(MqttAuthentication, AWrongPasswordIsSaidOnceAndTriedAgainAtTheLongestDelay) {
    for (const QString& user : {QStringLiteral("alice"), QStringLiteral("mallory")}) {
        SCOPED_TRACE(user.toStdString());
        notices_.clear();
        MqttSettings s = as(user, kWrong);
        s.maxDelayMs = MqttSettings().maxDelayMs;
        auto pub = publisher(s);
        publish(*pub, 1, 1);
        EXPECT_EQ(delaysBetweenAttempts(*pub, 3), (std::vector<qint64>{60000, 60000, 60000}));
        EXPECT_EQ(pub->counters().connections, 0);
        EXPECT_EQ(notices_.size(), 1) << allNotices();
        EXPECT_EQ(noticesWith("rejected the user name or password; trying again every 60 s"), 1)
            << allNotices();
        pub->stop();
        expectNoPasswordIn(notices_);
    }
}

TEST_F(MqttAuthentication, NoUserAtAllIsRefusedAsNotAuthorised) {
    auto pub = publisher(settings(broker_->port()));
    publish(*pub, 1, 1);
    ASSERT_TRUE(waitWithTime([&] { return pub->counters().attempts >= 2; }));
    EXPECT_EQ(noticesWith("not authorised (it may want a user name and password)"), 1)
        << allNotices();
}

}  // namespace
}  // namespace orvek
