#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "core/ValueRules.h"
#include "record/MqttPayload.h"
#include "record/ReadingsRow.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

namespace orvek {
namespace {

// The worked KkkFrame's fields as a TechFrame's row (which carries every column), with `column`
// set to `text`.
QStringList rowWith(const QString& column, const QString& text,
                    const QString& kind = QStringLiteral("tech")) {
    const DisplayFields fields = testing::kkkReadingFields();
    const QDateTime t(QDate(2026, 12, 16), QTime(14, 30, 5, 123), Qt::OffsetFromUTC, 3 * 3600);
    QStringList row = readingsRow(t, kind, fields);
    if (!column.isEmpty()) row[readingsColumns().indexOf(column)] = text;
    return row;
}

// The name a column goes by in the payload: the mark is "check" there, as in the JSON lines.
QString key(const QString& column) {
    return column == QStringLiteral("Check") ? QStringLiteral("check") : column;
}

struct PayloadRow {
    const char* name;
    const char* column;
    const char* text;
    const char* json;  // what the payload holds for the column, up to and including the next ','
};

TEST(MqttPayload, EachFieldIsANumberWithItsOwnDigitsOrAStringWithTheWindowsTextBesideIt) {
    const PayloadRow rows[] = {
        {"a plain decimal as written", "VoltageA", "220.1", "\"VoltageA\":220.1,\"VoltageB\""},
        {"a trailing zero", "VoltageA", "230.10",
         "\"VoltageA\":230.1,\"VoltageA_text\":\"230.10\","},
        {"an integer", "AngleUA", "0", "\"AngleUA\":0,\"AngleUB\""},
        {"a negative decimal", "AngleUB", "-120.15", "\"AngleUB\":-120.15,\"AngleUC\""},
        {"a plus sign", "CurrentA", "+5.0", "\"CurrentA\":5,\"CurrentA_text\":\"+5.0\","},
        {"leading zeros", "CurrentA", "007.50", "\"CurrentA\":7.5,\"CurrentA_text\":\"007.50\","},
        {"no digit before the point", "CosA", ".5", "\"CosA\":0.5,\"CosA_text\":\".5\","},
        {"no digit after the point", "CosA", "5.", "\"CosA\":5,\"CosA_text\":\"5.\","},
        {"negative zero", "AngleUIA", "-0.00", "\"AngleUIA\":0,\"AngleUIA_text\":\"-0.00\","},
        {"an exponent as the general format writes it", "PowerQA", "1.5E-5",
         "\"PowerQA\":1.5E-5,\"PowerQB\""},
        {"an exponent with a sign and zeros", "PowerQA", "2.50E+03",
         "\"PowerQA\":2.5E3,\"PowerQA_text\":\"2.50E+03\","},
        {"blanks around a number", "CurrentB", " 4.98 ",
         "\"CurrentB\":4.98,\"CurrentB_text\":\" 4.98 \","},
        {"more digits than a double holds", "PowerSA", "0.12345678901234567890123",
         "\"PowerSA\":0.12345678901234567890123,\"PowerSB\""},
        {"an integer past 2^64", "PowerSA", "123456789012345678901234",
         "\"PowerSA\":123456789012345678901234,\"PowerSB\""},
        {"a cosine that is no number", "CosA", "NAN", "\"CosA\":\"NAN\",\"CosB\""},
        {"a decimal comma stays text", "VoltageA", "230,1", "\"VoltageA\":\"230,1\",\"VoltageB\""},
        {"two points", "VoltageA", "1.2.3", "\"VoltageA\":\"1.2.3\",\"VoltageB\""},
        {"a lone point", "VoltageA", ".", "\"VoltageA\":\".\",\"VoltageB\""},
        {"an exponent without digits", "VoltageA", "1e", "\"VoltageA\":\"1e\",\"VoltageB\""},
        {"beyond a double's range", "VoltageA", "1E400", "\"VoltageA\":\"1E400\",\"VoltageB\""},
        {"a sign alone", "VoltageA", "-", "\"VoltageA\":\"-\",\"VoltageB\""},
        {"an empty field", "VoltageA", "", "\"VoltageA\":null,\"VoltageB\""},
        {"quotes and backslashes", "VoltageA", "a\"b\\c",
         "\"VoltageA\":\"a\\\"b\\\\c\",\"VoltageB\""},
        {"control characters", "VoltageA", "\x01\t", "\"VoltageA\":\"\\u0001\\t\",\"VoltageB\""},
        {"the records span in Cyrillic", "RecordsSpan", "0 дн.1 ч.9 м.",
         "\"RecordsSpan\":\"0 дн.1 ч.9 м.\",\"check\":null,"},
        {"a reading's mark stays text, the log's last column", "Check",
         "VoltageA has no decimal point: '2305'",
         "\"check\":\"VoltageA has no decimal point: '2305'\",\"UnbalanceU2\""},
        {"a mark that reads as a number stays text", "Check", "12.5",
         "\"check\":\"12.5\",\"UnbalanceU2\""},
        {"the CR a KkkFrame's device number carries", "DeviceNumber", "000123\r",
         "\"DeviceNumber\":\"000123\",\"DeviceNumber_text\":\"000123\\r\",\"DeviceDate\""},
        {"a device number of digits stays text", "DeviceNumber", "12345",
         "\"DeviceNumber\":\"12345\",\"DeviceDate\""},
        {"the device's time stays text", "DeviceTime", "12:30:45",
         "\"DeviceTime\":\"12:30:45\",\"VoltageA\""},
        {"the device's date stays text", "DeviceDate", "15.04.19",
         "\"DeviceDate\":\"15.04.19\",\"DeviceTime\""},
        {"the PC time first", "PcTime", "2026-12-16T14:30:05.123+03:00",
         "{\"PcTime\":\"2026-12-16T14:30:05.123+03:00\",\"Kind\":\"tech\","},
    };
    for (const PayloadRow& r : rows) {
        SCOPED_TRACE(r.name);
        const QByteArray payload =
            readingPayload(rowWith(QString::fromUtf8(r.column), QString::fromUtf8(r.text)));
        EXPECT_TRUE(payload.contains(r.json)) << payload.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
        // Every column is there, siblings only right after their column, the derived values
        // after the log's.
        QStringList expected;
        for (const QString& c : readingsColumns()) {
            expected << key(c);
            if (payload.contains("\"" + c.toUtf8() + "_text\"")) expected << c + "_text";
        }
        expected << payloadDerivedColumns();
        EXPECT_EQ(doc.object().keys().size(), expected.size());
    }
}

// A consumer that needs the window's exact text finds it: in the sibling where there is one,
// else as the string, else as the number's own digits.
TEST(MqttPayload, TheWindowsTextComesBackFromTheSiblingOrTheValueItself) {
    const QStringList row = rowWith(QStringLiteral("VoltageB"), QStringLiteral("221.40"));
    const QByteArray payload = readingPayload(row);
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    for (qsizetype i = 0; i < readingsColumns().size(); ++i) {
        const QString c = key(readingsColumns()[i]);
        SCOPED_TRACE(c.toStdString());
        if (o.contains(c + QStringLiteral("_text"))) {
            EXPECT_EQ(o[c + QStringLiteral("_text")].toString(), row[i]);
        } else if (o[c].isString()) {
            EXPECT_EQ(o[c].toString(), row[i]);
        } else if (o[c].isNull()) {
            EXPECT_TRUE(row[i].isEmpty());
        } else {
            EXPECT_TRUE(payload.contains("\"" + c.toUtf8() + "\":" + row[i].toUtf8()));
        }
    }
}

// Whatever the writer takes for a number, the project's own number rule reads to the same value
// as the digits written: no digit is lost or made up. Texts drawn from the characters numbers are
// made of, most of them no number at all.
TEST(MqttPayload, ANumberWrittenIsTheValueTheNumberRuleReadsFromTheText) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal comma must change nothing
    QRandomGenerator random(20261216);
    const QString alphabet = QStringLiteral("0123456789.+-eE ");
    int numbers = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int length = 1 + random.bounded(12);
        for (int k = 0; k < length; ++k) text += alphabet[random.bounded(alphabet.size())];
        const std::optional<QByteArray> written = jsonNumber(text.toLatin1());
        if (!written) continue;
        ++numbers;
        SCOPED_TRACE(text.toStdString() + " -> " + written->toStdString());
        Extended fromText = 0;
        ASSERT_NO_THROW(fromText = ParseFrameNumber(text));
        EXPECT_EQ(ParseFrameNumber(QString::fromLatin1(*written)), fromText);
        EXPECT_FALSE(written->startsWith('+'));
        EXPECT_FALSE(written->contains(' '));
        EXPECT_NE(*written, "-0");
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_GT(numbers, 500);  // the draw must reach the numbers too
}

// A KkkFrame carries no date, frequency, N current or records span: its row repeats the last
// TechFrame's, and a consumer counting them from every payload would count them twice. Its
// payload leaves them out; the row, the log's, keeps them.
TEST(MqttPayload, AKkkFramesPayloadLeavesOutWhatItsRowRepeatsFromTheLastTechFrame) {
    const QStringList kkk = rowWith({}, {}, QStringLiteral("kkk"));
    const QStringList tech = rowWith({}, {});
    const QJsonObject k = QJsonDocument::fromJson(readingPayload(kkk)).object();
    const QJsonObject t = QJsonDocument::fromJson(readingPayload(tech)).object();
    const QStringList repeated{"DeviceDate", "Frequency", "CurrentN", "RecordsSpan"};
    for (const QString& c : readingsColumns()) {
        SCOPED_TRACE(c.toStdString());
        const bool leftOut = repeated.contains(c);
        EXPECT_EQ(repeatedInKkkRows(readingsColumns().indexOf(c)), leftOut);
        EXPECT_EQ(k.contains(key(c)), !leftOut);
        EXPECT_TRUE(t.contains(key(c)));
        EXPECT_FALSE(kkk[readingsColumns().indexOf(c)].isEmpty() && c != "Check")
            << "the log's row keeps every column";
    }
    EXPECT_EQ(t[QStringLiteral("Frequency")].toDouble(), 50.01);
    EXPECT_EQ(k[QStringLiteral("VoltageA")], t[QStringLiteral("VoltageA")]);
}

// The derived values against hand-worked ones. With Va = 230∠0°, Vb = 230∠−120°, Vc = 200∠120°:
// a·Vb and a²·Vc fall on 0°, so U1 = (230 + 230 + 200)/3 = 220; a²·Vb = 230∠120° and
// a·Vc = 200∠240° leave of the balanced 230 set only −30∠240°, so |U2| = 30/3 = 10, and likewise
// |U0| = |−30∠120°|/3 = 10: u2 = u0 = 10/220 = 4.5455 %.
TEST(MqttPayload, TheDerivedValuesAreTheUnbalanceAndTheThreePhasesSums) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> set;
        QStringList derived;  // UnbalanceU2, UnbalanceU0, PowerP, PowerQ, PowerS
    };
    const std::vector<Row> rows{
        {"a balanced set has no unbalance, whatever the sums' last bits",
         {{"VoltageA", "230.0"},
          {"VoltageB", "230.0"},
          {"VoltageC", "230.0"},
          {"AngleUA", "0"},
          {"AngleUB", "-120"},
          {"AngleUC", "120"},
          {"PowerPA", "1.1"},
          {"PowerPB", "2.2"},
          {"PowerPC", "3.3"},
          {"PowerQA", "-0.10"},
          {"PowerQB", "0.05"},
          {"PowerQC", "0.05"},
          {"PowerSA", "100"},
          {"PowerSB", "200.5"},
          {"PowerSC", "300.25"}},
         {"0", "0", "6.6", "0", "600.75"}},
        {"one phase low",
         {{"VoltageA", "230"},
          {"VoltageB", "230"},
          {"VoltageC", "200"},
          {"AngleUA", "0"},
          {"AngleUB", "-120"},
          {"AngleUC", "120"}},
         // The sample's powers: 1.05 + 1.04 + 1.06, 0.34 + 0.35 + 0.37, 1.105 + 1.102 + 1.121.
         {"4.5455", "4.5455", "3.15", "1.06", "3.328"}},
        {"a phase missing", {{"VoltageC", ""}, {"PowerPB", ""}}, {"", "", "", "1.06", "3.328"}},
        {"a value that is no number",
         {{"AngleUA", "NAN"}, {"PowerSA", "x"}},
         {"", "", "3.15", "1.06", ""}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QStringList row = rowWith({}, {});
        for (const auto& [column, text] : r.set)
            row[readingsColumns().indexOf(QString::fromUtf8(column))] = QString::fromUtf8(text);
        EXPECT_EQ(derivedTexts(row), r.derived);
        // The publisher takes them from the reading's numbers, which the decoder read from the
        // same texts.
        Reading reading;
        for (int i = 0; i < kFieldCount; ++i) {
            const qsizetype c = readingsColumns().indexOf(fieldName(static_cast<Field>(i)));
            if (c < 0 || row[c].isEmpty()) continue;
            const std::optional<Extended> v = TryParseFrameNumber(QStringView(row[c]));
            reading.setValue(static_cast<Field>(i), row[c], v ? double(*v) : std::nan(""));
        }
        EXPECT_EQ(derivedTexts(row, reading), r.derived);
        const QJsonObject o = QJsonDocument::fromJson(readingPayload(row)).object();
        for (qsizetype i = 0; i < r.derived.size(); ++i) {
            const QJsonValue v = o[payloadDerivedColumns()[i]];
            if (r.derived[i].isEmpty())
                EXPECT_TRUE(v.isNull());
            else
                EXPECT_EQ(v.toDouble(), r.derived[i].toDouble());
        }
    }
}

