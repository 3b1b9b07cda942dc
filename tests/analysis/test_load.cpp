// Loading readings logs: both header forms, repeats across files, instruments apart, kkk rows'
// repeated fields, rows that do not parse, quoted fields, the errors, and the parallel load.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <clocale>
#include <cstring>

#include "analysis/Load.h"
#include "analysis/LogText.h"
#include "record/ReadingsRow.h"
#include "tests/analysis/AnalysisTesting.h"
#include "tests/support/LogWriter.h"

namespace orvek::analysis {
namespace {

using testing::LogReading;
using testing::Series;
using testing::writeFile;

// Takes the length from the string, so the bytes are copied whole whatever they contain.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Seconds of 230 V with a voltage that moves by the second, so rows of two seconds differ.
Series minutes(std::int64_t startSecond, std::int64_t seconds, bool withCheck = true) {
    Series s;
    s.startUtcMs = testing::kDayStart + startSecond * 1000;
    s.seconds = seconds;
    s.withCheck = withCheck;
    // The script works from the second of the day, not of the series, so two series that overlap
    // write the same values for the same instant: second 0 of minutes(50, 100) and second 50 of
    // minutes(0, 100) both give 230.1 V. The tests of repeated rows depend on this.
    s.script = [startSecond](std::int64_t sec, LogReading& r) {
        const std::int64_t t = startSecond + sec;
        r.u = {230.0 + static_cast<double>(t % 7) / 10, 229.5, 231.0};
        r.frequency = 50.0 + static_cast<double>(t % 5) / 100;
    };
    return s;
}

// Loads with the default options but for the number of threads.
LoadResult loadOne(const QStringList& paths, int threads = 0) {
    LoadOptions o;
    o.threads = threads;
    return load(paths, o);
}

TEST(LogWriterFormat, HeaderAndPcTimeAreTheRecordersOwn) {
    // The generator writes what record/ReadingsRow.h writes, so the loader is tested on the real
    // format: the header, and PcTime for an offset that is no whole hour.
    EXPECT_EQ(testing::logHeader(true), csvRecord(readingsColumns()).toStdString());
    // 3,723,456 ms is 01:02:03.456 after the day's start. Qt takes the offset in seconds and the
    // generator in minutes: 20700 s and 345 min are both +05:45.
    const QDateTime t =
        QDateTime::fromMSecsSinceEpoch(testing::kDayStart + 3723456, Qt::OffsetFromUTC, 20700);
    EXPECT_EQ(testing::pcTimeText(testing::kDayStart + 3723456, 345), isoPcTime(t).toStdString());
}

// A field has three outcomes: a number, a well-formed field without a value (ok with NaN), and a
// text that makes its row fail (not ok, and value is not looked at).
struct NumberCase {
    const char* name;
    const char* text;
    bool ok;
    double value;  // NaN: no value
};

TEST(LogText, NumbersAsTheWindowPrintsThem) {
    const double nan = std::nan("");
    const NumberCase cases[] = {
        {"decimal", "230.1", true, 230.1},
        {"negative", "-169.75", true, -169.75},
        {"zero", "0", true, 0},
        {"exponent", "1E-5", true, 1e-5},
        {"long exponent form", "-7.58954272527419E-5", true, -7.58954272527419e-5},
        {"plus sign", "+3", true, 3},
        {"no leading digit", ".5", true, 0.5},
        {"empty is no value", "", true, nan},
        {"the window's NAN", "NAN", true, nan},
        {"the window's -INF", "-INF", true, nan},
        {"beyond float", "1E40", true, nan},
        {"two points", "1.2.3", false, 0},
        {"letter after", "12a", false, 0},
        {"sign alone", "-", false, 0},
        {"point alone", ".", false, 0},
        {"exponent without digits", "1E", false, 0},
        {"decimal comma", "230,1", false, 0},
        {"a space", " 230", false, 0},
    };
    // A locale with a decimal comma changes nothing.
    const char* before = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const NumberCase& c : cases) {
        float v = 0;
        // The text is given as a begin and an end and has to be used up entirely: "12a" starts
        // with a number and is still refused.
        const bool ok = logtext::readNumber(c.text, c.text + std::strlen(c.text), v);
        EXPECT_EQ(ok, c.ok) << c.name;
        // After a refusal there is no value to compare, and after a wrong answer the line above
        // has already reported it.
        if (!ok || !c.ok) continue;
        // NaN is unequal even to itself, so it needs its own check. The other values are rounded
        // to float first, as the reader's result is.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.name;
        else
            EXPECT_EQ(v, static_cast<float>(c.value)) << c.name;
    }
    // The locale belongs to the whole process, so leaving the German one set would reach the tests
    // that run after this one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(LogText, PcTimeAgainstQtsIsoReading) {
    // A whole-hour offset, one with 45 minutes, a negative one on a leap day, and Z for UTC.
    const char* good[] = {"2026-12-16T14:30:05.123+03:00", "2026-06-01T00:00:00.000+05:45",
                          "2024-02-29T23:59:59.999-04:30", "2026-01-01T00:00:00.000Z"};
    for (const char* t : good) {
        std::int64_t ms = 0;
        std::int16_t offset = 0;
        ASSERT_TRUE(logtext::readPcTime(t, t + std::strlen(t), ms, offset)) << t;
        const QDateTime qt = QDateTime::fromString(QLatin1String(t), Qt::ISODateWithMs);
        EXPECT_EQ(ms, qt.toMSecsSinceEpoch()) << t;
        // The reader gives minutes and Qt seconds: +05:45 is 345 and 20700.
        EXPECT_EQ(offset * 60, qt.offsetFromUtc()) << t;
    }
    // Month 13, 29 February in a year that is no leap year, hour 24, no milliseconds, a space in
    // place of the T, and an offset without its colon. Each differs from a good time in one thing
    // only.
    const char* bad[] = {"2026-13-01T00:00:00.000+03:00", "2026-02-29T00:00:00.000+03:00",
                         "2026-01-01T24:00:00.000+03:00", "2026-01-01T00:00:00+03:00",
                         "2026-01-01 00:00:00.000+03:00", "2026-01-01T00:00:00.000+0300"};
    for (const char* t : bad) {
        std::int64_t ms = 0;
        std::int16_t offset = 0;
        EXPECT_FALSE(logtext::readPcTime(t, t + std::strlen(t), ms, offset)) << t;
    }
}

TEST(Load, BothHeaderFormsLoadAlike) {
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.csv"));
    const QString current = dir.filePath(QStringLiteral("new.csv"));
    // The generator writes two rows for each second, so 30 seconds make the 60 rows expected
    // below.
    Series withCheck = minutes(0, 30);
    withCheck.script = [](std::int64_t sec, LogReading& r) {
        r.u = {231.4, 229.5, 231.0};
        // Both rows of second 10 carry the text, which makes two marked rows.
        r.check = sec == 10 ? "VoltageA outside its range" : "";
    };
    // A copy with the same script, so the two files differ only in having the check column or not.
    Series without = withCheck;
    without.withCheck = false;
    writeFile(old, bytes(testing::logText(without)));
    writeFile(current, bytes(testing::logText(withCheck)));
    for (const QString& path : {old, current}) {
        const LoadResult r = loadOne({path});
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        ASSERT_EQ(r.instruments.size(), 1u);
        const Recording& rec = r.instruments[0].recording;
        EXPECT_EQ(rec.size(), 60u);
        EXPECT_EQ(r.instruments[0].rowsFailed, 0);
        EXPECT_EQ(rec.value(Quantity::VoltageA, 5), 231.4f);
        // The second row of a second is stamped 900 ms into it.
        EXPECT_EQ(rec.time[1], testing::kDayStart + 900);
        EXPECT_EQ(rec.offset[1], 180);
        std::size_t marked = 0;
        for (std::size_t i = 0; i < rec.size(); ++i) marked += rec.isMarked(i);
        // Without the column there is nothing to mark a row by, so the older form loads the same
        // readings with none marked.
        EXPECT_EQ(marked, path == current ? 2u : 0u) << path.toStdString();
    }
}

TEST(Load, ResumedLogRowsAreReadOnceAndDifferingRowsOfOneInstantKept) {
    QTemporaryDir dir;
    // The second file repeats the first one's last 50 seconds, as a resumed log does.
    writeFile(dir.filePath(QStringLiteral("orvek-000123-a.csv")),
              bytes(testing::logText(minutes(0, 100))));
    // Seconds 50 to 149. The 50 shared seconds are 100 repeated rows, and the 150 distinct ones
    // leave 300.
    writeFile(dir.filePath(QStringLiteral("orvek-000123-b.csv")),
              bytes(testing::logText(minutes(50, 100))));
    LoadResult r = loadOne({dir.path()});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.instruments.size(), 1u);
    const Recording& rec = r.instruments[0].recording;
    EXPECT_EQ(rec.size(), 300u);
    EXPECT_EQ(r.instruments[0].duplicates, 100);
    // Strictly rising times show that the two files were merged in order and that no instant was
    // kept twice.
    for (std::size_t i = 1; i < rec.size(); ++i) ASSERT_LT(rec.time[i - 1], rec.time[i]) << i;
    EXPECT_EQ(r.instruments[0].files.size(), 2);

