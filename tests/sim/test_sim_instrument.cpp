// The instrument's side of the command set, driven by hand with its own clock moved by the test.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "sim/SimInstrument.h"
#include "tests/support/QtPrinters.h"

using namespace orvek::sim;

namespace {

const QDateTime kClock(QDate(2019, 4, 16), QTime(14, 7, 35), Qt::UTC);

struct Bench {
    qint64 ms = 0;
    SimInstrument inst;
    QByteArrayList sent;
    QStringList events;
    Bench() {
        inst.setSeed(21);
        inst.setTimeSource([this] { return ms; });
        inst.setClock(kClock);
        QObject::connect(&inst, &SimInstrument::transmit,
                         [this](const QByteArray& b) { sent << b; });
        QObject::connect(&inst, &SimInstrument::event, [this](const QString& e) { events << e; });
    }
};

}  // namespace

TEST(SimInstrument, BStartsFramesAtOnceAndNStopsThem) {
    Bench b;
    b.inst.start();
    b.inst.receive("b");
    EXPECT_TRUE(b.inst.outputOn());
    ASSERT_EQ(b.sent.size(), 1);  // the first frame does not wait for the timer
    EXPECT_TRUE(b.sent[0].startsWith("14:07:35\r\nkkk\r\n"));
    b.inst.receive("b");  // already on: no second start
    EXPECT_EQ(b.sent.size(), 1);
    b.inst.receive("n");
    EXPECT_FALSE(b.inst.outputOn());
    b.inst.stop();
}

TEST(SimInstrument, AnswersCThenIWithItsPin) {
    struct Case {
        const char* name;
        QByteArrayList reads;
        bool answers;
    };
    for (const Case& c :
         {Case{"c then i", {"ci"}, true}, Case{"c, i in separate reads", {"c", "i"}, true},
          Case{"i alone", {"i"}, false}, Case{"c, r, i", {"cri"}, false},
          Case{"c twice then i", {"cci"}, true}}) {
        Bench b;
        b.inst.setPin("4821");
        for (const QByteArray& r : c.reads) b.inst.receive(r);
        if (c.answers) {
            ASSERT_EQ(b.sent.size(), 1) << c.name;
            EXPECT_EQ(b.sent[0], QByteArray("PIN 4821\r\n")) << c.name;
        } else {
            EXPECT_TRUE(b.sent.isEmpty()) << c.name;
        }
    }
}

TEST(SimInstrument, ValidTimeSetMovesTheClockAndLaterFramesCarryIt) {
    Bench b;
    b.ms = 5000;
    // What the viewer's time write sends: "c", then "t" and the payload, then "r" three times.
    b.inst.receive(QByteArray("c") + "t" + QByteArray("\x45\x59\x23\x01\x31\x12\x24", 7) + "rrr");
    ASSERT_TRUE(b.inst.lastTimeSet());
    EXPECT_EQ(b.inst.lastTimeSet()->weekday, 1);
    EXPECT_EQ(b.inst.clock(), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 45), Qt::UTC));
    EXPECT_TRUE(b.sent.isEmpty());  // the instrument does not answer a time set

    b.ms += 15000;  // the clock runs on from the set time, across midnight
    b.inst.sendTechFrame();
    b.inst.sendKkkFrame();
    b.inst.sendStatusLine();
    ASSERT_EQ(b.sent.size(), 3);
    EXPECT_EQ(b.inst.lastTech()->date, "01.01.25");
    EXPECT_EQ(b.inst.lastTech()->time, "00:00:00");
    EXPECT_TRUE(b.sent[0].contains("\n01.01.25 00:00:00\r\n"));
    EXPECT_TRUE(b.sent[1].startsWith("00:00:00\r\n"));
    EXPECT_EQ(b.sent[2], QByteArray("00:00:00 ok\r\n"));
}