TEST(MqttPayload, EnergyTotalsFollowTheDerivedValuesAsNumbers) {
    const QStringList energy{QStringLiteral("1.000125"), QStringLiteral("0"),
                             QStringLiteral("12.5"), QStringLiteral("")};
    const QByteArray payload = readingPayload(rowWith({}, {}), energy);
    EXPECT_TRUE(
        payload.endsWith(",\"PowerS\":3.328,\"EnergyImport\":1.000125,\"EnergyExport\":0,"
                         "\"ReactiveEnergyImport\":12.5,\"ReactiveEnergyExport\":null}"))
        << payload.toStdString();
}

TEST(MqttPayload, OwnNumbersAreWrittenWithoutTheLocaleOrAMinusZero) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(jsonDecimals(1.5, 6), "1.5");
    EXPECT_EQ(jsonDecimals(1234567.0000004, 6), "1234567");
    EXPECT_EQ(jsonDecimals(-0.0000004, 6), "0");
    EXPECT_EQ(jsonDecimals(0.1 + 0.2, 6), "0.3");
    EXPECT_EQ(jsonDecimals(2.0000005, 6), "2.000001");
    EXPECT_EQ(jsonDecimals(0.000123, 6), "0.000123");
    EXPECT_EQ(jsonDecimals(-12.5, 1), "-12.5");
    EXPECT_EQ(jsonDecimals(100, 2), "100");
    EXPECT_EQ(jsonDecimals(123456.0004, 3), "123456");
    EXPECT_EQ(jsonDecimals(1e16 + 2, 3), "10000000000000002");  // beyond the whole units' path
    EXPECT_EQ(jsonDecimals(std::nan(""), 6), "");
    EXPECT_EQ(jsonSignificant(-0.0, 6), "0");
    EXPECT_EQ(jsonSignificant(1.0 / 3, 6), "0.333333");
    EXPECT_EQ(jsonSignificant(INFINITY, 6), "");
    std::setlocale(LC_ALL, "C");
}