    // The same PcTime with other values is no repeat: a PC clock that stood still.
    Series other = minutes(0, 100);
    // 200 rows at instants already loaded but with 200 V: all are kept, which gives 300 + 200 =
    // 500, and the count of duplicates stays at 100.
    other.script = [](std::int64_t, LogReading& x) { x.u = {200, 200, 200}; };
    writeFile(dir.filePath(QStringLiteral("orvek-000123-c.csv")), bytes(testing::logText(other)));
    r = loadOne({dir.path()});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.instruments[0].recording.size(), 500u);
    EXPECT_EQ(r.instruments[0].duplicates, 100);
}

TEST(Load, TwoInstrumentsInOneFolderAreKeptApart) {
    QTemporaryDir dir;
    Series a = minutes(0, 20);
    // The two series overlap in time, so only the device number can keep their rows apart.
    Series b = minutes(5, 40);
    // Copied before the script is replaced: the new script calls the old one, and calling b.script
    // there would call itself.
    const auto base = b.script;
    b.script = [base](std::int64_t sec, LogReading& r) {
        // Runs first, so that the device and voltages set after it replace what it wrote.
        base(sec, r);
        r.device = "000777";
        r.u = {120, 120, 120};
    };
    writeFile(dir.filePath(QStringLiteral("orvek-000123-1.csv")), bytes(testing::logText(a)));
    writeFile(dir.filePath(QStringLiteral("orvek-000777-1.csv")), bytes(testing::logText(b)));
    // A snapshot beside them repeats one reading and is not read.
    writeFile(dir.filePath(QStringLiteral("orvek-000123-1-snapshot.csv")),
              bytes(testing::logHeader(true)) + "garbage\r\n");
    const LoadResult r = loadOne({dir.path()});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.instruments.size(), 2u);
    EXPECT_EQ(r.instruments[0].recording.device, QStringLiteral("000123"));
    EXPECT_EQ(r.instruments[0].recording.size(), 40u);
    EXPECT_EQ(r.instruments[1].recording.device, QStringLiteral("000777"));
    EXPECT_EQ(r.instruments[1].recording.size(), 80u);
    EXPECT_EQ(r.instruments[1].recording.value(Quantity::VoltageB, 3), 120.0f);
    // Each instrument lists only the files its own rows came from; the snapshot appears in neither
    // count nor list.
    EXPECT_EQ(r.instruments[1].files,
              QStringList{dir.filePath(QStringLiteral("orvek-000777-1.csv"))});
}

