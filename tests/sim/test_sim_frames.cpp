// The texts the simulated instrument sends: the frame layouts the decoders read, the markers
// the receive path looks for (and nowhere else), the clock-set payload check.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "sim/SimFrames.h"
#include "tests/support/QtPrinters.h"

using namespace orvek::sim;

namespace {

// Pins the exact bytes of the simulated instrument's texts and the numbers behind them. reading()
// takes one reproducible reading from a freshly seeded network model, the frame functions turn it
// into text, and lines() cuts that text up so each line can be compared with the reading's own
// strings. Further tests run a model through many readings to show that markers stay unambiguous
// and values agree with each other. The rest covers clock-set payloads, decoded and encoded again,
// and deliberately damaged frames.
const QDateTime kClock(QDate(2019, 4, 16), QTime(14, 7, 35), Qt::UTC);

// A new model for each call, so tests using the default seed and mark all see the same reading.
// The literals 000123 and 100000 reappear in the layout checks, and the leading zeros show that
// the number travels as text.
SimReading reading(quint32 seed = 7, QChar mark = QLatin1Char('4')) {
    NetworkModel m(seed);
    return m.next(kClock, QStringLiteral("000123"), mark, 100000);
}

// The frame split at every LF, each piece keeping its LF.
QStringList lines(const QByteArray& frame) {
    QStringList out;
    const QString s = QString::fromLatin1(frame);
    qsizetype from = 0;
    for (qsizetype lf = s.indexOf(QLatin1Char('\n')); lf >= 0;
         lf = s.indexOf(QLatin1Char('\n'), from)) {
        out << s.mid(from, lf - from + 1);
        from = lf + 1;
    }
    if (from < s.size()) out << s.mid(from);
    return out;
}

QString row(const std::array<QString, 3>& v) {
    return v[0] + "," + v[1] + "," + v[2];
}

// Accepts CR, LF and printable ASCII, 0x20 to 0x7E. The cast matters where char is signed, because
// bytes from 0x80 up would otherwise compare as negative numbers.
bool onlyLineBytes(const QByteArray& b) {
    for (char c : b) {
        const auto u = static_cast<uchar>(c);
        if (!(u == '\r' || u == '\n' || (u >= 0x20 && u < 0x7F))) return false;
    }
    return true;
}

}  // namespace

TEST(SimFrames, KkkFrameFollowsItsSixteenLineLayout) {
    const SimReading r = reading();
    const QByteArray f = kkkFrameText(r);
    const QStringList l = lines(f);
    ASSERT_EQ(l.size(), 16);
    for (const QString& line : l) EXPECT_TRUE(line.endsWith("\r\n")) << line.toStdString();
    EXPECT_EQ(l[0], "14:07:35\r\n");
    EXPECT_EQ(l[1], "kkk\r\n");
    EXPECT_EQ(l[2], "000123\r\n");
    const QList<std::array<QString, 3>> rows{r.voltage, r.current, r.powerS, r.powerP,
                                             r.powerQ,  r.angleU,  r.angleI};
    for (int k = 0; k < rows.size(); ++k) EXPECT_EQ(l[7 + k], row(rows[k]) + "\r\n");
    EXPECT_EQ(l[14], "wiring 4\r\n");
    EXPECT_EQ(l[15], "kkkend\r\n");
    EXPECT_TRUE(onlyLineBytes(f));
}

TEST(SimFrames, KkkFrameHoldsItsMarkersOnlyWhereTheReceivePathLooks) {
    const QByteArray f = kkkFrameText(reading());
    const QStringList l = lines(f);
    // The start chunk needs ":" and "kkk" together: the time's line and the marker line are
    // neighbours, and the time's ":" are the frame's only ones.
    EXPECT_EQ(f.count(':'), 2);
    EXPECT_EQ(l[0].count(':'), 2);
    EXPECT_EQ(f.count("kkk"), 2);  // the marker and the end marker
    // The end marker with its CR and LF is 8 bytes long. indexOf finds the first match, so this
    // also rules out an earlier one.
    EXPECT_EQ(f.indexOf("kkkend"), f.size() - 8);
    // Nothing that starts or ends a TechFrame, nothing that would make a chunk a status line's
    // opposite or a frame start of the other kind.
    EXPECT_FALSE(f.contains('#'));
    EXPECT_FALSE(f.contains("techend"));
    // The marker line is the first with a "k" after the time.
    EXPECT_FALSE(l[0].contains('k'));
    for (int k = 3; k < 7; ++k) {
        EXPECT_FALSE(l[k].contains(':')) << k;
        EXPECT_FALSE(l[k].contains("kkk")) << k;
    }
}

