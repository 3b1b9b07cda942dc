// The wire capture: what the writer puts in a file is what the reader gives back, other tools'
// files are read by the same rules, and a failing disk never leaves a file the reader refuses.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>

#include "capture/Capture.h"
#include "tests/support/FileSizeLimit.h"

namespace orvek {
// Failures show the event as its line in a file.
inline void PrintTo(const CaptureEvent& e, std::ostream* os) {
    *os << captureLine(e).trimmed().toStdString();
}
}  // namespace orvek

using namespace orvek;

namespace {

// What one pass over a capture leaves behind: the events delivered before the reader stopped, its
// error, empty when it reached the end in good order, and its warnings, which don't stop it.
struct ReadBack {
    QList<CaptureEvent> events;
    QString error;
    QStringList warnings;
};

// Drains the reader through next(), which returns false at the end of the data and at a bad line
// alike, so error() has to be taken afterwards to tell the two apart. Events delivered before a
// bad line stay in the list. readHeader() is not called here: next() deals with the header by
// itself.
ReadBack readAll(QIODevice& device) {
    ReadBack r;
    CaptureReader reader(device);
    CaptureEvent e;
    while (reader.next(e)) r.events << e;
    r.error = reader.error();
    r.warnings = reader.warnings();
    return r;
}

ReadBack readBytes(const QByteArray& bytes) {
    QBuffer buffer;
    // The bytes go in before open(), since QBuffer ignores setData() once it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readAll(buffer);
}

ReadBack readFile(const QString& name) {
    QFile f(name);
    // A file that can't be opened is reported through the error field, so a test that expects an
    // empty error fails with the file's name instead of passing on an empty list of events.
    if (!f.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("cannot open ") + name, {}};
    return readAll(f);
}

QByteArray fileBytes(const QString& name) {
    QFile f(name);
    // The marker keeps a file that isn't there apart from an empty one; both would otherwise
    // compare as no bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray kHeader(kCaptureHeader);

// The PC's clock at the writers' open: Moscow's offset, with no zone name to tell.
const QDateTime kOpenedAt(QDate(2026, 12, 16), QTime(14, 30, 5, 123), Qt::OffsetFromUTC, 3 * 3600);
// The header a writer makes from kOpenedAt: 14:30:05.123 at +03:00 is 11:30:05.123 in UTC,
// followed by the offset and, as a bare offset has no name, no zone.
const QByteArray kClockedHeader("# orvek capture 2 2026-12-16T11:30:05.123Z +03:00\n");

// A writer whose clock the test moves by hand.
struct Clocked {
    qint64 now = 5'000'000;  // anything: only the time since open() is written
    // The clock lambda keeps a pointer to this object, so a Clocked has to stay where it was built
    // and must not be copied or moved. Tests move time by changing `now`, in microseconds.
    CaptureWriter writer{[this] { return now; }, [] { return kOpenedAt; }};
    int errors = 0;
    QString lastError;
    Clocked() {
        // Counts the calls as well as keeping the last text: a capture that stops has to say so
        // once, and a repeated message would look the same in lastError alone.
        writer.setErrorHandler([this](const QString& text) {
            ++errors;
            lastError = text;
        });
    }
};

}  // namespace

TEST(Capture, EveryKindIsWrittenAsItsLineAndReadsBackAsTheSameEvent) {
    QTemporaryDir dir;
    const QString name = dir.filePath("wire.cap");
    Clocked c;
    ASSERT_TRUE(c.writer.open(name)) << c.writer.error().toStdString();
    struct Step {
        qint64 at;
        CaptureEvent event;
    };
    // The events carry time 0 and the step holds the real one, so the writer has to stamp its own
    // clock. Two steps share 11652, because equal times are allowed and must keep their order. The
    // byte array there is given its length, 5, since its first byte is NUL and would otherwise end
    // it at once.
    const QList<Step> steps{
        {0, CaptureEvent::open(0, "COM3", "/dev/serial/by-id/usb-FTDI FT232R-if00")},
        {1520, CaptureEvent::rx(0, "02:57:09\r\n")},
        {11604, CaptureEvent::chunk(0, 10)},
        {11630, CaptureEvent::setDtr(0, false)},
        {11650, CaptureEvent::tx(0, "b")},
        {11652, CaptureEvent::setDtr(0, true)},
        {11652, CaptureEvent::rx(0, QByteArray("\x00\xff\x80 \n", 5))},
        {212000, CaptureEvent::chunk(0, 5, true)},
        {998000, CaptureEvent::close(0)},
    };
    const qint64 start = c.now;
    QList<CaptureEvent> expected;
    // Taken by value: the event is recorded while its time is still 0, and only then does the copy
    // get the time expected back. Setting it earlier would hide a writer that trusts the time it
    // is handed.
    for (Step s : steps) {
        c.now = start + s.at;
        c.writer.record(s.event);
        s.event.us = s.at;
        expected << s.event;
    }
    c.writer.close();

    // Compared byte for byte, as the format is shared with other tools and a round trip alone
    // would pass if writer and reader were wrong in the same way. Bytes are lower-case hex, two
    // digits each, so "b" becomes 62; the path runs to the end of its line, blanks included.
    EXPECT_EQ(fileBytes(name), kClockedHeader +
                                   "0 open COM3 /dev/serial/by-id/usb-FTDI FT232R-if00\n"
                                   "1520 rx 30323a35373a30390d0a\n"
                                   "11604 chunk 10\n"
                                   "11630 dtr 0\n"
                                   "11650 tx 62\n"
                                   "11652 dtr 1\n"
                                   "11652 rx 00ff80200a\n"
                                   "212000 chunk 5 busy\n"
                                   "998000 close\n");
    const ReadBack r = readFile(name);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.isEmpty());
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(c.errors, 0);
}