TEST(Load, KkkRowsRepeatedFieldsAreNoMeasurement) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    Series s = minutes(0, 10);
    s.script = [](std::int64_t sec, LogReading& r) {
        // Differs in each second, so a value read back tells which second's row it came from.
        r.frequency = 49.9 + static_cast<double>(sec) / 100;
        r.n = 0.3;
        r.deviceOffsetMs = 0;
        // The KkkFrame's device number ends with the CR the instrument sends.
        r.device = r.tech ? "000123" : "000123\r";
    };
    writeFile(path, bytes(testing::logText(s)));
    const LoadResult r = loadOne({path});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // One instrument, although the device number is written in two ways: the trailing CR must not
    // split the rows in two.
    ASSERT_EQ(r.instruments.size(), 1u);
    const Recording& rec = r.instruments[0].recording;
    ASSERT_EQ(rec.size(), 20u);
    for (std::size_t i = 0; i < rec.size(); ++i) {
        if (rec.isTech(i)) {
            // Rows come in pairs, so i / 2 is the second that wrote row i.
            EXPECT_EQ(rec.value(Quantity::Frequency, i),
                      static_cast<float>(49.9 + (i / 2) / 100.0));
            EXPECT_EQ(rec.value(Quantity::CurrentN, i), 0.3f);
            EXPECT_NE(rec.deviceClock[i], kNoDeviceClock);
        } else {
            // The kkk row's fields hold text in the file, but these values only repeat another
            // frame's. They are loaded as missing, so that no reading counts twice.
            EXPECT_TRUE(std::isnan(rec.value(Quantity::Frequency, i))) << i;
            EXPECT_TRUE(std::isnan(rec.value(Quantity::CurrentN, i))) << i;
            EXPECT_EQ(rec.deviceClock[i], kNoDeviceClock);
            // The voltages are measured in kkk rows too and have to survive.
            EXPECT_FALSE(std::isnan(rec.value(Quantity::VoltageA, i)));
        }
    }
}

