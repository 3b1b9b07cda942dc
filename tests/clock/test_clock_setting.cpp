/*
 * Drives a ClockSetting by hand and compares the text of the recorded wire, the messages and the
 * shared PIN state with what is expected. In the ClockSetting tests a Rig supplies the PC time,
 * the message box and the PIN dialog as lambdas. start() sends the start phase and opens a wait,
 * the test puts received text into pin.pinCapture, and tick() either finds the PIN and writes the
 * time or, on the tenth tick, times out. Each message is stored with the number of tokens already
 * sent, which fixes its place among the phases.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include "clock/ClockSetting.h"
#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "tests/support/RecordingPort.h"

using namespace orvek;

namespace {

const QString kStartWire = QStringLiteral("off 5ms 63 5ms 69 5ms on");
const QString kCloseWire = QStringLiteral("off 5ms 72 5ms 72 5ms on");

// The time-write phase around a seven-byte payload "ss mm hh w DD MM YY".
QString timeWriteWire(const QString& payload) {
    // Each payload byte follows a 1ms pause and one more pause comes after the last byte, so seven
    // bytes give eight pauses. A payload starting "35 07" puts "74 1ms 35 1ms 07" on the wire.
    QStringList t{QStringLiteral("off 63 on 5ms off 74")};
    for (const QString& b : payload.split(QLatin1Char(' '))) t << QStringLiteral("1ms") << b;
    t << QStringLiteral("1ms on 5ms off 72 72 72 on");
    return t.join(QLatin1Char(' '));
}

// One blank separates phases just as it separates tokens inside a phase, so the result can be
// compared with port.wire() as a whole.
QString joined(std::initializer_list<QString> phases) {
    return QStringList(phases).join(QLatin1Char(' '));
}

struct Shown {
    QString text;
    qsizetype tokensBefore;  // how much of the wire had gone out when the box opened
};

// A connected instrument on a recording port, a PC clock stopped at `now`, and a PIN dialog that
// confirms `typedPin` (or is closed without OK when `dialogClosedWithoutOk`).
struct Rig {
    // Members are initialized in the order they are declared: channel needs port, and clock needs
    // channel, fields and pin, so those must stay above it. The lambdas hold this, so a Rig must
    // not be copied or moved.
    RecordingPort port;
    DisplayFields fields;
    PinState pin;
    QDateTime now{QDate(2019, 4, 16), QTime(14, 7, 35)};
    QString typedPin = QStringLiteral("1234");
    bool dialogClosedWithoutOk = false;
    bool portClosesDuringDialog = false;
    int dialogShown = 0;
    QList<Shown> shown;
    CommandChannel channel{port, port.pauser()};
    ClockSetting clock{channel,
                       fields,
                       pin,
                       [this] { return now; },
                       [this](const QString& t) {
                           // The token count is taken when the message appears. If it equals the
                           // final count, nothing was sent afterwards; if it is smaller, a phase
                           // followed the message.
                           shown.append({t, port.tokens().size()});
                       },
                       [this] {
                           ++dialogShown;
                           // Closing without OK leaves enteredPin untouched, so a PIN from an
                           // earlier use stays in force and an empty one stays empty.
                           if (!dialogClosedWithoutOk) pin.enteredPin = typedPin;
                           if (portClosesDuringDialog) port.close();
                       }};

    Rig() {
        port.open();
        port.setDtr(true);  // a connected port idles with DTR high
        // Drops whatever the setup itself recorded, so wire() begins with what the clock sends.
        port.clearWire();
    }
    QStringList texts() const {
        QStringList out;
        for (const Shown& s : shown) out << s.text;
        return out;
    }
    // Runs ticks until one leaves the wait; returns its number, or 0 if the wait goes on.
    int tickUntilIdle(const QStringList& chunksBeforeTick) {
        // Calls tick() directly instead of waiting for the timer. Chunk 1 is added before tick 1
        // and so on; when the list runs out, ticks go on without new text. Ten ticks are enough
        // because the countdown starts at 10.
        for (int tick = 1; tick <= 10; ++tick) {
            if (tick <= chunksBeforeTick.size()) pin.pinCapture += chunksBeforeTick[tick - 1];
            clock.tick();
            if (!clock.timer2()->isActive()) return tick;
        }
        return 0;
    }
};

}  // namespace

TEST(ClockSetting, SuccessfulExchangePutsTheWorkedExampleOnTheWireInOrder) {
    Rig r;
    EXPECT_EQ(r.clock.timer2()->interval(), 10000);
    EXPECT_FALSE(r.clock.timer2()->isActive());
    // Gives the view some text first, otherwise the later check that start() empties it would
    // prove nothing.
    r.fields.setView(View::PinCaptureView, QStringLiteral("design text"));

    r.clock.start();
    EXPECT_EQ(r.port.wire(), kStartWire);
    EXPECT_TRUE(r.pin.pinCaptureActive);
    EXPECT_TRUE(r.clock.timer2()->isActive());
    EXPECT_EQ(r.clock.timer2()->interval(), 1000);
    EXPECT_EQ(r.clock.countdown(), 10);
    EXPECT_EQ(r.fields.view(View::PinCaptureView), QString());

    // Tuesday 16 April 2019, 14:07:35.
    EXPECT_EQ(r.tickUntilIdle({QStringLiteral("PIN 1234\r\n")}), 1);
    EXPECT_EQ(
        r.port.wire(),
        joined({kStartWire, timeWriteWire(QStringLiteral("35 07 14 03 16 04 19")), kCloseWire}));
    // ASSERT, not EXPECT, because shown[0] is read next and must exist.
    ASSERT_EQ(r.texts(), QStringList{kMsgTimeSet});
    EXPECT_EQ(r.shown[0].tokensBefore, r.port.tokens().size()) << "the message follows the close";
    EXPECT_FALSE(r.pin.pinCaptureActive);
    EXPECT_EQ(r.pin.pinCapture, QStringLiteral("PIN 1234\r\n")) << "kept until the next start";
    // Three come from the end of the time write and two from the close phase; this payload holds
    // no 72 of its own.
    EXPECT_EQ(r.port.wire().count(QStringLiteral("72")), 5);

    // The fields hold plain decimal numbers: the minute is "7" here but 07 on the wire, and the
    // year keeps its four digits.
    const QStringList pcFields{r.fields.get(Field::PcDay),    r.fields.get(Field::PcMonth),
                               r.fields.get(Field::PcYear),   r.fields.get(Field::PcHour),
                               r.fields.get(Field::PcMinute), r.fields.get(Field::PcSecond)};
    EXPECT_EQ(pcFields, (QStringList{"16", "4", "2019", "14", "7", "35"}));
}

TEST(ClockSetting, WaitEndsOnTheTickThatFindsThePinOrTimesOutOnTheTenth) {
    struct Row {
        const char* why;
        QStringList chunks;  // appended before ticks 1, 2, … as the receive path would
        int endsOnTick;
        bool found;
    };
    const QString none;
    // In the first row the capture grows from nothing to "xx12" and then "xx1234", so tick 3 finds
    // the PIN. In the last row the digits 12 and 34 are split by a blank, which the search does
    // not skip.
    const Row rows[] = {
        {"the pin split across two chunks is found once both are in",
         {none, QStringLiteral("xx12"), QStringLiteral("34\r\n")},
         3,
         true},
        {"the ninth tick is the last that searches",
         {none, none, none, none, none, none, none, none, QStringLiteral("1234")},
         9,
         true},
        {"a pin that arrives after the ninth tick is never searched for",
         {none, none, none, none, none, none, none, none, none, QStringLiteral("1234")},
         10,
         false},
        {"another pin is not the typed one", {QStringLiteral("4321 12 34")}, 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Rig r;
        r.clock.start();
        EXPECT_EQ(r.tickUntilIdle(row.chunks), row.endsOnTick);
        EXPECT_FALSE(r.pin.pinCaptureActive);
        EXPECT_EQ(r.texts(), QStringList{row.found ? kMsgTimeSet : kMsgTimeout});
        // The blanks on both sides match 74 only as a whole token, the byte that opens the time
        // payload, so a timeout must not have sent it.
        EXPECT_EQ(r.port.wire().contains(QStringLiteral(" 74 ")), row.found);
    }
}

TEST(ClockSetting, TimeoutClosesTheExchangeOnlyAfterTheMessage) {
    Rig r;
    r.clock.start();
    r.pin.pinCapture = QStringLiteral("no pin here");
    EXPECT_EQ(r.tickUntilIdle({}), 10);
    EXPECT_EQ(r.port.wire(), joined({kStartWire, kCloseWire}));
    ASSERT_EQ(r.texts(), QStringList{kMsgTimeout});
    // Tokens are separated by single blanks, so 6 blanks mean 7 tokens.
    EXPECT_EQ(r.shown[0].tokensBefore, kStartWire.count(QLatin1Char(' ')) + 1)
        << "only the start phase precedes the message";
    // A timeout empties the capture, while a successful exchange keeps it until the next start.
    EXPECT_TRUE(r.pin.pinCapture.isEmpty());
    EXPECT_FALSE(r.pin.pinCaptureActive);
    EXPECT_EQ(r.clock.timer2()->interval(), 1000);
}

TEST(ClockSetting, TimeoutAfterThePortWentAwaySendsNothingMore) {
    Rig r;
    r.clock.start();
    // Losing the port does not end the wait: the countdown still runs out and the message is
    // shown, but the close phase is left out.
    r.port.vanish();
    r.port.clearWire();
    EXPECT_EQ(r.tickUntilIdle({}), 10);
    EXPECT_EQ(r.port.wire(), QString());
    EXPECT_EQ(r.texts(), QStringList{kMsgTimeout});
}

TEST(ClockSetting, StartEndsEarlyWithItsMessageAndSendsNothing) {
    struct Row {
        const char* why;
        bool connected;
        bool closedWithoutOk;
        QString typedPin;
        bool portClosesDuringDialog;
        int dialogShown;
        QStringList messages;
    };
    // An empty PIN ends without a message, but one or three digits bring up the length message. In
    // the last row the port is open when start() begins and closed when the dialog returns, so the
    // connection has to be checked again after the dialog.
    const Row rows[] = {
        {"no port: the dialog is not even shown",
         false,
         false,
         "1234",
         false,
         0,
         {kMsgConnectPort}},
        {"an empty pin ends silently", true, false, "", false, 1, {}},
        {"closing the dialog on first use leaves the pin empty", true, true, "1234", false, 1, {}},
        {"one digit", true, false, "1", false, 1, {kMsgPinLength}},
        {"three digits", true, false, "123", false, 1, {kMsgPinLength}},
        {"the port closed while the dialog was open", true, false, "1234", true, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Rig r;
        if (!row.connected) r.port.close();
        r.port.clearWire();
        r.dialogClosedWithoutOk = row.closedWithoutOk;
        r.typedPin = row.typedPin;
        r.portClosesDuringDialog = row.portClosesDuringDialog;
        // Old text is planted to show that start() empties the capture even when it ends early,
        // including when there is no port.
        r.pin.pinCapture = QStringLiteral("left from before");

        r.clock.start();
        EXPECT_EQ(r.dialogShown, row.dialogShown);
        EXPECT_EQ(r.texts(), row.messages);
        // Looks for 63, the first byte of the start phase, rather than for an empty wire.
        EXPECT_FALSE(r.port.wire().contains(QStringLiteral("63"))) << r.port.wire().toStdString();
        EXPECT_TRUE(r.pin.pinCapture.isEmpty());
        EXPECT_FALSE(r.pin.pinCaptureActive);
        EXPECT_FALSE(r.clock.timer2()->isActive());
    }
}

TEST(ClockSetting, ThePinConfirmedLastTimeIsUsedWhenTheDialogIsClosedWithoutOk) {
    Rig r;
    r.pin.enteredPin = QStringLiteral("5678");
    r.dialogClosedWithoutOk = true;
    r.clock.start();
    EXPECT_EQ(r.port.wire(), kStartWire);
    // The search uses the PIN kept from before, not typedPin, which is still "1234".
    EXPECT_EQ(r.tickUntilIdle({QStringLiteral("5678")}), 1);
    EXPECT_EQ(r.texts(), QStringList{kMsgTimeSet});
}

TEST(ClockSetting, TimeBytesArePackedBcdWithTheWeekFromSunday) {
    struct Row {
        const char* why;
        QDateTime now;
        const char* payload;  // ss mm hh w DD MM YY
    };
    // Qt numbers the days from Monday 1 to Sunday 7, while the wire counts from Sunday 1, so w is
    // dayOfWeek % 7 + 1: Tuesday gives 2 + 1 = 3, Sunday 0 + 1 = 1.
    const Row rows[] = {
        {"worked example, Tuesday", {QDate(2019, 4, 16), QTime(14, 7, 35)}, "35 07 14 03 16 04 19"},
        {"midnight sends zero bytes like any other",
         {QDate(2019, 4, 16), QTime(0, 0, 0)},
         "00 00 00 03 16 04 19"},
        {"last second of a day", {QDate(2019, 12, 31), QTime(23, 59, 59)}, "59 59 23 03 31 12 19"},
        {"year 2000, a Saturday", {QDate(2000, 1, 1), QTime(0, 0, 0)}, "00 00 00 07 01 01 00"},
        {"year 2099, a Thursday", {QDate(2099, 12, 31), QTime(12, 30, 45)}, "45 30 12 05 31 12 99"},
        {"Saturday", {QDate(2019, 4, 13), QTime(10, 0, 0)}, "00 00 10 07 13 04 19"},
        {"Sunday", {QDate(2019, 4, 14), QTime(10, 0, 0)}, "00 00 10 01 14 04 19"},
        {"milliseconds are dropped",
         {QDate(2019, 4, 15), QTime(9, 5, 7, 999)},
         "07 05 09 02 15 04 19"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Rig r;
        r.now = row.now;
        // Called without start(), so the wire holds the time-write phase alone, with no start or
        // close phase around it.
        r.clock.writeTime();
        EXPECT_EQ(r.port.wire(), timeWriteWire(QString::fromLatin1(row.payload)));
        EXPECT_EQ(r.fields.get(Field::PcYear), QString::number(row.now.date().year()));
        EXPECT_TRUE(r.shown.isEmpty()) << "the time write itself shows nothing";
    }
}

TEST(ClockSetting, TimeWriteOnAClosedPortSendsAndWritesNothing) {
    Rig r;
    r.port.close();
    r.port.clearWire();
    // A marker that no time could produce, so a write to the field would be noticed.
    r.fields.set(Field::PcSecond, QStringLiteral("unchanged"));
    r.clock.writeTime();
    EXPECT_EQ(r.port.wire(), QString());
    EXPECT_EQ(r.fields.get(Field::PcSecond), QStringLiteral("unchanged"));
}

// The port can go while the wait runs; the clock is then not set and must not be reported as set.
TEST(ClockSetting, PinFoundAfterThePortClosedAsksForThePortInsteadOfReportingSuccess) {
    Rig r;
    r.clock.start();
    r.port.close();
    r.port.clearWire();
    // The PIN is still found on the first tick, as the capture does not depend on the port; only
    // the outcome changes.
    EXPECT_EQ(r.tickUntilIdle({QStringLiteral("1234")}), 1);
    EXPECT_EQ(r.port.wire(), QString());
    EXPECT_EQ(r.texts(), QStringList{kMsgConnectPort});
    EXPECT_FALSE(r.pin.pinCaptureActive);
}

// Two BCD digits after 2000 cannot hold other years; sending a wrapped value would set a wrong
// date.
TEST(ClockSetting, YearOutsideTheInstrumentsRangeIsNotSentAndTheUserIsTold) {
    // 1999 and 2100 lie just outside the range on either side. 2165 is 165 years after 2000, and
    // its 16 tens do not fit in the high nibble of a byte.
    for (const QDate date : {QDate(1999, 12, 31), QDate(2100, 1, 1), QDate(2165, 6, 1)}) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        Rig r;
        r.now = QDateTime(date, QTime(12, 0, 0));
        r.clock.start();
        EXPECT_EQ(r.tickUntilIdle({QStringLiteral("1234")}), 1);
        // The time-write phase is opened and ended as usual, but 74 and the payload are missing.
        // The close phase still follows, and the message comes after it.
        EXPECT_EQ(
            r.port.wire(),
            joined({kStartWire, QStringLiteral("off 63 on 5ms off 72 72 72 on"), kCloseWire}));
        ASSERT_EQ(r.texts(), QStringList{kMsgYearOutOfRange});
        EXPECT_EQ(r.shown[0].tokensBefore, r.port.tokens().size());
        EXPECT_EQ(r.fields.get(Field::PcYear), QString::number(date.year()));
    }
}

TEST(ClockSetting, TheTickThatFindsThePinWritesTheTimeOnce) {
    Rig r;
    r.clock.start();
    r.port.clearWire();
    EXPECT_EQ(r.tickUntilIdle({QStringLiteral("1234")}), 1);
    EXPECT_EQ(r.port.tokens().count(QStringLiteral("74")), 1);  // one "t"
    EXPECT_EQ(r.texts(), QStringList{kMsgTimeSet});
}

TEST(ClockSetting, ANewStartDuringAWaitRestartsTheCountdown) {
    Rig r;
    r.clock.start();
    r.pin.pinCapture = QStringLiteral("partial");
    for (int i = 0; i < 5; ++i) r.clock.tick();
    // Five ticks take the countdown from 10 to 5, so the 10 seen after the second start can only
    // come from a restart.
    EXPECT_EQ(r.clock.countdown(), 5);
    r.clock.start();
    EXPECT_TRUE(r.pin.pinCapture.isEmpty());
    EXPECT_EQ(r.clock.countdown(), 10);
    // The second start sends its phase again without first closing the exchange that was waiting.
    EXPECT_EQ(r.port.wire(), joined({kStartWire, kStartWire}));
}

// A start that ends on an empty PIN leaves the earlier wait running; an empty PIN occurs in any
// text, so without a guard the next tick would set the clock with no PIN checked at all.
TEST(ClockSetting, APinEmptiedDuringAWaitNeverConfirmsIt) {
    Rig r;
    r.clock.start();
    r.typedPin = QString();
    r.clock.start();  // the dialog confirms an empty edit: this start ends silently
    // Set after the second start because start() empties the capture. The text holds the PIN of
    // the first start, yet it must not count now that enteredPin is empty.
    r.pin.pinCapture = QStringLiteral("PIN 1234\r\n");
    EXPECT_EQ(r.tickUntilIdle({}), 10);
    EXPECT_EQ(r.texts(), QStringList{kMsgTimeout});
    EXPECT_EQ(r.port.wire(), joined({kStartWire, kCloseWire}));
}

TEST(PackedBcd, TensInTheHighNibble) {
    EXPECT_EQ(packedBcd(0), 0x00);
    // The tens digit is worth 16: 59 becomes 5 * 16 + 9 = 89, which is 0x59. 99 is the largest
    // value two digits can hold.
    EXPECT_EQ(packedBcd(7), 0x07);
    EXPECT_EQ(packedBcd(10), 0x10);
    EXPECT_EQ(packedBcd(59), 0x59);
    EXPECT_EQ(packedBcd(99), 0x99);
}