TEST(SimFrames, TechFrameFollowsTheLayoutItsDecoderReads) {
    const SimReading r = reading();
    const QByteArray f = techFrameText(r);
    const QStringList l = lines(f);
    ASSERT_EQ(l.size(), 18);
    EXPECT_EQ(l[0], "###\n");
    EXPECT_EQ(l[1], "000123\n");  // bare LF: a CR would become part of the number
    EXPECT_EQ(l[2], "16.04.19 14:07:35\r\n");
    // The digits after each point are fixed: a voltage of 230.0 matches, 230.00 does not. Voltages
    // and frequency are separated by commas, the next three numbers by blanks, and the row ends in
    // a comma before its CR and LF.
    const QRegularExpression main(QStringLiteral(
        R"(^(\d+\.\d),(\d+\.\d),(\d+\.\d),(\d+\.\d\d) (\d\.\d\d\d) (\d+\.\d\d) (\d+),\r\n$)"));
    const auto m = main.match(l[3]);
    ASSERT_TRUE(m.hasMatch()) << l[3].toStdString();
    EXPECT_EQ(m.captured(1), r.voltage[0]);
    EXPECT_EQ(m.captured(3), r.voltage[2]);
    EXPECT_EQ(m.captured(4), r.frequency);
    EXPECT_EQ(m.captured(7), "100000");
    EXPECT_EQ(l[4], "+\r\n");
    EXPECT_EQ(l[7], row(r.current) + "," + r.currentN + " A\r\n");
    EXPECT_EQ(l[8], "*\r\n");
    EXPECT_EQ(l[9], row(r.powerS) + "\r\n");
    EXPECT_EQ(l[10], row(r.powerP) + "\r\n");
    EXPECT_EQ(l[11], row(r.powerQ) + "\r\n");
    EXPECT_EQ(l[12], "y\r\n");
    EXPECT_EQ(l[13], row(r.angleU) + "\r\n");
    EXPECT_EQ(l[14], row(r.angleI) + "\r\n");
    EXPECT_EQ(l[15], "t 4\r\n");
    EXPECT_EQ(l[16], row(r.angleUI) + "\r\n");
    // No line ending follows, unlike the KkkFrame's end marker.
    EXPECT_EQ(l[17], "techend");
    EXPECT_TRUE(onlyLineBytes(f));
}

TEST(SimFrames, TechFrameKeepsItsBlocksApart) {
    // Many readings, so a drifting value cannot bring a block marker in early.
    NetworkModel model(11);
    // A single model runs through all rounds, so its values move on from frame to frame.
    for (int n = 0; n < 200; ++n) {
        const QByteArray f = techFrameText(model.next(kClock, "12345", QLatin1Char('3'), 1439));
        // The + 2 steps over the CR and LF to the "t" itself. If the block is missing, indexOf
        // gives -1 and tLine becomes 1, which the assertion below rejects.
        const qsizetype tLine = f.indexOf("\r\nt ") + 2;
        ASSERT_GT(tLine, 2);
        EXPECT_EQ(f.indexOf('t'), tLine) << "a lower-case t before the voltage-to-current block";
        EXPECT_EQ(f.left(tLine).count('+'), 1);
        EXPECT_EQ(f.left(tLine).count('*'), 1);
        EXPECT_EQ(f.left(tLine).count('y'), 1);
        EXPECT_EQ(f.indexOf('#'), 0);
        // The time's two ":" are the only ones; the "#" of the same frame keeps its chunk from
        // being a status line.
        EXPECT_EQ(f.count(':'), 2);
        EXPECT_FALSE(f.contains("kkk"));
        // The "t" line ends in a blank and the mark; no "." before the row after it.
        const qsizetype rowStart = f.indexOf('\n', tLine) + 1;
        EXPECT_EQ(f.mid(tLine, rowStart - tLine), QByteArray("t 3\r\n"));
        // The first point after the "t" line must come later than the row's first character, so
        // the row opens with at least one character before its point, and none of these may be a
        // blank.
        const qsizetype firstDot = f.indexOf('.', tLine);
        EXPECT_GT(firstDot, rowStart);
        EXPECT_FALSE(f.mid(rowStart, firstDot - rowStart).contains(' '));
    }
}

TEST(SimFrames, StatusLineIsTimeThenBlankThenOk) {
    const QByteArray s = statusLineText(QTime(9, 5, 7));
    EXPECT_EQ(s, QByteArray("09:05:07 ok\r\n"));
    // What makes it a status line, and where the viewer cuts the time.
    EXPECT_TRUE(s.contains(':'));
    EXPECT_FALSE(s.contains("kkk"));
    EXPECT_FALSE(s.contains('#'));
    // The search starts at the first colon, index 2, and must stop right behind the eight
    // characters of 09:05:07. Single-digit hours, minutes and seconds show that each is padded to
    // two digits.
    EXPECT_EQ(s.indexOf(' ', s.indexOf(':')), 8);
}