TEST(MqttPayload, AFailureCarriesTimeKindAndTheDecodersMessage) {
    const QDateTime t(QDate(2026, 12, 16), QTime(14, 30, 5, 7), Qt::OffsetFromUTC, 0);
    EXPECT_EQ(failurePayload(t, FrameKind::Tech, QStringLiteral("'2x0' is not a valid \"value\"")),
              QByteArray("{\"PcTime\":\"2026-12-16T14:30:05.007+00:00\",\"Kind\":\"tech\","
                         "\"Message\":\"'2x0' is not a valid \\\"value\\\"\"}"));
}

TEST(MqttPayload, TheTopicLevelIsTheDeviceNumberAsAFileNameTakesIt) {
    EXPECT_EQ(deviceTopicLevel(QStringLiteral("000123\r")), QStringLiteral("000123"));
    EXPECT_EQ(deviceTopicLevel(QStringLiteral("12/3+4#5")), QStringLiteral("12345"));
    EXPECT_EQ(deviceTopicLevel(QStringLiteral("\x01№\t")), QStringLiteral("unknown"));
    EXPECT_EQ(deviceTopicLevel(QString()), QStringLiteral("unknown"));
}

TEST(MqttPayload, PackedTextsComeBackWhateverTheyHold) {
    QStringList row = rowWith({}, {});
    row[5] = QString(300, u'я');  // a length past one byte's count
    row[6] = QString(QChar(0));
    EXPECT_EQ(readingPayloadFromPacked(packTexts(row, derivedTexts(row))), readingPayload(row));
    const QJsonObject o = QJsonDocument::fromJson(readingPayload(row)).object();
    EXPECT_EQ(o[QStringLiteral("VoltageA")].toString(), row[5]);
    EXPECT_EQ(o[QStringLiteral("VoltageB")].toString(), row[6]);
    EXPECT_EQ(o[QStringLiteral("VoltageC")].toDouble(), 219.8);
}