// The clock reads 700, then 200, then 2200 after the open. The second event is held at 700, since
// the reader refuses a time below the one before it, while the third is again the plain distance
// from the open: the step back is not added to later times.
TEST(Capture, WriterTimesCountFromOpenAndNeverGoBackWhenTheClockDoes) {
    QTemporaryDir dir;
    Clocked c;
    ASSERT_TRUE(c.writer.open(dir.filePath("t.cap")));
    c.now += 700;
    c.writer.received("a");
    c.now -= 500;  // a clock that steps back must not make the file unreadable
    c.writer.received("b");
    c.now += 2000;
    c.writer.portClosed();
    // Not events: nothing crossed, nothing was read.
    c.writer.received({});
    // The reader refuses a chunk count below 1, so writing this one would spoil the rest of the
    // file for it.
    c.writer.chunkRead(0);
    c.writer.close();
    EXPECT_EQ(fileBytes(dir.filePath("t.cap")),
              kClockedHeader + "700 rx 61\n700 rx 62\n2200 close\n");
}

TEST(Capture, WriterSplitsHugeReadsIntoLinesTheReaderAccepts) {
    QTemporaryDir dir;
    Clocked c;
    ASSERT_TRUE(c.writer.open(dir.filePath("big.cap")));
    // Two full lines' worth and 7 bytes more, so three lines are the fewest that can hold it. The
    // marked first and last bytes make a piece lost or swapped at either end show up in the joined
    // result.
    QByteArray big(CaptureWriter::kMaxBytesPerLine * 2 + 7, 'x');
    big[0] = 'A';
    big[big.size() - 1] = 'Z';
    c.writer.received(big);
    c.writer.close();
    const ReadBack r = readFile(dir.filePath("big.cap"));
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.events.size(), 3);
    QByteArray joined;
    // The pieces of one read keep its kind and its time, 0 here as the clock never moved, and
    // joining them in file order has to give the read back unchanged.
    for (const CaptureEvent& e : r.events) {
        EXPECT_EQ(e.kind, CaptureKind::Rx);
        EXPECT_EQ(e.us, 0);
        joined += e.bytes;
    }
    EXPECT_EQ(joined, big);
}

// Input the writer itself would not produce but the reader has to take without an error. Unknown
// events are passed over silently, while a last line with no line end is dropped with a warning,
// because a crash in the middle of a write leaves just that.
TEST(Capture, ReaderTakesWhatOtherToolsMayWrite) {
    struct Row {
        const char* name;
        QByteArray file;
        QList<CaptureEvent> events;
        QStringList warnings;
    };
    const QList<Row> rows{
        {"upper-case hex", kHeader + "3 tx 0A0b\n", {CaptureEvent::tx(3, "\n\x0b")}, {}},
        {"CR before each LF",
         "# orvek capture 1\r\n4 dtr 1\r\n5 close\r\n",
         {CaptureEvent::setDtr(4, true), CaptureEvent::close(5)},
         {}},
        {"comments and empty lines between events",
         kHeader + "# made by hand\n\n1 chunk 3\n\r\n#2 rx zz\n",
         {CaptureEvent::chunk(1, 3)},
         {}},
        {"a path holding blanks, and leading zeros in the time",
         kHeader + "007 open COM12 /dev/my  port \n",
         {CaptureEvent::open(7, "COM12", "/dev/my  port ")},
         {}},
        {"an event of a later version is skipped",
         kHeader + "5 parity even 8N1\n6 break\n9 close\n",
         {CaptureEvent::close(9)},
         {}},
        {"a last line cut short by a crash is skipped",
         kHeader + "1 rx 61\n2 rx 6",
         {CaptureEvent::rx(1, "a")},
         {"line 3: cut short, skipped"}},
        {"a header cut short by a crash", "# orvek capt", {}, {"line 1: cut short, skipped"}},
        {"a clocked header cut short by a crash",
         "# orvek capture 2 2026-12-16T11:3",
         {},
         {"line 1: cut short, skipped"}},
        {"a clocked header, as version 1 with its events",
         kClockedHeader + "1 rx 61\n",
         {CaptureEvent::rx(1, "a")},
         {}},
        {"the header alone", kHeader, {}, {}},
    };
    // Error, events and warnings are checked for every row, so a row that expects a warning also
    // proves that the warning did not turn into an error.
    for (const Row& row : rows) {
        const ReadBack r = readBytes(row.file);
        EXPECT_EQ(r.error, "") << row.name;
        EXPECT_EQ(r.events, row.events) << row.name;
        EXPECT_EQ(r.warnings, row.warnings) << row.name;
    }
}

