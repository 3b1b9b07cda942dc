#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QStringList>

#include "core/ByteLog.h"

using namespace orvek;

namespace {

QByteArrayList linesOf(const ByteLog& log) {
    QByteArrayList lines;
    for (qint64 i = 0; i < log.lineCount(); ++i) lines << log.line(i);
    return lines;
}

std::string printable(const QByteArrayList& parts) {
    QByteArray out;
    for (const QByteArray& p : parts) out += p.toPercentEncoding() + '|';
    return out.toStdString();
}

}  // namespace

// The views always broke lines this way; the log must break them the same, however the bytes
// were cut into reads.
TEST(ByteLog, LineBreaksAsTheViewsShowThemHoweverTheBytesWereCut) {
    using namespace Qt::StringLiterals;
    const struct {
        const char* name;
        QByteArrayList appends;
        QByteArrayList lines;
    } cases[] = {
        {"CR LF", {"a\r\nb"}, {"a", "b"}},
        {"lone CR", {"a\rb"}, {"a", "b"}},
        {"lone LF", {"a\nb"}, {"a", "b"}},
        {"CR LF torn across appends", {"a\r", "\nb"}, {"a", "b"}},
        {"CR at the very end, its LF in the next append", {"a\r", "\n"}, {"a", ""}},
        {"CR at the very end, then no LF", {"a\r", "b"}, {"a", "b"}},
        {"CR CR LF is two breaks", {"a\r\r\n"}, {"a", "", ""}},
        {"LF CR is two breaks", {"a\n\r"}, {"a", "", ""}},
        {"CR, CR, LF in three appends", {"\r", "\r", "\n"}, {"", "", ""}},
        {"empty appends inside a torn CR LF", {"", "a\r", "", "\nb", ""}, {"a", "b"}},
        {"nothing appended is one empty line", {}, {""}},
        {"only empty appends", {"", ""}, {""}},
        {"bytes 0xC0..0xFF and NUL are kept",
         {"\xC0\xE9"_ba, "\0\xFF\r\n"_ba},
         {"\xC0\xE9\0\xFF"_ba, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteLog log;
        QByteArray appended;
        for (const QByteArray& a : c.appends) {
            log.append(a);
            appended += a;
        }
        EXPECT_EQ(linesOf(log), c.lines) << printable(linesOf(log));
        EXPECT_EQ(log.size(), appended.size());
        EXPECT_EQ(log.all(), appended);
        EXPECT_EQ(log.displayText(0, log.size()), QString::fromLatin1(c.lines.join('\n')));
    }
}

// Long and short lines, every break kind, and lines across the index's checkpoints (every 64th
// line) and its long-line entries (a line of 255 bytes or more with its break), appended whole and
// cut into reads of several sizes, so that every CR LF is torn somewhere.
TEST(ByteLog, IndexFindsEveryLineOfAMixedTextCutIntoReadsOfAnySize) {
    const QByteArray breaks[] = {"\r\n", "\r", "\n"};
    const qint64 lengths[] = {0, 1, 12, 60, 252, 253, 254, 255, 300};
    QByteArrayList lines;
    QByteArray text;
    for (int i = 0; i < 200; ++i) {
        // Each length with each break in turn, and one line longer than a block.
        QByteArray line(i == 77 ? 70000 : lengths[i % 9], static_cast<char>('A' + i % 26));
        if (!line.isEmpty()) line[0] = static_cast<char>(0x80 + i % 128);  // high bytes too
        QByteArray lineBreak = breaks[(i / 9) % 3];
        // An empty line's lone LF right after a lone CR would be their CR LF, one break.
        if (line.isEmpty() && text.endsWith('\r') && lineBreak == "\n") lineBreak = "\r\n";
        lines << line;
        text += line + lineBreak;
    }
    lines << "tail";
    text += "tail";
    qint64 longest = 0;
    for (const QByteArray& l : lines) longest = std::max<qint64>(longest, l.size());

    for (const qint64 cut :
         {qint64(1), qint64(2), qint64(7), qint64(64), qint64(65539), qint64(text.size())}) {
        SCOPED_TRACE(cut);
        ByteLog log;
        for (qint64 at = 0; at < text.size(); at += cut)
            log.append(QByteArrayView(text).sliced(at, std::min(cut, text.size() - at)));
        ASSERT_EQ(log.lineCount(), lines.size());
        EXPECT_EQ(log.all(), text);
        EXPECT_EQ(log.longestLine(), longest);
        qint64 previousStart = -1;
        for (qint64 i = 0; i < log.lineCount(); ++i) {
            ASSERT_EQ(log.line(i), lines[i]) << "line " << i;
            EXPECT_GT(log.lineStart(i), previousStart);
            previousStart = log.lineStart(i);
        }
    }
}

// Selection works in lines and columns and copies by byte positions: each must map back onto the
// other, and a position inside a line break belongs to the end of its line.
TEST(ByteLog, PositionsAndLineColumnsMapOntoEachOther) {
    ByteLog log;
    log.append(QByteArrayView("ab\r"));
    log.append(QByteArrayView("\ncde\n\rf"));  // lines "ab", "cde", "", "f"
    const struct {
        qint64 pos;
        LogCursor at;
    } rows[] = {
        {0, {0, 0}},  {2, {0, 2}},  {3, {0, 2}},  // between CR and LF: still the end of "ab"
        {4, {1, 0}},  {7, {1, 3}},  {8, {2, 0}},  {9, {3, 0}},
        {10, {3, 1}}, {-5, {0, 0}}, {99, {3, 1}},  // out of range: clamped to the ends
    };
    for (const auto& r : rows) {
        const LogCursor got = log.cursorAt(r.pos);
        EXPECT_EQ(got.line, r.at.line) << "pos " << r.pos;
        EXPECT_EQ(got.column, r.at.column) << "pos " << r.pos;
    }
    for (qint64 line = 0; line < log.lineCount(); ++line) {
        for (qint64 column = 0; column <= log.lineLength(line); ++column) {
            const LogCursor at{line, column};
            EXPECT_EQ(log.cursorAt(log.position(at)), at) << line << ":" << column;
        }
    }
    EXPECT_EQ(log.position({1, 99}), 7);  // a column past the end is the end of the line
    EXPECT_EQ(log.displayText(log.position({0, 1}), log.position({3, 1})),
              QStringLiteral("b\ncde\n\nf"));
    // A range starting between a CR and its LF does not count that break twice.
    EXPECT_EQ(log.displayText(3, 7), QStringLiteral("cde"));
}

// Saving a view must give back exactly the bytes received, across the block boundaries.
TEST(ByteLog, BytesComeBackExactlyAsAppendedAcrossBlocks) {
    QByteArray text;
    for (int i = 0; text.size() < 3 * ByteLog::kBlockBytes + 1000; ++i)
        text += static_cast<char>((i * 131) % 256);
    ByteLog log;
    for (qint64 at = 0; at < text.size(); at += 997)
        log.append(QByteArrayView(text).sliced(at, std::min<qint64>(997, text.size() - at)));
    EXPECT_EQ(log.all(), text);
    const qint64 k = ByteLog::kBlockBytes;
    const std::pair<qint64, qint64> ranges[] = {
        {k - 3, k + 5}, {0, 2 * k + 7}, {k, k}, {text.size() - 10, text.size()}};
    for (const auto& [from, to] : ranges)
        EXPECT_EQ(log.bytes(from, to), text.mid(from, to - from)) << from << ".." << to;
}

TEST(ByteLog, TextOfLatin1CharactersIsStoredOneByteEach) {
    QString text;
    for (int c = 0xC0; c <= 0xFF; ++c) text += QChar(c);
    text += QStringLiteral("\r\nok");
    ByteLog log;
    log.append(QStringView(text));
    EXPECT_EQ(log.size(), text.size());
    EXPECT_EQ(log.all(), text.toLatin1());
    EXPECT_EQ(log.displayText(0, log.size()), text.left(0x40) + QStringLiteral("\nok"));
}

TEST(ByteLog, ClearGivesTheMemoryBackAndForgetsAPendingCr) {
    ByteLog log;
    const qint64 emptyMemory = log.memoryUsed();
    QByteArray line(40, 'x');
    line += "\r\n";
    for (int i = 0; i < 50000; ++i) log.append(line);
    log.append(QByteArrayView("end\r"));
    EXPECT_GT(log.memoryUsed(), log.size());
    const quint64 generation = log.generation();

    log.clear();
    EXPECT_EQ(log.memoryUsed(), emptyMemory);
    EXPECT_EQ(log.size(), 0);
    EXPECT_EQ(log.lineCount(), 1);
    EXPECT_EQ(log.longestLine(), 0);
    EXPECT_NE(log.generation(), generation);

    log.append(
        QByteArrayView("\nb"));  // the CR went with the old text: this LF is a break of its own
    EXPECT_EQ(linesOf(log), (QByteArrayList{"", "b"}));
}

// --- arrival times

namespace {

struct Read {
    QByteArray bytes;
    qint64 ms;
};
constexpr qint64 kNone = ByteLog::kNoTime;

void fill(ByteLog& log, const QList<Read>& reads) {
    for (const Read& r : reads) log.append(QByteArrayView(r.bytes), r.ms);
}

}  // namespace

// The terminal shows each line with the time its first byte reached the PC: the time of the read
// that holds the line's start, however the line and its break were spread over reads.
TEST(ByteLogArrivals, EachLineHasTheTimeOfTheReadHoldingItsStart) {
    const struct {
        const char* name;
        QList<Read> reads;
        QList<qint64> lineTimes;  // of each line that holds a byte
    } cases[] = {
        {"a line a read", {{"a\r\n", 100}, {"b\r\n", 200}}, {100, 200}},
        {"lines of one read share its time", {{"a\r\nb\r\nc", 100}}, {100, 100, 100}},
        {"a line over three reads keeps its first read's time",
         {{"ab", 100}, {"cd", 200}, {"e\r\nf", 300}},
         {100, 300}},
        {"a break that ends a read starts the line in the next",
         {{"a\r\n", 100}, {"b", 200}, {"c\r\n", 300}, {"d", 400}},
         {100, 200, 400}},
        {"CR LF torn between reads", {{"a\r", 100}, {"\nb", 200}}, {100, 200}},
        {"an LF alone completing a CR LF", {{"a\r", 100}, {"\n", 200}, {"b", 300}}, {100, 300}},
        {"a read without a time after timed ones has none",
         {{"a\r\n", 100}, {"b\r\n", kNone}, {"c", 300}},
         {100, kNone, 300}},
        {"a log that never had a time", {{"a\r\n", kNone}, {"b", kNone}}, {kNone, kNone}},
        {"a PC clock set back", {{"a\r\n", 5000}, {"b\r\n", 1000}}, {5000, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteLog log;
        fill(log, c.reads);
        QList<qint64> times;
        for (qint64 line = 0; line < log.lineCount(); ++line)
            if (log.lineStart(line) < log.size()) times << log.arrivalAt(log.lineStart(line));
        EXPECT_EQ(times, c.lineTimes);
    }
}

// The hex view shows the time beside each row of 16 bytes, which may start inside a long line.
TEST(ByteLogArrivals, EachHexRowHasTheTimeOfTheReadHoldingItsFirstByte) {
    ByteLog log;
    fill(log, {{"0123456789", 100},                // bytes 0..9
               {"abcdefghij", 200},                // 10..19: holds row 16
               {"klmnopqrstuvwxyzABCD", 300},      // 20..39: row 32
               {"EFGHIJKLMNOPQRSTUVWXYZ", 400}});  // 40..61: row 48
    QList<qint64> times;
    for (qint64 row = 0; row * ByteLog::kHexRowBytes < log.size(); ++row)
        times << log.arrivalAt(row * ByteLog::kHexRowBytes);
    EXPECT_EQ(times, (QList<qint64>{100, 200, 300, 400}));
}

// A read that only goes on with the line and row before it needs no time of its own, nor does a
// read of the same millisecond: the time is kept once for many reads.
TEST(ByteLogArrivals, KeepsATimeOnlyForReadsThatStartALineOrARow) {
    const struct {
        const char* name;
        int reads;
        QByteArray each;
        bool sameMs;
        qint64 kept;
    } cases[] = {
        {"a byte a read, no break: one a row", 160, "x", false, 10},
        {"a line a read", 50, "ab\r\n", false, 50},
        {"lines in the same millisecond", 50, "ab\r\n", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteLog log;
        for (int i = 0; i < c.reads; ++i)
            log.append(QByteArrayView(c.each), c.sameMs ? 7 : 100 + i);
        EXPECT_EQ(log.timedReads(), c.kept);
    }
    ByteLog untimed;
    for (int i = 0; i < 100; ++i) untimed.append(QByteArrayView("ab\r\n"));
    EXPECT_EQ(untimed.timedReads(), 0);
}

// Times are kept as small offsets in blocks; reads far apart in time, and more reads than a
// block holds, start new blocks and are still found.
TEST(ByteLogArrivals, TimesAreFoundAcrossBlocksAndYearsApart) {
    ByteLog log;
    QList<qint64> sent;
    const qint64 day = 24LL * 3600 * 1000;
    for (int i = 0; i < 10000; ++i) {
        // Every thousandth read comes 30 days after the one before, beyond a block's reach.
        const qint64 ms = 1'700'000'000'000LL + i * 37 + (i / 1000) * 30 * day;
        log.append(QByteArrayView("12:30:45 ok\r\n"), ms);
        sent << ms;
    }
    ASSERT_EQ(log.lineCount(), 10001);
    for (qint64 line = 0; line < 10000; line += 1) {
        ASSERT_EQ(log.arrivalAt(log.lineStart(line)), sent[line]) << line;
        ASSERT_EQ(log.arrivalAt(log.lineStart(line) + 5), sent[line]) << line;
    }
    EXPECT_EQ(log.timedReads(), 10000);
    log.clear();
    EXPECT_EQ(log.timedReads(), 0);
    EXPECT_EQ(log.arrivalAt(0), kNone);
    log.append(QByteArrayView("a\r\n"), 5);
    EXPECT_EQ(log.arrivalAt(0), 5);
}

// Text appended as characters keeps one time for the whole read, however it is converted.
TEST(ByteLogArrivals, TextAppendedAsCharactersKeepsOneTimeARead) {
    ByteLog log;
    const QString read = QString(3000, u'x') + QStringLiteral("\r\nend");
    log.append(QStringView(read), 42);
    log.append(QStringView(u"\r\nnext"), 43);
    EXPECT_EQ(log.arrivalAt(0), 42);
    EXPECT_EQ(log.arrivalAt(log.lineStart(1)), 42);
    EXPECT_EQ(log.arrivalAt(log.lineStart(2)), 43);
    EXPECT_EQ(log.timedReads(), 2);
}