// The publisher builds every payload in one buffer that only grows: each payload is exactly its
// own, whatever the one before left behind it, also when every byte needs escaping.
TEST(MqttPayload, OneBufferServesPayloadAfterPayload) {
    QStringList escaped = rowWith({}, {});
    escaped[2] = QString(200, QChar(1)) + u'\r';  // DeviceNumber: its value and its _text sibling
    escaped[5] = QString(300, QChar(31));         // a value column that is no number
    escaped[6] = QString(100, u'"') + QString(100, u'\\');
    QStringList empty = rowWith({}, {});
    for (qsizetype c = 0; c < empty.size(); ++c) empty[c].clear();
    const QStringList energy{QStringLiteral("1.5"), QStringLiteral("0"), QStringLiteral("0.25"),
                             QStringLiteral("0")};
    const std::vector<QStringList> rows{escaped,
                                        rowWith({}, {}),
                                        empty,
                                        rowWith(QStringLiteral("VoltageA"), QStringLiteral("я")),
                                        rowWith({}, {}, QStringLiteral("kkk")),
                                        escaped};
    std::string buffer;
    for (const QStringList& row : rows) {
        const QByteArray packed = packTexts(row, derivedTexts(row) + energy);
        const qsizetype size = readingPayloadFromPacked(packed, buffer);
        const QByteArray built(buffer.data(), size);
        EXPECT_EQ(built, readingPayload(row, energy));
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(built, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << built.left(200).constData();
        if (row[2].endsWith(u'\r')) {
            EXPECT_EQ(o[QStringLiteral("DeviceNumber")].toString(), row[2].chopped(1));
            EXPECT_EQ(o[QStringLiteral("DeviceNumber_text")].toString(), row[2]);
        }
        if (!row[5].isEmpty() && !jsonNumber(row[5].toUtf8())) {
            EXPECT_EQ(o[QStringLiteral("VoltageA")].toString(), row[5]);
        }
    }
    const QByteArray failure = packTexts({QStringLiteral("2026-12-16T14:30:05.123+03:00"),
                                          QStringLiteral("kkk"), QString(500, QChar(2))});
    const qsizetype size = failurePayloadFromPacked(failure, buffer);
    EXPECT_EQ(QByteArray(buffer.data(), size), failurePayloadFromPacked(failure));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray(buffer.data(), size))
                  .object()[QStringLiteral("Message")]
                  .toString(),
              QString(500, QChar(2)));
}

}  // namespace
}  // namespace orvek