// The header holds the PC's clock at time 0, so that a replay can give each event the time it was
// received at: the UTC time to the millisecond, the offset, and the zone's name where it has one.
TEST(CaptureClock, TheHeaderHoldsTheWallClockOfTimeZeroAndReadsBackAsIt) {
    struct Row {
        const char* name;
        QDateTime openedAt;
        QByteArray header;
        QByteArray zoneId;
    };
    // Berlin's noon in July is 10:00 UTC at +02:00. The St John's row is the hard one:
    // 23:59:59.999 at -03:30 is 03:29:59.999 UTC on the next day, which is also the next year, so
    // the date must be converted along with the time and the half hour must keep its minus sign.
    const QList<Row> rows{
        {"a fixed offset has no name to tell", kOpenedAt, kClockedHeader, ""},
        {"a named zone in its summer time",
         QDateTime(QDate(2026, 7, 1), QTime(12, 0), QTimeZone("Europe/Berlin")),
         "# orvek capture 2 2026-07-01T10:00:00.000Z +02:00 Europe/Berlin\n", "Europe/Berlin"},
        {"half an hour west of UTC",
         QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999), QTimeZone("America/St_Johns")),
         "# orvek capture 2 2027-01-01T03:29:59.999Z -03:30 America/St_Johns\n",
         "America/St_Johns"},
        {"UTC itself", QDateTime(QDate(2027, 1, 4), QTime(6, 0), Qt::UTC),
         "# orvek capture 2 2027-01-04T06:00:00.000Z +00:00\n", ""},
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        // An arbitrary start that isn't 0, so a writer that wrote the raw clock instead of the
        // time since the open would give 1500327 and fail.
        qint64 now = 77;
        // Both lambdas hold references, to `now` and to the row, which outlive the writer declared
        // after them.
        CaptureWriter writer([&now] { return now; }, [&row] { return row.openedAt; });
        ASSERT_TRUE(writer.open(dir.filePath("c.cap"))) << row.name;
        now += 1'500'250;
        writer.portClosed();
        writer.close();
        EXPECT_EQ(fileBytes(dir.filePath("c.cap")), row.header + "1500250 close\n") << row.name;

        QFile f(dir.filePath("c.cap"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        CaptureReader reader(f);
        // Reads the header without taking an event, which is how a caller gets the version and
        // clock before the first next().
        ASSERT_TRUE(reader.readHeader()) << row.name;
        EXPECT_EQ(reader.version(), 2) << row.name;
        // An assertion that ends the test here, because the next line dereferences the clock,
        // which a version 1 capture doesn't have.
        ASSERT_TRUE(reader.clock()) << row.name;
        const CaptureClock& c = *reader.clock();
        // The instant and the offset are compared separately: a wrong offset could leave the
        // instant right and still put the readings at the wrong local hour.
        EXPECT_EQ(c.utcMs, row.openedAt.toMSecsSinceEpoch()) << row.name;
        EXPECT_EQ(c.offsetSeconds, row.openedAt.offsetFromUtc()) << row.name;
        EXPECT_EQ(c.zoneId, row.zoneId) << row.name;
        // The close was received 1.50025 s after the open: whole milliseconds towards the past.
        EXPECT_EQ(c.msAt(1'500'250), row.openedAt.toMSecsSinceEpoch() + 1500) << row.name;
    }
}

