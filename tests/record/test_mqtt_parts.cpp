#include <gtest/gtest.h>

#include <vector>

#include "record/MqttDeviceSwitch.h"
#include "record/MqttQueue.h"
#include "tests/support/QtPrinters.h"

// The publisher's queue and device switch on their own: no broker, no socket, no time.
namespace orvek {
namespace {

MqttQueue::Entry entry(int n) {
    return {QByteArray::number(n), 0, MqttQueue::Kind::Reading};
}

// Pushes from..to; returns how many the bound dropped.
int push(MqttQueue& q, int from, int to) {
    int dropped = 0;
    for (int n = from; n <= to; ++n) dropped += q.push(entry(n));
    return dropped;
}

// Hands over what the queue gives, with message ids from `firstMid` on; returns the entries.
std::vector<int> handAll(MqttQueue& q, int firstMid) {
    std::vector<int> out;
    for (int mid = firstMid; const MqttQueue::Entry* e = q.next(); ++mid) {
        out.push_back(e->packed.toInt());
        q.handed(mid);
    }
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; n <= to; ++n) out.push_back(n);
    return out;
}

TEST(MqttQueue, WithNoConnectionTheOldestWaitingGoEachCounted) {
    MqttQueue q(3);
    EXPECT_EQ(push(q, 1, 3), 0);
    EXPECT_EQ(push(q, 4, 10), 7);
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.dropped(), 7);
    EXPECT_EQ(q.next(), nullptr) << "nothing goes without a connection";
    q.attach();
    EXPECT_EQ(handAll(q, 1), range(8, 10));
}

// The fault a small --mqtt-queue had: what is in flight counted against the bound, so the
// newest were dropped while the broker took everything.
TEST(MqttQueue, WhatIsInFlightOrCouldGoNowIsNotHeldToTheBound) {
    MqttQueue q(2);
    q.attach();
    EXPECT_EQ(push(q, 1, 30), 0) << "a connected broker with room in its window takes them";
    EXPECT_EQ(handAll(q, 1), range(1, 30));
    EXPECT_EQ(push(q, 31, 60), 0);
    EXPECT_EQ(q.inFlight(), 30);
    EXPECT_EQ(q.ready(), 30);
}

TEST(MqttQueue, WithTheWindowFullTheBoundHoldsAgain) {
    MqttQueue q(2);
    q.attach();
    push(q, 1, MqttQueue::kWindow);
    EXPECT_EQ(handAll(q, 1).size(), std::size_t(MqttQueue::kWindow));
    EXPECT_EQ(push(q, 101, 105), 3);
    EXPECT_TRUE(q.blockedByWindow());
    EXPECT_EQ(q.ready(), 0);
    EXPECT_TRUE(q.acknowledged(1));
    EXPECT_FALSE(q.blockedByWindow());
    EXPECT_EQ(handAll(q, 101), std::vector<int>{104});
}

// The connection drops with messages unacknowledged: they stay, are not dropped, and go first,
// again, on the next one; what came meanwhile is held to the bound.
TEST(MqttQueue, WhatWasInFlightWhenTheConnectionWentGoesFirstOnTheNext) {
    MqttQueue q(2);
    q.attach();
    push(q, 1, 5);
    handAll(q, 1);
    EXPECT_TRUE(q.acknowledged(1));
    EXPECT_TRUE(q.acknowledged(2));
    EXPECT_EQ(q.detach(), 0);
    EXPECT_EQ(q.inFlight(), 0);
    EXPECT_EQ(push(q, 6, 10), 3);
    EXPECT_EQ(q.size(), 3 + 2);
    EXPECT_FALSE(q.acknowledged(3)) << "an id of the old connection";
    q.attach();
    EXPECT_EQ(handAll(q, 1), (std::vector<int>{3, 4, 5, 9, 10}));
    for (int mid = 1; mid <= 5; ++mid) EXPECT_TRUE(q.acknowledged(mid));
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.published(), 7);
    EXPECT_EQ(q.dropped(), 3);
}

// What waited for the next send while the connection had room waits for the broker once it
// is gone, held to the bound at once.
TEST(MqttQueue, ALostConnectionHoldsWhatWaitedToTheBound) {
    MqttQueue q(2);
    q.attach();
    push(q, 1, 14);
    EXPECT_EQ(q.detach(), 12);
    q.attach();
    EXPECT_EQ(handAll(q, 1), range(13, 14));
}