TEST(Load, RowsThatDoNotParseAreCountedAndNamed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvek-000123-x.csv"));
    std::string text = testing::logText(minutes(0, 5));  // lines 2 to 11
    std::vector<std::string> lines;
    // Splits at the line ends and drops them. The text ends with one, so the loop stops after the
    // last row without adding an empty line.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find("\r\n", at);
        lines.push_back(text.substr(at, nl - at));
        at = nl + 2;
    }
    // lines[k] is line k + 1. Line 4: a number that is not one; line 6: a field short; line 8: a
    // bad time; the last line cut by a crash.
    const std::size_t v = lines[3].find(",229.5,");
    lines[3].replace(v, 7, ",22x.5,");
    // Cuts at the last comma, which leaves 35 of the 36 fields.
    lines[5] = lines[5].substr(0, lines[5].rfind(','));
    lines[7].replace(0, 4, "20z6");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    // The last line was joined without a line end and now loses 20 characters more, as when
    // writing stops in mid-row.
    out.resize(out.size() - 20);
    writeFile(path, bytes(out));
    // Its failures file: three failed decodes and the note of 70 held before the first frame.
    writeFile(
        dir.filePath(QStringLiteral("orvek-000123-x-failures.csv")),
        "PcTime,Kind,Message\r\n"
        "2026-01-05T03:00:00.000+03:00,kkk,VoltageB is not a number: '231.3\xC3\xAF'\r\n"
        "2026-01-05T03:00:01.000+03:00,tech,\"missing ',' in line 14\"\r\n"
        "2026-01-05T03:00:02.000+03:00,kkk,\"a message\r\nover two lines\"\r\n"
        "2026-01-05T03:00:03.000+03:00,,"
        "\xD0\xBD\xD0\xB5 \xD1\x81\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xBE "
        "\xD1\x81\xD0\xB1\xD0\xBE\xD0\xB5\xD0\xB2 \xD0\xB4\xD0\xBE \xD0\xBF\xD0\xB5\xD1\x80\xD0"
        "\xB2\xD0\xBE\xD0\xB3\xD0\xBE \xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xBE\xD0\xB3\xD0\xBE "
        "\xD0\xBA\xD0\xB0\xD0\xB4\xD1\x80\xD0\xB0: 70\r\n");
    const LoadResult r = loadOne({dir.path()});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.instruments.size(), 1u);
    const InstrumentLoad& in = r.instruments[0];
    // Ten rows were written and four of them damaged.
    EXPECT_EQ(in.recording.size(), 6u);
    EXPECT_EQ(in.rowsFailed, 4);
    // The message that runs over two lines is one failure, and the note adds its number in place
    // of counting as a row: 3 + 70.
    EXPECT_EQ(in.failedDecodes, 73);
    ASSERT_EQ(in.problems.size(), 4u);
    const struct {
        std::int64_t line;
        const char* reason;
    } expected[] = {{4, "VoltageB is not a number: '22x.5'"},
                    {6, "35 fields where the header has 36"},
                    {8, "PcTime is not a time: '20z6-"},
                    {11, "the last line is cut (no line end)"}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(in.problems[k].file, path);
        EXPECT_EQ(in.problems[k].line, expected[k].line) << k;
        // Only the beginning is compared, since a reason may go on to quote more of the field, as
        // the one for the time does.
        EXPECT_TRUE(in.problems[k].reason.startsWith(QLatin1String(expected[k].reason)))
            << in.problems[k].reason.toStdString();
    }
}