TEST(SimFrames, PinReplyHoldsThePinAndNothingTheReceivePathActsOn) {
    const QByteArray reply = pinReplyText("4821");
    EXPECT_EQ(reply, QByteArray("PIN 4821\r\n"));
    EXPECT_TRUE(reply.contains("4821"));
    // The search for "t" is case-sensitive.
    for (const char* marker : {":", "#", "kkk", "t"})
        EXPECT_FALSE(reply.contains(marker)) << marker;
}

TEST(SimFrames, NumbersAreWrittenWithAPointAndNoNegativeZero) {
    struct Case {
        qint64 scaled;
        int decimals;
        const char* text;
    };
    // The case -1 with two decimals has a whole part of 0, so the sign must be written separately:
    // -1 / 100 in integers is 0 and would lose it.
    for (const Case& c : {Case{0, 2, "0.00"}, Case{-1, 2, "-0.01"}, Case{12005, 2, "120.05"},
                          Case{-12015, 2, "-120.15"}, Case{7, 0, "7"}, Case{5, 3, "0.005"}})
        EXPECT_EQ(scaledDecimalText(c.scaled, c.decimals), c.text);
    // A value that rounds to zero drops its sign. In the next check, 229.96 rounds up and carries
    // into the whole part.
    EXPECT_EQ(fixedText(-0.001, 2), "0.00");
    EXPECT_EQ(fixedText(229.96, 1), "230.0");
}

TEST(SimFrames, ModelReadingIsConsistent) {
    NetworkModel model(3);
    for (int n = 0; n < 100; ++n) {
        const SimReading r = model.next(kClock, "1", QLatin1Char('4'), 0);
        EXPECT_EQ(r.angleU[0], "0.00");
        for (int k = 0; k < 3; ++k) {
            const double u = r.voltage[k].toDouble(), i = r.current[k].toDouble();
            const double s = r.powerS[k].toDouble(), p = r.powerP[k].toDouble(),
                         q = r.powerQ[k].toDouble();
            EXPECT_NEAR(u, 230.0, 10.0);
            // The tolerance covers rounding S itself, but not multiplying before u and i are
            // rounded: at 230 V a current off by only 0.001 would already move the product by
            // 0.23.
            EXPECT_NEAR(s, u * i, 0.06);
            EXPECT_NEAR(p, s * r.cosPhi[k], 0.1);
            EXPECT_NEAR(std::hypot(p, q), s, 0.15);  // three roundings to 0.05
            // AngleUI = AngleU - AngleI, wrapped, exactly in the printed hundredths.
            double ui = r.angleUDeg[k] - r.angleIDeg[k];
            // Wraps into the range above -180 up to and including 180. For example, -120 - 100 =
            // -220 becomes 140, and exactly -180 becomes 180. One turn is enough while both angles
            // lie within 180 of zero.
            if (ui <= -180) ui += 360;
            if (ui > 180) ui -= 360;
            EXPECT_NEAR(r.angleUIDeg[k], ui, 1e-9);
            // Exact equality is intended: the numeric angle must be the printed, rounded one, not
            // the model's finer value.
            EXPECT_EQ(r.angleU[k].toDouble(), r.angleUDeg[k]);
            EXPECT_EQ(r.angleI[k].toDouble(), r.angleIDeg[k]);
        }
        EXPECT_NEAR(r.angleUDeg[1], -120.0, 1.0);
        EXPECT_NEAR(r.angleUDeg[2], 120.0, 1.0);
        EXPECT_NEAR(r.frequency.toDouble(), 50.0, 0.1);
    }
}

// Models a and b share a seed and must print identical first frames. Model c shows that the seed
// really changes the reading.
TEST(SimFrames, SameSeedSameReadings) {
    NetworkModel a(5), b(5), c(6);
    const SimReading ra = a.next(kClock, "1", QLatin1Char('4'), 0);
    EXPECT_EQ(kkkFrameText(ra), kkkFrameText(b.next(kClock, "1", QLatin1Char('4'), 0)));
    EXPECT_NE(kkkFrameText(ra), kkkFrameText(c.next(kClock, "1", QLatin1Char('4'), 0)));
}