// Where a replay puts the readings: the zone the capture names when this PC knows it by that
// name with the same offset at the open (so summer time starts and ends as it did), else the
// offset alone, which still places every reading at its instant.
TEST(CaptureClock, TheReadingsZoneIsTheNamedOneOnlyWhereItAgreesWithTheOffset) {
    // 00:30 UTC on the day Berlin goes to summer time, half an hour before the change, so an
    // offset of 3600 seconds is the right one for Berlin at the open.
    const qint64 winter = QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch();
    const qint64 afterSpring = winter + 2 * 3600 * 1000;  // past 01:00 UTC: Berlin is at +02:00
    const CaptureClock berlin{winter, 3600, "Europe/Berlin"};
    // Two hours on, at 02:30 UTC, a real zone gives 7200 while a bare offset would still give
    // 3600. That difference shows that zone() returned the named zone.
    const QDateTime later = QDateTime::fromMSecsSinceEpoch(afterSpring, berlin.zone());
    EXPECT_EQ(later.offsetFromUtc(), 7200);

    // No PC has a zone of this name, so the offset stands alone and stays at 3600 across the
    // change.
    const CaptureClock unknown{winter, 3600, "Mars/Olympus_Mons"};
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(afterSpring, unknown.zone()).offsetFromUtc(), 3600);
    // The name is known, but Berlin was at +01:00 at the open, not +05:00. The offset wins, since
    // it is what the capture's local time was written with.
    const CaptureClock disagrees{winter, 5 * 3600, "Europe/Berlin"};
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(afterSpring, disagrees.zone()).offsetFromUtc(),
              5 * 3600);
}

