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