TEST(Load, QuantitiesLeftOutKeepNoColumnAndRowsReadOrFailAlike) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvek-000123-x.csv"));
    std::string text = testing::logText(minutes(0, 30));
    // Line 5's CosB is no number: the row fails whether the cosines are kept or not. Lines 7
    // and 8 repeat line 6, which is kept once either way.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find("\r\n", at);
        // The line ends stay on here, so the lines can be joined again as they are.
        lines.push_back(text.substr(at, nl - at + 2));
        at = nl + 2;
    }
    // Neighbouring fields share a comma. The second search starts one character on and so finds
    // the match that begins at the comma closing CosA, which is CosB.
    const std::size_t cos = lines[4].find(",0.906,");  // cos 25°, CosA then CosB
    ASSERT_NE(cos, std::string::npos);
    lines[4].replace(lines[4].find(",0.906,", cos + 1), 7, ",0.9x6,");
    lines.insert(lines.begin() + 6, {lines[5], lines[5]});
    std::string out;
    for (const std::string& l : lines) out += l;
    writeFile(path, bytes(out));

    LoadOptions cosinesOut;
    // The set has one bit for each quantity, at the quantity's number.
    cosinesOut.leaveOut.set(static_cast<std::size_t>(Quantity::CosA));
    cosinesOut.leaveOut.set(static_cast<std::size_t>(Quantity::CosB));
    cosinesOut.leaveOut.set(static_cast<std::size_t>(Quantity::CosC));
    const LoadResult all = load({path});
    const LoadResult some = load({path}, cosinesOut);
    ASSERT_TRUE(all.ok() && some.ok());
    const InstrumentLoad& a = all.instruments.at(0);
    const InstrumentLoad& b = some.instruments.at(0);
    EXPECT_EQ(a.rowsFailed, 1);
    // A field that is left out is still checked; otherwise the choice of columns would change
    // which rows load.
    EXPECT_EQ(b.rowsFailed, 1);
    EXPECT_EQ(a.duplicates, 2);
    EXPECT_EQ(b.duplicates, 2);
    // 30 seconds give 60 rows; the two copies make 62, one fails and two are dropped as repeats.
    ASSERT_EQ(a.recording.size(), 59u);
    ASSERT_EQ(b.recording.size(), 59u);
    for (int q = 0; q < kQuantityCount; ++q) {
        const auto quantity = static_cast<Quantity>(q);
        const bool cosine =
            quantity == Quantity::CosA || quantity == Quantity::CosB || quantity == Quantity::CosC;
        EXPECT_EQ(b.recording.column(quantity).empty(), cosine) << q;
        // A column left out is empty, so there are no 59 floats to compare.
        if (cosine) continue;
        // Compared as bytes, because missing values are NaN and would never be equal as numbers.
        EXPECT_EQ(std::memcmp(a.recording.column(quantity).data(),
                              b.recording.column(quantity).data(), 59 * sizeof(float)),
                  0)
            << q;
    }
    EXPECT_EQ(a.recording.time, b.recording.time);
    EXPECT_LT(b.recording.bytes(), a.recording.bytes());
}

