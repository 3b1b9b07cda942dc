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
#include <csignal>

#include "core/Capture.h"
#include "tests/support/FileSizeLimit.h"

namespace orvek {
// Failures show the event as its line in a file.
inline void PrintTo(const CaptureEvent& e, std::ostream* os) {
    *os << captureLine(e).trimmed().toStdString();
}
}  // namespace orvek

using namespace orvek;

namespace {

// Holds the events delivered before reading stopped, the error that stopped it (empty at a normal
// end) and the warnings for lines that were skipped.
struct ReadBack {
    QList<CaptureEvent> events;
    QString error;
    QStringList warnings;
};

// next() returns false both at the end of the input and at a bad line, so only error() tells the
// two apart. It has to be read after the loop.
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
    // The data must be set before open(), since QBuffer ignores setData() while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readAll(buffer);
}

ReadBack readFile(const QString& name) {
    QFile f(name);
    // A file that cannot be opened comes back as an error text, so a test expecting no error fails
    // instead of seeing an empty capture.
    if (!f.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("cannot open ") + name, {}};
    return readAll(f);
}

// The marker keeps a missing file apart from an empty one in the comparisons.
QByteArray fileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Includes the line end, so event lines can be appended to it directly.
const QByteArray kHeader(kCaptureHeader);

// A writer whose clock the test moves by hand.
struct Clocked {
    qint64 now = 5'000'000;  // anything: only the time since open() is written
    // The writer reads now through this, so a test sets the time of the next event by changing now
    // before the call. Because of the captured pointer a Clocked must not be copied or moved.
    CaptureWriter writer{[this] { return now; }};
    int errors = 0;
    QString lastError;
    Clocked() {
        // Counting the calls lets the tests check that a stopped capture is reported once, and
        // that a failed open() is not reported here.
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
    // The event is built with time 0 and at says when it is recorded, so the time in the file must
    // come from the writer's clock.
    struct Step {
        qint64 at;
        CaptureEvent event;
    };
    // Covers each kind of event and some edge cases: a path holding a blank, two events in the
    // same microsecond, and bytes with a NUL, which need an explicit length because a plain
    // literal would end there.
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
    // Steps are copied so that the expected event can be given its time without changing the list.
    for (Step s : steps) {
        c.now = start + s.at;
        c.writer.record(s.event);
        // record() got the event with time 0; the copy kept for the comparison gets the time the
        // reader should return.
        s.event.us = s.at;
        expected << s.event;
    }
    c.writer.close();

    // The exact text is checked as well as the round trip. If writer and reader changed in the
    // same way, the round trip would still pass while older files could no longer be read.
    EXPECT_EQ(fileBytes(name), kHeader +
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

TEST(Capture, WriterTimesCountFromOpenAndNeverGoBackWhenTheClockDoes) {
    QTemporaryDir dir;
    Clocked c;
    ASSERT_TRUE(c.writer.open(dir.filePath("t.cap")));
    // The clock reads 700, then 200, then 2200 after open(). The middle event is written as 700,
    // the last time used, because the reader refuses a time that goes back.
    c.now += 700;
    c.writer.received("a");
    c.now -= 500;  // a clock that steps back must not make the file unreadable
    c.writer.received("b");
    c.now += 2000;
    c.writer.portClosed();
    // Not events: nothing crossed, nothing was read.
    c.writer.received({});
    c.writer.chunkRead(0);
    c.writer.close();
    EXPECT_EQ(fileBytes(dir.filePath("t.cap")), kHeader + "700 rx 61\n700 rx 62\n2200 close\n");
}

TEST(Capture, WriterSplitsHugeReadsIntoLinesTheReaderAccepts) {
    QTemporaryDir dir;
    Clocked c;
    ASSERT_TRUE(c.writer.open(dir.filePath("big.cap")));
    // Two full lines and a rest of 7 bytes make three events. The distinct first and last bytes
    // show up a lost end or lines in the wrong order, which equal filler would hide.
    QByteArray big(CaptureWriter::kMaxBytesPerLine * 2 + 7, 'x');
    big[0] = 'A';
    big[big.size() - 1] = 'Z';
    c.writer.received(big);
    c.writer.close();
    const ReadBack r = readFile(dir.filePath("big.cap"));
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.events.size(), 3);
    QByteArray joined;
    for (const CaptureEvent& e : r.events) {
        EXPECT_EQ(e.kind, CaptureKind::Rx);
        // The clock did not move, and the parts of one read share its time.
        EXPECT_EQ(e.us, 0);
        joined += e.bytes;
    }
    EXPECT_EQ(joined, big);
}

TEST(Capture, ReaderTakesWhatOtherToolsMayWrite) {
    struct Row {
        const char* name;
        QByteArray file;
        QList<CaptureEvent> events;
        QStringList warnings;
    };
    // Unknown event names are passed over without a warning, so files with later additions stay
    // readable. A last line without its line end is different: it is skipped with a warning, even
    // if what is there would parse, and the same goes for a header cut in the middle. In an open
    // line the path runs to the end of the line, so its trailing blank is kept.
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
        {"the header alone", kHeader, {}, {}},
    };
    for (const Row& row : rows) {
        const ReadBack r = readBytes(row.file);
        EXPECT_EQ(r.error, "") << row.name;
        EXPECT_EQ(r.events, row.events) << row.name;
        EXPECT_EQ(r.warnings, row.warnings) << row.name;
    }
}

TEST(Capture, ReaderStopsAtTheFirstBadLineAndSaysWhichAndWhy) {
    struct Row {
        const char* name;
        QByteArray file;
        QString error;
        // Most rows fail on their first event line, so 0 is the default; the others name how many
        // good events come first.
        int deliveredBefore = 0;
    };
    const QString notACapture = "line 1: not an orvek capture (expected '# orvek capture 1')";
    const QList<Row> rows{
        {"empty file", "", "line 1: not an orvek capture (the file is empty)"},
        {"another format", "time,bytes\n1,61\n", notACapture},
        {"something else without a line end", "PK\x03\x04", notACapture},
        {"the header without its comment sign", "orvek capture 1\n", notACapture},
        {"a later version", "# orvek capture 2\n",
         "line 1: capture version '2' is not supported (expected '# orvek capture 1')"},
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
    for (const Row& row : rows) {
        const ReadBack r = readBytes(row.file);
        EXPECT_EQ(r.error, row.error) << row.name;
        // Events before the bad line are still delivered, and nothing from it or after it.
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
    // The rx and tx rows appear separately because each has its own wording in Russian, while the
    // English text differs only in the quoted event name.
    const QList<Row> rows{
        {"empty file", "", "строка 1: файл пуст, это не запись обмена"},
        {"another format", "time,bytes\n",
         "строка 1: это не запись обмена: в начале нет её заголовка"},
        {"a later version", "# orvek capture 2\n",
         "строка 1: версия записи «2» не поддерживается, поддерживается версия 1"},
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
        // Nothing to do per event: the loop only brings the reader to the bad line, after which
        // problem() describes it.
        while (reader.next(e)) {
        }
        EXPECT_EQ(reader.problem().russian(), row.russian) << row.name;
        EXPECT_EQ(reader.problem().english(), reader.error()) << row.name;
        // The problem carries the number of the line at which the reader stopped, so the two must
        // agree.
        EXPECT_EQ(reader.problem().line, reader.lineNumber()) << row.name;
    }
    // A good capture has no problem to word.
    EXPECT_EQ(CaptureProblem{}.russian(), "");
    EXPECT_EQ(CaptureProblem{}.english(), "");
}

TEST(Capture, ReaderSaysNothingMoreAfterAnError) {
    QBuffer b;
    b.setData(kHeader + "x close\n1 close\n");
    b.open(QIODevice::ReadOnly);
    CaptureReader reader(b);
    CaptureEvent e;
    // The first call meets the bad time. The second would deliver the valid close on the next line
    // if the reader went on after an error.
    EXPECT_FALSE(reader.next(e));
    EXPECT_FALSE(reader.next(e));
    EXPECT_EQ(reader.error(), "line 2: bad time 'x'");
}

// --- opening

TEST(CaptureWriter, AnExistingFileIsReplacedOnlyWhenAsked) {
    QTemporaryDir dir;
    const QString name = dir.filePath("kept.cap");
    {
        // The inner block closes the file, so its text is on disk before the writer meets it.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    Clocked c;
    // Without a second argument open() refuses an existing file and leaves its content alone.
    EXPECT_FALSE(c.writer.open(name));
    EXPECT_EQ(c.writer.error(), "Запись обмена не начата: файл уже есть (" + name + ")");
    EXPECT_EQ(fileBytes(name), "precious\n");
    EXPECT_EQ(c.errors, 0);  // open() answers for itself; the handler is for a capture that stops

    EXPECT_TRUE(c.writer.open(name, CaptureWriter::Existing::Replace));
    // A successful open() also clears the error left by the refused one.
    EXPECT_EQ(c.writer.error(), "");
    c.writer.close();
    // The old text is gone and the header is written even though no event was recorded.
    EXPECT_EQ(fileBytes(name), kHeader);
}

TEST(CaptureWriter, APathThatCannotBeCreatedIsRefusedWithItsReason) {
    // A path below a regular file: refused for root as well, unlike a read-only folder.
    QTemporaryDir dir;
    const QString file = dir.filePath("plain");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Clocked c;
    // Uses the regular file as if it were a folder, so the path cannot exist.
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
    // Nothing reads from this FIFO, so a writer that opened it in the blocking way would hang the
    // test here instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const auto existing :
         {CaptureWriter::Existing::Refuse, CaptureWriter::Existing::Replace}) {
        Clocked c;
        EXPECT_FALSE(c.writer.open(fifo, existing));
        EXPECT_FALSE(c.writer.isOpen());
        // The reason depends on the mode: without Replace, the existing name is reason enough;
        // with it, the kind of file decides.
        EXPECT_EQ(c.writer.error(),
                  existing == CaptureWriter::Existing::Replace
                      ? "Запись обмена не начата: это не обычный файл (" + fifo + ")"
                      : "Запись обмена не начата: файл уже есть (" + fifo + ")");
    }
    EXPECT_TRUE(QFileInfo::exists(fifo));  // left as it was
    // Still not a regular file, so Replace did not remove the FIFO and put a capture in its place.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// --- a file deleted while capturing

// Linux would go on writing into the unlinked file, and every later line would be lost unseen.
TEST(CaptureWriter, AFileDeletedWhileCapturingStopsTheCaptureOnce) {
    for (const bool folderToo : {false, true}) {
        SCOPED_TRACE(folderToo ? "its folder removed" : "the file removed");
        QTemporaryDir dir;
        // A folder of its own inside the temporary one can be removed while QTemporaryDir keeps
        // its own folder to clean up.
        const QString folder = dir.filePath("captures");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString name = QDir(folder).filePath("wire.cap");
        Clocked c;
        ASSERT_TRUE(c.writer.open(name));
        c.writer.received("a");
        ASSERT_TRUE(folderToo ? QDir(folder).removeRecursively() : QFile::remove(name));
        c.now += 1000;
        // This event meets the deletion and stops the capture. The next one is ignored, so the
        // error count stays at 1.
        c.writer.received("b");
        c.writer.received("c");
        EXPECT_FALSE(c.writer.isOpen());
        EXPECT_EQ(c.errors, 1);
        EXPECT_EQ(c.lastError,
                  "Запись обмена остановлена: файл или его папка удалены (" + name + ")");
        EXPECT_EQ(c.writer.error(), c.lastError);
        EXPECT_FALSE(QFile::exists(name));  // not made again
    }
}

// --- a disk that fills up

namespace {

using orvek::testing::FileSizeLimit;

// The times are 0 because the writer sets them when the events are recorded, here 1000 to 8000 in
// steps of 1000.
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
        // The block ends before the file is examined, so by then the limit is lifted and the
        // writer destroyed. What the test needs from c is copied out inside it.
        Clocked c;
        FileSizeLimit fsize(limit);
        // If the limit could not be set, the run goes back with its defaults, which do not match
        // what the callers expect, so the test fails rather than passing without a limit.
        if (!fsize.ok()) return run;
        // Replace is needed because the same name is used again for each limit.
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
    run.fileExists = QFile::exists(name);
    run.file = fileBytes(name);
    return run;
}

}  // namespace

TEST(CaptureWriter, AFullDiskStopsTheCaptureOnceAndLeavesOnlyWholeLines) {
    QTemporaryDir dir;
    const QString name = dir.filePath("full.cap");
    QByteArray whole = kHeader;
    qint64 t = 0;
    for (CaptureEvent e : kSession) {
        // Builds the complete file in memory with the times recordWithLimit() will produce: 1000
        // for the first event, 8000 for the eighth.
        e.us = t += 1000;
        whole += captureLine(e);
    }
    // Every place the disk can fill: inside the header, inside each line, at each line's end.
    for (qsizetype limit = kHeader.size() - 1; limit < whole.size(); ++limit) {
        SCOPED_TRACE(limit);
        const FullDiskRun run = recordWithLimit(name, static_cast<rlim_t>(limit));
        // Only the first limit, one byte short of the header, comes here. The failure is told by
        // open() and its error text, not by the handler.
        if (limit < kHeader.size()) {
            EXPECT_FALSE(run.opened);
            EXPECT_EQ(run.openError, "Запись обмена не начата: на диске нет места (" + name + ")");
            EXPECT_FALSE(run.fileExists);  // a file without its header is no capture
            EXPECT_EQ(run.errors, 0);
            continue;
        }
        ASSERT_TRUE(run.opened) << run.openError.toStdString();
        // Keeps the text up to the last line end that fits within the limit. The first event line
        // is 28 bytes long: with room for the header and 27 more only the header stays, with 28
        // the line stays too.
        const QByteArray kept = whole.left(whole.lastIndexOf('\n', limit - 1) + 1);
        EXPECT_EQ(run.file, kept);
        // Each limit in the loop is at least one byte short of the whole session, so the capture
        // must stop, and the three late events must not raise the count.
        EXPECT_EQ(run.errors, 1);
        EXPECT_EQ(run.writerError, run.error);
        EXPECT_EQ(run.error, "Запись обмена остановлена: на диске нет места (" + name + ")");
        const ReadBack r = readBytes(run.file);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.warnings.isEmpty());
        // One line end belongs to the header, the others to one event each.
        EXPECT_EQ(r.events.size(), kept.count('\n') - 1);
    }
    // A file that fills its room exactly is whole: nothing stops.
    const QByteArray late = "8000 rx 6c617465\n";
    // The late events share the time 8000 because the clock no longer moves. Each takes 17 bytes,
    // so the limit leaves room for exactly 51 bytes after the session.
    const FullDiskRun exact =
        recordWithLimit(name, static_cast<rlim_t>(whole.size() + 3 * late.size()));
    EXPECT_EQ(exact.errors, 0);
    EXPECT_EQ(exact.file, whole + late + late + late);
}
