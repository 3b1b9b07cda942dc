#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "core/DisplayFields.h"

// The instrument's worked frames, the one copy every test and benchmark takes them from, with the
// fields each decodes to.
namespace orvek::testing {

// Lines joined with CR LF after each, as the instrument ends them.
inline QString crlfLines(const QStringList& lines) {
    QString out;
    for (const QString& l : lines) out += l + QStringLiteral("\r\n");
    return out;
}

// Cuts a text into chunks of at most n characters.
inline QStringList cut(const QString& text, int n) {
    QStringList out;
    for (qsizetype i = 0; i < text.size(); i += n) out << text.mid(i, n);
    return out;
}

// The measurement report: lines 1 to 16, each ended by CR LF. Index 0 is line 1.
inline QStringList kkkExampleLines() {
    return {QStringLiteral("12:30:45"),
            QStringLiteral("kkk"),
            QStringLiteral("000123"),
            QStringLiteral("U I P Q"),
            QStringLiteral("S A B C"),
            QStringLiteral("line 6"),
            QStringLiteral("line 7"),
            QStringLiteral("220.1,221.4,219.8"),
            QStringLiteral("5.02,4.98,5.10"),
            QStringLiteral("1.105,1.102,1.121"),
            QStringLiteral("1.05,1.04,1.06"),
            QStringLiteral("0.34,0.35,0.37"),
            QStringLiteral("0.00,-120.15,119.85"),
            QStringLiteral("-24.5,95.3,190.25"),
            QStringLiteral("wiring scheme 4"),
            QStringLiteral("kkkend")};
}
inline QString kkkExample() {
    return crlfLines(kkkExampleLines());
}

// What the worked measurement report writes, field by field.
inline QMap<Field, QString> kkkExampleFields() {
    return {
        {Field::DeviceTime, "12:30:45"}, {Field::DeviceNumber, "000123\r"},
        {Field::VoltageA, "220.1"},      {Field::VoltageB, "221.4"},
        {Field::VoltageC, "219.8"},      {Field::CurrentA, "5.02"},
        {Field::CurrentB, "4.98"},       {Field::CurrentC, "5.10"},
        {Field::PowerSA, "1.105"},       {Field::PowerSB, "1.102"},
        {Field::PowerSC, "1.121"},       {Field::PowerPA, "1.05"},
        {Field::PowerPB, "1.04"},        {Field::PowerPC, "1.06"},
        {Field::PowerQA, "0.34"},        {Field::PowerQB, "0.35"},
        {Field::PowerQC, "0.37"},        {Field::AngleUA, "0"},
        {Field::AngleUB, "-120.15"},     {Field::AngleUC, "119.85"},
        {Field::AngleIA, "-24.5"},       {Field::AngleIB, "95.3"},
        {Field::AngleIC, "-169.75"},     {Field::AngleUIA, "24.5"},
        {Field::AngleUIB, "144.55"},     {Field::AngleUIC, "-70.4"},
        {Field::CosA, "0.910"},          {Field::CosB, "-0.813"},
        {Field::CosC, "0.336"},
    };
}

// The window after the worked KkkFrame, as a reading: its fields, and those only a TechFrame
// writes (date, frequency, N current, records span) as one before it left them.
inline DisplayFields kkkReadingFields() {
    DisplayFields fields;
    for (auto [f, t] : kkkExampleFields().asKeyValueRange()) fields.set(f, t);
    fields.set(Field::DeviceDate, QStringLiteral("15.04.19"));
    fields.set(Field::Frequency, QStringLiteral("50.01"));
    fields.set(Field::CurrentN, QStringLiteral("0.5"));
    fields.set(Field::RecordsSpan, QStringLiteral("69 дн.10 ч.40 м."));
    return fields;
}

// The technical report: lines 1 to 18. Index 0 is line 1. The first two lines end in a bare LF,
// the last in none, the rest in CR LF.
inline QStringList techExampleLines() {
    return {QStringLiteral("###"),
            QStringLiteral("12345"),
            QStringLiteral("15.04.19 10:20:30"),
            QStringLiteral("220.1,221.2,219.8,50.01 0.5 1.5 100000,REC"),
            QStringLiteral("+"),
            QStringLiteral("ABC"),
            QStringLiteral("DEF"),
            QStringLiteral("5.01,5.02,4.99,0.12 N"),
            QStringLiteral("*"),
            QStringLiteral("1100.5,1110.2,1095.3"),
            QStringLiteral("1050.1,1060.7,1040.2"),
            QStringLiteral("330.1,340.2,320.3"),
            QStringLiteral("y"),
            QStringLiteral("0.0,-120.0,120.0"),
            QStringLiteral("-25.8,-145.5,95.3"),
            QStringLiteral("t 4"),
            QStringLiteral("25.8,25.5,24.7"),
            QStringLiteral("techend")};
}
inline QString techText(const QStringList& lines) {
    QString out = lines[0] + "\n" + lines[1] + "\n";
    for (int i = 2; i < lines.size() - 1; ++i) out += lines[i] + "\r\n";
    return out + lines.last();
}
inline QString techExample() {
    return techText(techExampleLines());
}

inline QMap<Field, QString> techExampleFields() {
    return {
        {Field::DeviceNumber, "12345"},  {Field::DeviceDate, "15.04.19"},
        {Field::DeviceTime, "10:20:30"}, {Field::VoltageA, "220.1"},
        {Field::VoltageB, "221.2"},      {Field::VoltageC, "219.8"},
        {Field::Frequency, "50.01"},     {Field::RecordsSpan, "69 дн.10 ч.40 м."},
        {Field::CurrentA, "5.01"},       {Field::CurrentB, "5.02"},
        {Field::CurrentC, "4.99"},       {Field::CurrentN, "0.12"},
        {Field::PowerSA, "1100.5"},      {Field::PowerSB, "1110.2"},
        {Field::PowerSC, "1095.3"},      {Field::PowerPA, "1050.1"},
        {Field::PowerPB, "1060.7"},      {Field::PowerPC, "1040.2"},
        {Field::PowerQA, "330.1"},       {Field::PowerQB, "340.2"},
        {Field::PowerQC, "320.3"},       {Field::AngleUA, "0.0"},
        {Field::AngleUB, "-120.0"},      {Field::AngleUC, "120.0"},
        {Field::AngleIA, "-25.8"},       {Field::AngleIB, "-145.5"},
        {Field::AngleIC, "95.3"},        {Field::AngleUIA, "25.8"},
        {Field::AngleUIB, "25.5"},       {Field::AngleUIC, "24.7"},
        {Field::CosA, "0.900"},          {Field::CosB, "0.902"},
        {Field::CosC, "0.908"},
    };
}

// The order in which each decoder writes its fields; a decode that ends part-way has written a
// leading part of it.
inline QList<Field> kkkWriteOrder() {
    return {
        Field::DeviceTime, Field::DeviceNumber, Field::VoltageA, Field::VoltageB, Field::VoltageC,
        Field::CurrentA,   Field::CurrentB,     Field::CurrentC, Field::PowerSA,  Field::PowerSB,
        Field::PowerSC,    Field::PowerPA,      Field::PowerPB,  Field::PowerPC,  Field::PowerQA,
        Field::PowerQB,    Field::PowerQC,      Field::AngleUA,  Field::AngleUB,  Field::AngleUC,
        Field::AngleIA,    Field::AngleIB,      Field::AngleIC,  Field::AngleUIA, Field::AngleUIB,
        Field::AngleUIC,   Field::CosA,         Field::CosB,     Field::CosC};
}
inline QList<Field> techWriteOrder() {
    return {Field::DeviceNumber, Field::DeviceDate, Field::DeviceTime, Field::VoltageA,
            Field::VoltageB,     Field::VoltageC,   Field::Frequency,  Field::RecordsSpan,
            Field::CurrentA,     Field::CurrentB,   Field::CurrentC,   Field::CurrentN,
            Field::PowerSA,      Field::PowerSB,    Field::PowerSC,    Field::PowerPA,
            Field::PowerPB,      Field::PowerPC,    Field::PowerQA,    Field::PowerQB,
            Field::PowerQC,      Field::AngleUA,    Field::AngleUB,    Field::AngleUC,
            Field::AngleIA,      Field::AngleIB,    Field::AngleIC,    Field::AngleUIA,
            Field::AngleUIB,     Field::AngleUIC,   Field::CosA,       Field::CosB,
            Field::CosC};
}
// The first n fields of `order` with the texts that `all` gives them.
inline QMap<Field, QString> leading(const QList<Field>& order, const QMap<Field, QString>& all,
                                    int n) {
    QMap<Field, QString> out;
    for (int i = 0; i < n; ++i) out[order[i]] = all[order[i]];
    return out;
}

}  // namespace orvek::testing

namespace orvek::samples {

// The worked frames as they reach the receive path, each ending right at its end marker.
inline QString kkkFrame() {
    return testing::kkkExample().chopped(2);
}
inline QString techFrame() {
    return testing::techExample();
}

inline QString statusLine() {
    return QStringLiteral("12:30:45 ok\r\n");
}

}  // namespace orvek::samples