TEST(Load, QuotedFieldsAreRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    Series s = minutes(0, 3);
    s.script = [](std::int64_t, LogReading& r) {
        // The comma belongs to the device number. Taken as a separator, it would give the row one
        // field too many.
        r.device = "12,3";
        // Holds quotes and a comma, so the writer has to quote the field and double the quotes
        // inside it.
        r.check = "looks \"odd\", twice";
    };
    writeFile(path, bytes(testing::logText(s)));
    const LoadResult r = loadOne({path});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.instruments.size(), 1u);
    EXPECT_EQ(r.instruments[0].recording.device, QStringLiteral("12,3"));
    // All six rows of the three seconds load, so neither quoted field made a row fail.
    EXPECT_EQ(r.instruments[0].recording.size(), 6u);
    EXPECT_TRUE(r.instruments[0].recording.isMarked(0));
    EXPECT_EQ(r.instruments[0].recording.value(Quantity::VoltageA, 0), 230.0f);
}

TEST(Load, PathsThatAreNoReadingsLogsAreClearErrors) {
    QTemporaryDir dir;
    const QString notLog = dir.filePath(QStringLiteral("trends.csv"));
    // It begins with PcTime as a readings log does, so the file can only be told apart by the
    // columns that follow.
    writeFile(notLog,
              "PcTime,VoltageA,VoltageB,VoltageC\r\n2026-01-05T03:00:00.000+03:00,1,2,3\r\n");
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // The folder is not empty, but its one file is no CSV.
    writeFile(empty + QStringLiteral("/notes.txt"), "not a csv");
    // A socket: it exists, but opening it fails even for root, as an unreadable file does.
    const QString socketPath = dir.filePath(QStringLiteral("s.csv"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most one byte less than the array is copied. The structure starts zeroed, so the path
    // always ends in a zero.
    std::strncpy(addr.sun_path, QFile::encodeName(socketPath).constData(),
                 sizeof addr.sun_path - 1);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const struct {
        const char* name;
        QString path;
        const char* says;
    } cases[] = {
        {"not a readings log", notLog, "is not a readings log: its header has no column Kind"},
        {"a folder with no CSV", empty, "no readings log (*.csv) in this folder"},
        {"no such path", dir.filePath(QStringLiteral("gone.csv")), "no such file or folder"},
        {"a file that cannot be read", socketPath, "cannot read"},
    };
    for (const auto& c : cases) {
        const LoadResult r = loadOne({c.path});
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says)))
            << c.name << ": " << r.error.toStdString();
        // The message has to name the path, so that a user who gave several knows which one it
        // means.
        EXPECT_TRUE(r.error.contains(c.path)) << c.name << ": " << r.error.toStdString();
        EXPECT_TRUE(r.instruments.empty()) << c.name;
    }
    ::close(fd);
}