// The seven bytes are seconds, minutes, hours, weekday, day, month and year, two decimal digits
// per byte, so 0x35 means 35. Weekdays count from Sunday as 1, which makes Tuesday 3 and Saturday
// 7, and years 00 to 99 stand for 2000 to 2099.
TEST(SimFrames, TimeSetPayloadIsCheckedDigitByDigitAndRangeByRange) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* refusal;  // nullptr: accepted
    };
    // Each literal is given its length because many contain zero bytes, which would otherwise end
    // the string early. In the 31 February row every byte is in range on its own, so only the
    // check of the whole date can refuse it.
    const QList<Case> cases{
        {"worked example, Tuesday 16.04.2019 14:07:35",
         QByteArray("\x35\x07\x14\x03\x16\x04\x19", 7), nullptr},
        {"midnight of 1.1.2000, a Saturday", QByteArray("\x00\x00\x00\x07\x01\x01\x00", 7),
         nullptr},
        {"last second of 2099", QByteArray("\x59\x59\x23\x05\x31\x12\x99", 7), nullptr},
        {"seconds not BCD", QByteArray("\x5A\x07\x14\x03\x16\x04\x19", 7),
         "seconds byte 0x5A is not BCD"},
        {"seconds 60", QByteArray("\x60\x07\x14\x03\x16\x04\x19", 7),
         "seconds byte 0x60 out of range 0..59"},
        {"minutes 60", QByteArray("\x00\x60\x14\x03\x16\x04\x19", 7),
         "minutes byte 0x60 out of range 0..59"},
        {"hours 24", QByteArray("\x00\x00\x24\x03\x16\x04\x19", 7),
         "hours byte 0x24 out of range 0..23"},
        {"weekday 0", QByteArray("\x00\x00\x00\x00\x16\x04\x19", 7),
         "weekday byte 0x00 out of range 1..7"},
        {"weekday 8", QByteArray("\x00\x00\x00\x08\x16\x04\x19", 7),
         "weekday byte 0x08 out of range 1..7"},
        {"day 0", QByteArray("\x00\x00\x00\x03\x00\x04\x19", 7),
         "day byte 0x00 out of range 1..31"},
        {"day 32", QByteArray("\x00\x00\x00\x03\x32\x04\x19", 7),
         "day byte 0x32 out of range 1..31"},
        {"month 13", QByteArray("\x00\x00\x00\x03\x16\x13\x19", 7),
         "month byte 0x13 out of range 1..12"},
        {"month nibble A", QByteArray("\x00\x00\x00\x03\x16\x0A\x19", 7),
         "month byte 0x0A is not BCD"},
        {"year not BCD", QByteArray("\x00\x00\x00\x03\x16\x04\xA0", 7),
         "year byte 0xA0 is not BCD"},
        {"31 February", QByteArray("\x00\x00\x00\x03\x31\x02\x19", 7), "no such date 31.02.19"},
        {"too short", QByteArray("\x00\x00", 2), "payload of 2 bytes, 7 expected"},
    };
    for (const Case& c : cases) {
        QString why;
        const std::optional<TimeSetting> t = decodeTimeSetPayload(c.bytes, &why);
        if (c.refusal) {
            EXPECT_FALSE(t) << c.name;
            EXPECT_EQ(why, QString::fromLatin1(c.refusal)) << c.name;
        } else {
            ASSERT_TRUE(t) << c.name << ": " << why.toStdString();
            // Only a date and time go into the encoder, so it has to work out the weekday again.
            // Accepted rows must therefore carry the weekday that truly belongs to their date.
            EXPECT_EQ(encodeTimeSetPayload(t->dateTime()), c.bytes) << c.name;
        }
    }
    // Called without the second argument, as the refusal text is optional.
    const auto t = decodeTimeSetPayload(cases[0].bytes);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->dateTime(), kClock);
    EXPECT_EQ(t->weekday, 3);
}

TEST(SimFrames, GarbledFrameIsAlwaysChangedAndStaysWithinItsKinds) {
    QRandomGenerator rng(9);
    const QByteArray f = techFrameText(reading());
    for (int n = 0; n < 300; ++n) {
        const QByteArray g = garbleFrame(f, rng);
        EXPECT_NE(g, f);
        const qsizetype grown = g.size() - f.size();
        // At least one byte must remain, however much is cut off.
        EXPECT_GE(grown, -f.size() + 1);
        EXPECT_LE(grown, 3);
        if (grown > 1) {  // only line noise adds more than one byte, and only high bytes
            // The undamaged frame has no byte from 0x80 up, so each high byte found was put in by
            // the damage. When the frame grew by two or three bytes, their count must equal the
            // growth exactly.
            qsizetype high = 0;
            for (char c : g) high += static_cast<uchar>(c) >= 0x80;
            EXPECT_EQ(high, grown);
        }
    }
}