TEST(SimInstrument, InvalidPayloadIsRefusedAndLoggedAndTheClockKept) {
    for (const QByteArray& payload : {QByteArray("\x35\x07\x14\x03\x16\x0F\x19", 7),     // not BCD
                                      QByteArray("\x35\x07\x25\x03\x16\x04\x19", 7)}) {  // hour 25
        Bench b;
        b.inst.receive("t" + payload.left(3));
        b.inst.receive(payload.mid(3));  // payloads may come in pieces
        EXPECT_FALSE(b.inst.lastTimeSet());
        EXPECT_EQ(b.inst.clock(), kClock);
        ASSERT_FALSE(b.events.isEmpty());
        EXPECT_TRUE(b.events.last().contains("refused")) << b.events.last().toStdString();
    }
}

TEST(SimInstrument, PayloadCutShortDoesNotSwallowLaterCommands) {
    Bench b;
    b.inst.receive(QByteArray("t\x35\x07", 3));
    b.ms += SimInstrument::kPayloadTimeoutMs + 1;
    b.inst.receive("b");
    EXPECT_TRUE(b.inst.outputOn());
    EXPECT_FALSE(b.inst.lastTimeSet());
    EXPECT_TRUE(b.events.join('\n').contains("abandoned after 2 of 7 bytes"));
}

TEST(SimInstrument, RecordsCounterGrowsEachMinute) {
    Bench b;
    b.inst.setRecordsMinutes(1439);
    b.ms += 59'999;
    EXPECT_EQ(b.inst.recordsMinutes(), 1439);
    b.ms += 1;
    EXPECT_EQ(b.inst.recordsMinutes(), 1440);
    b.inst.sendTechFrame();
    EXPECT_EQ(b.inst.lastTech()->recordsMinutes, 1440);
    EXPECT_TRUE(b.sent.last().contains(" 1440,\r\n"));
}

TEST(SimInstrument, NoiseGarblesTheFramesItIsToldTo) {
    Bench clean;
    clean.inst.sendKkkFrame();
    EXPECT_EQ(clean.sent.last(), kkkFrameText(*clean.inst.lastKkk()));

    Bench noisy;
    noisy.inst.setNoise(1.0);
    noisy.inst.sendKkkFrame();
    noisy.inst.sendTechFrame();
    noisy.inst.sendStatusLine();
    EXPECT_NE(noisy.sent[0], kkkFrameText(*noisy.inst.lastKkk()));
    EXPECT_NE(noisy.sent[1], techFrameText(*noisy.inst.lastTech()));
    EXPECT_EQ(noisy.sent[2], QByteArray("14:07:35 ok\r\n"));  // only frames are garbled
}

TEST(SimInstrument, UnknownBytesAreIgnoredAndLogged) {
    Bench b;
    b.inst.receive(QByteArray("\x00z", 2));
    EXPECT_TRUE(b.sent.isEmpty());
    EXPECT_FALSE(b.inst.outputOn());
    ASSERT_EQ(b.events.size(), 2);
    EXPECT_EQ(b.events[0], "unknown byte 00 ignored");
}

TEST(SimInstrument, StatusLinesOnItsTimerWhileOffFramesAlternatingWhileOn) {
    // Real timers here; the waits are bounded and nothing is timed.
    SimInstrument inst;
    inst.setSeed(4);
    inst.setRate(20);
    QByteArrayList sent;
    QObject::connect(&inst, &SimInstrument::transmit, [&](const QByteArray& b) { sent << b; });
    inst.start();
    QSignalSpy spy(&inst, &SimInstrument::transmit);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_TRUE(sent.last().endsWith(" ok\r\n"));
    inst.receive("b");
    for (int n = 0; n < 4 && sent.size() < 5; ++n) spy.wait(5000);
    ASSERT_GE(sent.size(), 5);
    EXPECT_TRUE(sent[1].endsWith("kkkend\r\n"));
    EXPECT_TRUE(sent[2].startsWith("###\n"));
    EXPECT_TRUE(sent[3].endsWith("kkkend\r\n"));
    inst.receive("n");
    sent.clear();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_TRUE(sent.last().endsWith(" ok\r\n"));
    inst.stop();
}