TEST(Load, ParallelPiecesGiveTheOneThreadColumns) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    // 6000 seconds are 12,000 rows, enough text for many pieces of 64 KiB.
    Series s = minutes(0, 6000);
    s.script = [](std::int64_t sec, LogReading& r) {
        // The values repeat with different periods, so a piece put in the wrong place or left out
        // shows in the columns.
        r.u = {220.0 + static_cast<double>(sec % 200) / 10,
               230.0 - static_cast<double>(sec % 90) / 10, 225.5};
        r.i = {static_cast<double>(sec % 700) / 100, 4.2, 5.0};
        r.phi = {static_cast<double>(sec % 360) - 180, 25, -30};
        r.frequency = 49.8 + static_cast<double>(sec % 40) / 100;
        r.check = sec % 1000 == 0 ? "odd" : "";
    };
    std::string text = testing::logText(s);
    // Rows that fail in the middle of pieces, so their lines must be numbered across them.
    for (std::size_t at = 1000000; at < text.size(); at += 1000000) {
        // Goes to the start of the next line. PcTime takes 29 characters and its comma one, so
        // offset 30 is the first character of the second field.
        const std::size_t line = text.find("\r\n", at) + 2;
        // Four characters replace four, so the file keeps its size and the later lines stay where
        // they were.
        text.replace(line + 30, 4, "bad!");
    }
    writeFile(path, bytes(text));
    LoadOptions one;
    one.threads = 1;
    // A piece of 2^40 bytes is larger than the file, which one thread then reads in one go as the
    // reference.
    one.pieceBytes = 1LL << 40;
    LoadOptions many;
    many.threads = 4;
    many.pieceBytes = 64 << 10;
    std::int64_t lastDone = 0;
    // Each report has to be higher than the one before, however the threads finish their pieces,
    // and may not pass the total.
    many.progress = [&](std::int64_t done, std::int64_t total) {
        EXPECT_GT(done, lastDone);
        EXPECT_LE(done, total);
        lastDone = done;
    };
    const LoadResult a = load({path}, one);
    const LoadResult b = load({path}, many);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a.instruments.size(), 1u);
    ASSERT_EQ(b.instruments.size(), 1u);
    // The progress counts the bytes of the rows without the header, and its last report covers all
    // of them.
    EXPECT_EQ(lastDone, static_cast<std::int64_t>(text.size() - testing::logHeader(true).size()));
    const Recording& x = a.instruments[0].recording;
    const Recording& y = b.instruments[0].recording;
    ASSERT_GE(a.instruments[0].rowsFailed, 2);
    // Each row is either loaded or counted as failed; none is lost or read twice where two pieces
    // meet.
    EXPECT_EQ(x.size() + static_cast<std::size_t>(a.instruments[0].rowsFailed), 12000u);
    ASSERT_EQ(x.size(), y.size());
    // The sizes are compared first, so memcmp stays within both columns. Bytes are compared
    // because NaN equals nothing.
    const auto same = [](const auto& u, const auto& v) {
        return u.size() == v.size() &&
               std::memcmp(u.data(), v.data(), u.size() * sizeof(u[0])) == 0;
    };
    EXPECT_TRUE(same(x.time, y.time));
    EXPECT_TRUE(same(x.offset, y.offset));
    EXPECT_TRUE(same(x.flags, y.flags));
    EXPECT_TRUE(same(x.deviceClock, y.deviceClock));
    for (int k = 0; k < kQuantityCount; ++k) EXPECT_TRUE(same(x.values[k], y.values[k])) << k;
    EXPECT_EQ(a.instruments[0].rowsFailed, b.instruments[0].rowsFailed);
    ASSERT_EQ(a.instruments[0].problems.size(), b.instruments[0].problems.size());
    // A line's number has to count from the start of the file, not of its piece, or the parallel
    // load would name other lines.
    for (std::size_t k = 0; k < a.instruments[0].problems.size(); ++k)
        EXPECT_EQ(a.instruments[0].problems[k].line, b.instruments[0].problems[k].line);
}

TEST(Load, CancelledLoadReturnsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    writeFile(path, bytes(testing::logText(minutes(0, 100))));
    // Set before the load begins, so the result does not depend on timing. The options keep only
    // its address, so it has to outlive the call.
    std::atomic<bool> cancel{true};
    LoadOptions o;
    o.cancel = &cancel;
    const LoadResult r = load({path}, o);
    // A cancelled load says so in a flag of its own, and hands over no instruments rather than a
    // part of them.
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.instruments.empty());
}

}  // namespace
}  // namespace orvek::analysis
