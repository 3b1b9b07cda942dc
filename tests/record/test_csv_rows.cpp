#include <gtest/gtest.h>

#include <QLocale>
#include <QRandomGenerator>
#include <clocale>
#include <string>

#include "record/ReadingsRow.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleReadings.h"

namespace orvek {
namespace {

using orvek::testing::PrintTo;  // a table's row prints as its name

using testing::readCsv;

struct QuoteRow {
    const char* name;
    QString text;
    QString field;
};

class CsvQuoting : public ::testing::TestWithParam<QuoteRow> {};

// The writer quotes exactly what must be quoted, and a strict reader gets the text back.
TEST_P(CsvQuoting, QuotesOnlyWhatMustBeQuotedAndReadsBack) {
    const QuoteRow& row = GetParam();
    EXPECT_EQ(csvField(row.text), row.field);
    const auto parsed = readCsv(csvRecord({row.text, QStringLiteral("next")}));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0], (QStringList{row.text, QStringLiteral("next")}));
}

INSTANTIATE_TEST_SUITE_P(
    Csv, CsvQuoting,
    ::testing::Values(
        QuoteRow{"Plain", "220.1", "220.1"}, QuoteRow{"Empty", "", ""},
        QuoteRow{"SpacesKept", " 5.0 ", " 5.0 "}, QuoteRow{"Comma", "12,5", "\"12,5\""},
        QuoteRow{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
        QuoteRow{"LoneQuote", "\"", "\"\"\"\""},
        QuoteRow{"KkkDeviceNumberEndsInCr", "000123\r", "\"000123\r\""},
        QuoteRow{"LineFeed", "a\nb", "\"a\nb\""}, QuoteRow{"CrLf", "a\r\nb", "\"a\r\nb\""},
        QuoteRow{"Cyrillic", QStringLiteral("99 дн. 23 ч."), QStringLiteral("99 дн. 23 ч.")},
        QuoteRow{"Latin1FromTheLine", QString::fromLatin1("\xB0\xFF"),
                 QString::fromLatin1("\xB0\xFF")}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader above is what proves the files well formed; it must see a broken file as broken.
TEST(CsvReader, RejectsWhatIsNotRfc4180) {
    for (const char* bad : {"a,b\n", "a\"b,c\r\n", "\"a\"b,c\r\n", "a,b", "\"a,b\r\n",
                            "\xEF\xBB\xBF"
                            "a\r\n"})
        EXPECT_FALSE(readCsv(bad).error.isEmpty()) << bad;
}

TEST(CsvRecord, IsUtf8WithCommasAndCrLf) {
    EXPECT_EQ(csvRecord({QStringLiteral("а"), QStringLiteral("b,c"), QString()}),
              QByteArray("\xD0\xB0,\"b,c\",\r\n"));
}

// Setting every field to its own name shows each column reads its own field, in header order.
TEST(ReadingsRow, HoldsEachFieldsTextInTheHeadersOrder) {
    DisplayFields fields;
    for (int i = 0; i < kFieldCount; ++i) fields.set(Field(i), fieldName(Field(i)));
    const QStringList row =
        readingsRow(testing::at(14, 30, 5, 123), QStringLiteral("tech"), fields);
    const QStringList& header = readingsColumns();
    ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(row[0], "2026-12-16T14:30:05.123+03:00");
    EXPECT_EQ(row[1], "tech");
    EXPECT_EQ(row.mid(2, header.size() - 3), header.mid(2, header.size() - 3));
    EXPECT_EQ(row.last(), QString());  // a snapshot's row is no reading's: nothing to mark
    // Files that readers already parse depend on this order: Check came last for them.
    EXPECT_EQ(header.join(QLatin1Char(',')),
              "PcTime,Kind,DeviceNumber,DeviceDate,DeviceTime,VoltageA,VoltageB,VoltageC,"
              "Frequency,CurrentA,CurrentB,CurrentC,CurrentN,PowerSA,PowerSB,PowerSC,PowerPA,"
              "PowerPB,PowerPC,PowerQA,PowerQB,PowerQC,AngleUA,AngleUB,AngleUC,AngleIA,AngleIB,"
              "AngleIC,AngleUIA,AngleUIB,AngleUIC,CosA,CosB,CosC,RecordsSpan,Check");
    EXPECT_EQ(header[kCheckColumn], "Check");
}

// A reading's row: its own values, and what a KkkFrame does not carry from the last TechFrame
// that was a reading; its mark last.
TEST(ReadingsRow, AKkkFramesRowTakesTheLastTechReadingsDateFrequencyCurrentNAndSpan) {
    DisplayFields tech = testing::techFields();
    const Reading lastTech = testing::readingFrom(FrameKind::Tech, testing::at(14, 30, 4), tech);
    DisplayFields kkk;
    for (Field f : {Field::DeviceNumber, Field::DeviceTime, Field::VoltageA, Field::CosC})
        kkk.set(f, tech.get(f));
    kkk.set(Field::DeviceNumber, QStringLiteral("000123\r"));
    kkk.set(Field::VoltageA, QStringLiteral("2305"));
    const Reading reading = testing::readingFrom(FrameKind::Kkk, testing::at(14, 30, 5, 7), kkk,
                                                 QStringLiteral("VoltageA has no decimal point"));
    const QStringList row = readingsRow(reading, &lastTech);
    ASSERT_EQ(row.size(), readingsColumns().size());
    EXPECT_EQ(row[0], "2026-12-16T14:30:05.007+03:00");
    EXPECT_EQ(row[1], "kkk");
    EXPECT_EQ(row[kDeviceNumberColumn], "000123");
    EXPECT_EQ(row[readingsColumns().indexOf("VoltageA")], "2305");
    for (const char* repeated : {"DeviceDate", "Frequency", "CurrentN", "RecordsSpan"}) {
        const Field f = *fieldByName(QString::fromLatin1(repeated));
        EXPECT_EQ(row[readingsColumns().indexOf(repeated)], tech.get(f)) << repeated;
    }
    EXPECT_EQ(row[kCheckColumn], "VoltageA has no decimal point");
    // Before any TechFrame was a reading, those are empty.
    EXPECT_EQ(readingsRow(reading, nullptr)[readingsColumns().indexOf("Frequency")], QString());
}

struct TimeRow {
    const char* name;
    QDateTime time;
    QString iso;
    QString stamp;
};

class PcTimeText : public ::testing::TestWithParam<TimeRow> {};

TEST_P(PcTimeText, IsIso8601WithMillisecondsAndOffset) {
    EXPECT_EQ(isoPcTime(GetParam().time), GetParam().iso);
    EXPECT_EQ(fileTimeStamp(GetParam().time), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(
    Csv, PcTimeText,
    ::testing::Values(TimeRow{"EastOfUtc", testing::at(14, 30, 5, 123),
                              "2026-12-16T14:30:05.123+03:00", "20261216-143005"},
                      TimeRow{"SmallFieldsPadded", testing::at(1, 2, 3, 4),
                              "2026-12-16T01:02:03.004+03:00", "20261216-010203"},
                      TimeRow{"HalfHourWestOfUtc", testing::at(23, 59, 59, 999, -(3 * 3600 + 1800)),
                              "2026-12-16T23:59:59.999-03:30", "20261216-235959"},
                      TimeRow{"Utc", testing::at(0, 0, 0, 0, 0), "2026-12-16T00:00:00.000+00:00",
                              "20261216-000000"},
                      TimeRow{"LeapDay",
                              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999),
                                        Qt::OffsetFromUTC, 5 * 3600 + 2700),
                              "2024-02-29T23:59:59.999+05:45", "20240229-235959"},
                      TimeRow{"BeforeTheEpoch",
                              QDateTime(QDate(1969, 12, 31), QTime(23, 0, 0, 1), Qt::UTC),
                              "1969-12-31T23:00:00.001+00:00", "19691231-230000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The PC time is written by its own arithmetic, one look at the zone a reading: against Qt's own
// ISO text for times over two centuries, east and west of UTC.
TEST(PcTimeText, AgreesWithQtsIsoTextAnywhereInTime) {
    QRandomGenerator rng(1216);
    const qint64 from = QDateTime(QDate(1901, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2099, 12, 31), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < 20000; ++i) {
        const qint64 ms = from + static_cast<qint64>(rng.bounded(1.0) * double(to - from));
        const int offset = (static_cast<int>(rng.bounded(105)) - 48) * 900;  // -12:00 .. +14:00
        if (offset == 0) continue;                                           // Qt writes UTC as "Z"
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
        ASSERT_EQ(isoPcTime(t), t.toString(Qt::ISODateWithMs)) << ms << " " << offset;
    }
}

struct NameRow {
    const char* name;
    QString deviceNumber;
    QString part;
};

class DeviceNumberName : public ::testing::TestWithParam<NameRow> {};

TEST_P(DeviceNumberName, KeepsOnlySafeCharacters) {
    EXPECT_EQ(deviceNumberForName(GetParam().deviceNumber), GetParam().part);
}

INSTANTIATE_TEST_SUITE_P(Csv, DeviceNumberName,
                         ::testing::Values(NameRow{"Digits", "000123", "000123"},
                                           NameRow{"KkkTrailingCr", "000123\r", "000123"},
                                           NameRow{"Empty", "", "unknown"},
                                           NameRow{"NothingSafe", " /.\r", "unknown"},
                                           NameRow{"PathAndSpacesDropped", "../a b/c", "abc"},
                                           NameRow{"LettersDashUnderscore", "Ab_-9", "Ab_-9"},
                                           NameRow{"NonAsciiDropped", QStringLiteral("№12"), "12"},
                                           NameRow{"CutAt32", QString(40, QLatin1Char('7')),
                                                   QString(32, QLatin1Char('7'))}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's regional settings play no part in what the files hold.
TEST(ReadingsRowLocale, DecimalCommaLocaleChangesNothing) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const QLocale previousQt;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "needs locales-all";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray record = csvRecord(
        readingsRow(testing::at(14, 30, 5, 123), QStringLiteral("kkk"), testing::techFields()));
    std::setlocale(LC_ALL, previous.c_str());
    QLocale::setDefault(previousQt);
    EXPECT_TRUE(
        record.startsWith("2026-12-16T14:30:05.123+03:00,kkk,000123,16.12.26,14:30:04,"
                          "220.1,221.2,219.3,50.01,"))
        << record.toStdString();
}

}  // namespace
}  // namespace orvek