TEST(MqttQueue, AnAcknowledgementOutOfOrderWaitsForThoseBefore) {
    MqttQueue q(10);
    q.attach();
    push(q, 1, 3);
    handAll(q, 10);
    EXPECT_TRUE(q.acknowledged(11));
    EXPECT_EQ(q.published(), 0);
    EXPECT_EQ(q.inFlight(), 3);
    EXPECT_TRUE(q.acknowledged(10));
    EXPECT_EQ(q.published(), 2);
    EXPECT_TRUE(q.acknowledged(12));
    EXPECT_FALSE(q.acknowledged(99)) << "a status's";
    EXPECT_EQ(q.published(), 3);
    EXPECT_TRUE(q.empty());
}

// A connection that is leaving takes nothing more; what it has is still acknowledged.
TEST(MqttQueue, PausedItGivesNothingButTakesTheAcknowledgements) {
    MqttQueue q(10);
    q.attach();
    push(q, 1, 3);
    q.handed(1);
    q.pause();
    EXPECT_EQ(q.next(), nullptr);
    EXPECT_EQ(q.ready(), 0);
    EXPECT_TRUE(q.acknowledged(1));
    EXPECT_EQ(q.size(), 2);
}

TEST(MqttDeviceSwitch, TheTopicsAreThePrefixAndTheNumberAsAFileNameTakesIt) {
    MqttDeviceSwitch d(QStringLiteral("site/hall-2"));
    EXPECT_EQ(d.current(), -1);
    EXPECT_EQ(d.currentEntryDevice(), MqttDeviceSwitch::kNoDevice);
    EXPECT_FALSE(d.take(QStringLiteral("77/7\r")));
    EXPECT_EQ(d.currentLevel(), QStringLiteral("777"));
    EXPECT_EQ(d.topics(d.current()).reading, QByteArray("site/hall-2/777/reading"));
    EXPECT_EQ(d.topics(d.current()).failure, QByteArray("site/hall-2/777/failure"));
    EXPECT_EQ(d.willForAttempt(), QByteArray("site/hall-2/777/status"));
}

// Another instrument: the old one is owed "offline" until the broker has one, and the
// connection whose will names it must give way.
TEST(MqttDeviceSwitch, AnotherInstrumentOwesTheOldOneOfflineUntilAcknowledged) {
    MqttDeviceSwitch d(QStringLiteral("orvek"));
    d.take(QStringLiteral("000123\r"));
    d.willForAttempt();
    EXPECT_FALSE(d.needsSwitch());
    EXPECT_FALSE(d.take(QStringLiteral("000123\r")));
    EXPECT_TRUE(d.take(QStringLiteral("000777")));
    EXPECT_TRUE(d.needsSwitch());
    const int old = 0;
    // Leaving on purpose sends no will: the connection's own device is said offline too, once.
    EXPECT_EQ(d.offlineToSay(true), std::vector<int>{old});
    d.offlineHanded(5, old);
    EXPECT_TRUE(d.offlineInFlight());
    // Gone before the broker answered: still owed, to the next connection.
    d.connectionGone();
    EXPECT_FALSE(d.acknowledged(5));
    d.willForAttempt();
    EXPECT_FALSE(d.needsSwitch());
    EXPECT_EQ(d.offlineToSay(false), std::vector<int>{old});
    d.offlineHanded(1, old);
    EXPECT_TRUE(d.acknowledged(1));
    EXPECT_FALSE(d.offlineInFlight());
    EXPECT_TRUE(d.offlineToSay(false).empty());
    // On stop: the current one, whose connection leaves.
    EXPECT_EQ(d.offlineToSay(true), std::vector<int>{1});
}

TEST(MqttDeviceSwitch, AnInstrumentBackOnTheLineIsNoLongerOwedOffline) {
    MqttDeviceSwitch d(QStringLiteral("orvek"));
    d.take(QStringLiteral("A"));
    d.willForAttempt();
    d.take(QStringLiteral("B"));
    d.take(QStringLiteral("A"));
    EXPECT_FALSE(d.needsSwitch());
    EXPECT_EQ(d.offlineToSay(false), std::vector<int>{1}) << "B only";
}

}  // namespace
}  // namespace orvek