// With an empty LocalClock there is no time to put in the header, so the writer falls back to the
// version 1 header, and the reader answers with version 1 and no clock. Event times are
// unaffected: they come from the first, separate clock.
TEST(CaptureClock, AWriterWithoutAWallClockWritesAVersionOneCapture) {
    QTemporaryDir dir;
    CaptureWriter writer([] { return qint64(0); }, LocalClock());
    ASSERT_TRUE(writer.open(dir.filePath("v1.cap")));
    writer.portClosed();
    writer.close();
    EXPECT_EQ(fileBytes(dir.filePath("v1.cap")), kHeader + "0 close\n");
    QFile f(dir.filePath("v1.cap"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    CaptureReader reader(f);
    ASSERT_TRUE(reader.readHeader());
    EXPECT_EQ(reader.version(), 1);
    EXPECT_FALSE(reader.clock());
}

TEST(Capture, ReaderStopsAtTheFirstBadLineAndSaysWhichAndWhy) {
    struct Row {
        const char* name;
        QByteArray file;
        QString error;
        // How many good events come before the bad line. They are still delivered, since the
        // reader works line by line and doesn't check the file in advance.
        int deliveredBefore = 0;
    };
    const QString notACapture =
        "line 1: not an orvek capture (expected '# orvek capture 2 <UTC time> <offset>' or "
        "'# orvek capture 1')";
    // %1 takes the text as the header holds it. When the time and offset are right and the zone
    // name is not, only the name is quoted, as in the row with "Moskva?".
    const QString badClock =
        "line 1: bad start time '%1' in the header (expected a UTC time and offset such as "
        "'2026-12-16T11:30:05.123Z +03:00')";
    const QList<Row> rows{
        {"empty file", "", "line 1: not an orvek capture (the file is empty)"},
        {"another format", "time,bytes\n1,61\n", notACapture},
        {"something else without a line end", "PK\x03\x04", notACapture},
        {"the header without its comment sign", "orvek capture 1\n", notACapture},
        {"a later version", "# orvek capture 3 2026-12-16T11:30:05.123Z +03:00\n",
         "line 1: capture version '3 2026-12-16T11:30:05.12...' is not supported (expected "
         "'# orvek capture 2 <UTC time> <offset>' or '# orvek capture 1')"},
        {"version 1 with more after it", "# orvek capture 1 2026-12-16T11:30:05.123Z +03:00\n",
         "line 1: capture version '1 2026-12-16T11:30:05.12...' is not supported (expected "
         "'# orvek capture 2 <UTC time> <offset>' or '# orvek capture 1')"},
        {"version 2 without its clock", "# orvek capture 2\n0 close\n",
         "line 1: a version 2 header needs the time the capture began (expected '# orvek capture "
         "2 2026-12-16T11:30:05.123Z +03:00')"},
        {"version 2 without its offset", "# orvek capture 2 2026-12-16T11:30:05.123Z\n",
         badClock.arg("2026-12-16T11:30:05.123Z")},
        {"a local time where UTC belongs", "# orvek capture 2 2026-12-16T14:30:05.123+03:00\n",
         badClock.arg("2026-12-16T14:30:05.123+03:00")},
        {"no milliseconds", "# orvek capture 2 2026-12-16T11:30:05Z +03:00\n",
         badClock.arg("2026-12-16T11:30:05Z +03:00")},
        {"no such day", "# orvek capture 2 2026-02-30T11:30:05.123Z +03:00\n",
         badClock.arg("2026-02-30T11:30:05.123Z +03:00")},
        {"an hour of 24", "# orvek capture 2 2026-12-16T24:00:00.000Z +03:00\n",
         badClock.arg("2026-12-16T24:00:00.000Z +03:00")},
        {"an offset beyond 14 hours", "# orvek capture 2 2026-12-16T11:30:05.123Z +14:30\n",
         badClock.arg("2026-12-16T11:30:05.123Z +14:30")},
        {"an offset without its colon", "# orvek capture 2 2026-12-16T11:30:05.123Z +0300\n",
         badClock.arg("2026-12-16T11:30:05.123Z +0300")},
        {"a zone name no zone has", "# orvek capture 2 2026-12-16T11:30:05.123Z +03:00 Moskva?\n",
         badClock.arg("Moskva?")},
        {"garbage where the clock belongs", "# orvek capture 2 \x01\x02\n",
         badClock.arg("\x01\x02")},
        {"bad hex after a clocked header", kClockedHeader + "1 rx 6g\n", "line 2: bad hex in 'rx'"},
        {"odd hex", kHeader + "1 rx 616\n", "line 2: bad hex in 'rx'"},
        {"not hex", kHeader + "1 rx 61\n# note\n2 tx 6g\n", "line 4: bad hex in 'tx'", 1},
        {"blank after the hex", kHeader + "1 rx 61 \n", "line 2: bad hex in 'rx'"},
        {"rx without bytes", kHeader + "1 rx\n", "line 2: 'rx' needs its bytes in hex"},
        {"time going back", kHeader + "1500 rx 61\n1200 rx 62\n",
         "line 3: time 1200 is before 1500", 1},
        {"an unknown event going back in time", kHeader + "1500 rx 61\n1200 future\n",
         "line 3: time 1200 is before 1500", 1},
        {"negative time", kHeader + "-5 close\n", "line 2: bad time '-5'"},
        {"time with a letter", kHeader + "12a close\n", "line 2: bad time '12a'"},
        {"time too long to hold", kHeader + "99999999999999999999 close\n",
         "line 2: bad time '99999999999999999999'"},
        {"leading blank", kHeader + " 1 close\n", "line 2: bad time ''"},
        {"time alone", kHeader + "17\n", "line 2: no event after the time"},
        {"two blanks after the time", kHeader + "17  close\n", "line 2: no event after the time"},
        {"chunk of nothing", kHeader + "4 chunk 0\n", "line 2: 'chunk' needs a count of 1 or more"},
        {"chunk without a count", kHeader + "4 chunk\n",
         "line 2: 'chunk' needs a count of 1 or more"},
        {"chunk with a sign", kHeader + "4 chunk +3\n",
         "line 2: 'chunk' needs a count of 1 or more"},
        {"busy chunk without a count", kHeader + "4 chunk busy\n",
         "line 2: 'chunk' needs a count of 1 or more"},
        {"dtr 2", kHeader + "4 dtr 2\n", "line 2: 'dtr' needs 0 or 1"},
        {"open without a path", kHeader + "0 open COM3\n",
         "line 2: 'open' needs a COM name and a path"},
        {"open with an empty path", kHeader + "0 open COM3 \n",
         "line 2: 'open' needs a COM name and a path"},
        {"close with more", kHeader + "9 close now\n", "line 2: 'close' takes nothing after it"},
        {"a line longer than the reader holds",
         kHeader + "1 rx " + QByteArray(CaptureReader::kMaxLineBytes, 'a') + "\n",
         QStringLiteral("line 2: longer than %1 bytes").arg(CaptureReader::kMaxLineBytes)},
        {"a cut line longer than the reader holds",
         kHeader + "1 rx 61\n" + QByteArray(CaptureReader::kMaxLineBytes + 1, '7'),
         QStringLiteral("line 3: longer than %1 bytes").arg(CaptureReader::kMaxLineBytes), 1},
    };
    // The count of delivered events is checked beside the message, so a reader that reports the
    // right line but delivers a bad event, or drops a good one before it, fails too.
    for (const Row& row : rows) {
        const ReadBack r = readBytes(row.file);
        EXPECT_EQ(r.error, row.error) << row.name;
        EXPECT_EQ(r.events.size(), row.deliveredBefore) << row.name;
    }
}

// The window says the reader's problem in Russian, naming the events by what they are; only what
// the file itself holds (a time, a version) is quoted as it stands. The tools keep error().
TEST(Capture, EveryProblemHasTheWindowsRussianWordsBesideTheToolsEnglish) {
    struct Row {
        const char* name;
        QByteArray file;
        QString russian;
    };
    // The expected texts are spelled out in full, because the window shows them to the user as
    // they are. The rx and tx rows are separate as the Russian names received and transmitted
    // bytes, where the English only quotes the event's word.
    const QList<Row> rows{
        {"empty file", "", "строка 1: файл пуст, это не запись обмена"},
        {"another format", "time,bytes\n",
         "строка 1: это не запись обмена: в начале нет её заголовка"},
        {"a later version", "# orvek capture 3\n",
         "строка 1: версия записи «3» не поддерживается, поддерживаются версии 1 и 2"},
        {"version 2 without its clock", "# orvek capture 2\n",
         "строка 1: в заголовке записи версии 2 нет времени её начала"},
        {"a bad clock", "# orvek capture 2 2026-12-16 +03:00\n",
         "строка 1: время начала записи «2026-12-16 +03:00» записано неверно"},
        {"bad time", kHeader + "12a close\n", "строка 2: время «12a» не число"},
        {"time going back", kHeader + "1500 rx 61\n1200 rx 62\n",
         "строка 3: время 1200 раньше времени строки перед ней (1500)"},
        {"time alone", kHeader + "17\n", "строка 2: после времени нет события"},
        {"open without a path", kHeader + "0 open COM3\n",
         "строка 2: у открытия порта нет имени порта и пути"},
        {"close with more", kHeader + "9 close now\n",
         "строка 2: после закрытия порта лишний текст"},
        {"rx without bytes", kHeader + "1 rx\n", "строка 2: у принятых байтов нет их записи"},
        {"tx without bytes", kHeader + "1 tx\n", "строка 2: у переданных байтов нет их записи"},
        {"rx bad hex", kHeader + "1 rx 6g\n",
         "строка 2: принятые байты записаны не шестнадцатеричными цифрами"},
        {"tx bad hex", kHeader + "1 tx 6g\n",
         "строка 2: переданные байты записаны не шестнадцатеричными цифрами"},
        {"chunk of nothing", kHeader + "4 chunk 0\n", "строка 2: у чтения нет числа байтов от 1"},
        {"dtr 2", kHeader + "4 dtr 2\n", "строка 2: уровень линии готовности не 0 и не 1"},
        {"a line longer than the reader holds",
         kHeader + "1 rx " + QByteArray(CaptureReader::kMaxLineBytes, 'a') + "\n",
         QStringLiteral("строка 2: строка длиннее %1 байт").arg(CaptureReader::kMaxLineBytes)},
    };
    for (const Row& row : rows) {
        QBuffer buffer;
        buffer.setData(row.file);
        buffer.open(QIODevice::ReadOnly);
        CaptureReader reader(buffer);
        CaptureEvent e;
        // The events don't matter here; the loop runs until the reader stops, since the problem is
        // known only then.
        while (reader.next(e)) {
        }
        EXPECT_EQ(reader.problem().russian(), row.russian) << row.name;
        // english() has to be the same text as error(), line number included, so the two ways of
        // asking can't drift apart.
        EXPECT_EQ(reader.problem().english(), reader.error()) << row.name;
        EXPECT_EQ(reader.problem().line, reader.lineNumber()) << row.name;
    }
    // A good capture has no problem to word.
    EXPECT_EQ(CaptureProblem{}.russian(), "");
    // A default CaptureProblem stands for no problem and gives empty text in both languages,
    // without even a line number, so callers can test the text for emptiness.
    EXPECT_EQ(CaptureProblem{}.english(), "");
}

// The line after the bad one is valid on purpose. A reader that went on after its error would
// deliver "1 close" on the second call, and events after a gap would look like a continuous
// capture. The first error has to stay as it was.
TEST(Capture, ReaderSaysNothingMoreAfterAnError) {
    QBuffer b;
    b.setData(kHeader + "x close\n1 close\n");
    b.open(QIODevice::ReadOnly);
    CaptureReader reader(b);
    CaptureEvent e;
    EXPECT_FALSE(reader.next(e));
    EXPECT_FALSE(reader.next(e));
    EXPECT_EQ(reader.error(), "line 2: bad time 'x'");
}

// --- opening

TEST(CaptureWriter, AnExistingFileIsReplacedOnlyWhenAsked) {
    QTemporaryDir dir;
    const QString name = dir.filePath("kept.cap");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    Clocked c;
    // open() without a second argument refuses an existing file, so replacing one has to be asked
    // for by name.
    EXPECT_FALSE(c.writer.open(name));
    EXPECT_EQ(c.writer.error(), "Запись обмена не начата: файл уже есть (" + name + ")");
    // The refusal has to come before the file is touched: opening it for writing first and
    // checking later could already have emptied it.
    EXPECT_EQ(fileBytes(name), "precious\n");
    EXPECT_EQ(c.errors, 0);  // open() answers for itself; the handler is for a capture that stops

    // The same writer is used again, which shows that a refused open() leaves it ready for another
    // try and that a successful one clears the old error.
    EXPECT_TRUE(c.writer.open(name, CaptureWriter::Existing::Replace));
    EXPECT_EQ(c.writer.error(), "");
    c.writer.close();
    // The header is in the file though no event was recorded, and nothing of the old content
    // remains after it.
    EXPECT_EQ(fileBytes(name), kClockedHeader);
}

TEST(CaptureWriter, APathThatCannotBeCreatedIsRefusedWithItsReason) {
    // A path below a regular file: refused for root as well, unlike a read-only folder.
    QTemporaryDir dir;
    // An empty regular file that the next path uses as if it were a folder.
    const QString file = dir.filePath("plain");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Clocked c;
    EXPECT_FALSE(c.writer.open(file + "/wire.cap"));
    EXPECT_EQ(c.writer.error(),
              "Запись обмена не начата: путь ведёт не в папку (" + file + "/wire.cap)");
    EXPECT_FALSE(c.writer.isOpen());
    c.writer.received("a");  // ignored, and nothing thrown
    EXPECT_EQ(c.errors, 0);
}

// Anything but a regular file under the name is refused at once, even when asked to replace:
// opening a FIFO to write waits for a reader, perhaps for ever.
TEST(CaptureWriter, ANameThatIsNoRegularFileIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.cap");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both modes have to refuse, but for different reasons: without Replace the name is simply
    // taken, whatever it is, and with Replace the kind of file decides. If open() ever went as far
    // as opening the FIFO, this test would hang instead of failing.
    for (const auto existing :
         {CaptureWriter::Existing::Refuse, CaptureWriter::Existing::Replace}) {
        Clocked c;
        EXPECT_FALSE(c.writer.open(fifo, existing));
        EXPECT_FALSE(c.writer.isOpen());
        EXPECT_EQ(c.writer.error(),
                  existing == CaptureWriter::Existing::Replace
                      ? "Запись обмена не начата: это не обычный файл (" + fifo + ")"
                      : "Запись обмена не начата: файл уже есть (" + fifo + ")");
    }
    EXPECT_TRUE(QFileInfo::exists(fifo));  // left as it was
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// --- a file deleted while capturing

// Linux would go on writing into the unlinked file, and every later line would be lost unseen.
TEST(CaptureWriter, AFileDeletedWhileCapturingStopsTheCaptureOnce) {
    // Removing the folder is tried as well as removing the file, because a check that looked only
    // for one of them could miss the other. Each pass has its own temporary folder and writer, so
    // the error count starts at 0.
    for (const bool folderToo : {false, true}) {
        SCOPED_TRACE(folderToo ? "its folder removed" : "the file removed");
        QTemporaryDir dir;
        const QString folder = dir.filePath("captures");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString name = QDir(folder).filePath("wire.cap");
        Clocked c;
        ASSERT_TRUE(c.writer.open(name));
        c.writer.received("a");
        // The writer still has the file open here. On Linux the name goes away and the open file
        // lives on, so the writes that follow would not fail by themselves.
        ASSERT_TRUE(folderToo ? QDir(folder).removeRecursively() : QFile::remove(name));
        c.now += 1000;
        c.writer.received("b");
        // A further event after the loss, to show that the stopped capture stays silent: the count
        // of errors below has to be 1, not 2.
        c.writer.received("c");
        EXPECT_FALSE(c.writer.isOpen());
        EXPECT_EQ(c.errors, 1);
        EXPECT_EQ(c.lastError,
                  "Запись обмена остановлена: файл или его папка удалены (" + name + ")");
        // error() keeps the reason after the stop, so a caller that didn't hear the handler can
        // still learn it.
        EXPECT_EQ(c.writer.error(), c.lastError);
        EXPECT_FALSE(QFile::exists(name));  // not made again
    }
}

// --- a disk that fills up

namespace {

using orvek::testing::FileSizeLimit;

// A session with every kind of event, so that the lines differ in form and length. The zero times
// are replaced when the events are recorded, 1000 microseconds apart: the first is at 1000 and the
// closing one at 8000.
const QList<CaptureEvent> kSession{
    CaptureEvent::open(0, "COM1", "/dev/ttyUSB0"),
    CaptureEvent::rx(0, "12:30:45 ok\r\n"),
    CaptureEvent::chunk(0, 13),
    CaptureEvent::setDtr(0, false),
    CaptureEvent::tx(0, "b"),
    CaptureEvent::setDtr(0, true),
    CaptureEvent::rx(0, "\r\nkkk\r\n000123\r\n"),
    CaptureEvent::close(0),
};

// The outcome of one limited run, copied out so that the checks are made after the limit is gone.
// The defaults describe a run that never opened a file, which the callers' checks refuse.
struct FullDiskRun {
    bool opened = false;
    QString openError;
    int errors = 0;
    QString error;        // as the handler heard it
    QString writerError;  // as error() tells it
    QByteArray file;
    bool fileExists = false;
};

// Records the session, then three more events, into a file that may grow to `limit` bytes. Only
// here is the limit in force: a failed check must be able to print.
FullDiskRun recordWithLimit(const QString& name, rlim_t limit) {
    FullDiskRun run;
    {
        Clocked c;
        FileSizeLimit fsize(limit);
        // Without a limit in force the run would prove nothing, so it returns the defaults, and
        // the caller fails on `opened` or on the empty open error.
        if (!fsize.ok()) return run;
        // Replace, because the caller uses one name for many runs and the file of the run before
        // is usually still there.
        run.opened = c.writer.open(name, CaptureWriter::Existing::Replace);
        run.openError = c.writer.error();
        for (const CaptureEvent& e : kSession) {
            c.now += 1000;
            c.writer.record(e);
        }
        // A stopped capture ignores what comes after, and says nothing more.
        for (int k = 0; k < 3; ++k) c.writer.received("late");
        run.errors = c.errors;
        run.error = c.lastError;
        run.writerError = c.writer.error();
    }
    // Looked at after the block has ended, when the limit is lifted and the writer is gone, so
    // this is the file as a user would find it.
    run.fileExists = QFile::exists(name);
    run.file = fileBytes(name);
    return run;
}

}  // namespace

TEST(CaptureWriter, AFullDiskStopsTheCaptureOnceAndLeavesOnlyWholeLines) {
    QTemporaryDir dir;
    const QString name = dir.filePath("full.cap");
    QByteArray whole = kClockedHeader;
    qint64 t = 0;
    for (CaptureEvent e : kSession) {
        // The loop variable is a copy, stamped with the same times recordWithLimit() gives: 1000,
        // 2000 and so on to 8000. `whole` thus becomes the file an unlimited run would leave,
        // without the late events.
        e.us = t += 1000;
        whole += captureLine(e);
    }
    // Every place the disk can fill: inside the header, inside each line, at each line's end.
    for (qsizetype limit = kClockedHeader.size() - 1; limit < whole.size(); ++limit) {
        SCOPED_TRACE(limit);
        const FullDiskRun run = recordWithLimit(name, static_cast<rlim_t>(limit));
        // A header that doesn't fit makes open() itself fail. It answers through its return value
        // and error(), so the handler must stay silent.
        if (limit < kClockedHeader.size()) {
            EXPECT_FALSE(run.opened);
            EXPECT_EQ(run.openError, "Запись обмена не начата: на диске нет места (" + name + ")");
            EXPECT_FALSE(run.fileExists);  // a file without its header is no capture
            EXPECT_EQ(run.errors, 0);
            continue;
        }
        ASSERT_TRUE(run.opened) << run.openError.toStdString();
        // The last byte that fits has the index limit - 1. Searching back from there finds the
        // last line end within the room, and the + 1 keeps it. With a limit of exactly the
        // header's size that leaves the header alone; with a limit inside a line, the part of it
        // that fitted has to be cut off again.
        const QByteArray kept = whole.left(whole.lastIndexOf('\n', limit - 1) + 1);
        EXPECT_EQ(run.file, kept);
        // Exactly one report, though more events follow the failure. Some of those lines are
        // shorter than the one that failed and might have fitted, so a writer that tried again
        // would leave a gap in the middle of the session.
        EXPECT_EQ(run.errors, 1);
        EXPECT_EQ(run.writerError, run.error);
        EXPECT_EQ(run.error, "Запись обмена остановлена: на диске нет места (" + name + ")");
        const ReadBack r = readBytes(run.file);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.warnings.isEmpty());
        // One line end belongs to the header; the others each end one event.
        EXPECT_EQ(r.events.size(), kept.count('\n') - 1);
    }
    // A file that fills its room exactly is whole: nothing stops.
    const QByteArray late = "8000 rx 6c617465\n";
    // The three late events come after the close without the clock moving, so each is written at
    // 8000 as a line of 17 bytes. The limit is the size of everything together, which shows that
    // reaching it is fine and only passing it stops the capture.
    const FullDiskRun exact =
        recordWithLimit(name, static_cast<rlim_t>(whole.size() + 3 * late.size()));
    EXPECT_EQ(exact.errors, 0);
    EXPECT_EQ(exact.file, whole + late + late + late);
}
