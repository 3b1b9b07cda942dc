#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "core/DisplayFields.h"
#include "tests/support/QtPrinters.h"

namespace orvek::testing {

// A strict RFC 4180 reader, written apart from the writer, so a test proves that a standard reader
// sees the columns we mean: records end in CRLF; a quoted field doubles its quotes; a quote in an
// unquoted field, text after a closing quote, a bare CR or LF outside quotes, a byte order mark
// or a last record without its CRLF are errors.
struct CsvParse {
    std::vector<QStringList> records;
    QString error;  // empty when the whole text is well formed
};

inline CsvParse readCsv(const QByteArray& bytes) {
    CsvParse out;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.error = QStringLiteral("byte order mark");
        return out;
    }
    const QString text = QString::fromUtf8(bytes);
    QStringList record;
    QString field;
    qsizetype i = 0;
    const auto fail = [&](const char* why) {
        out.error = QString::fromLatin1(why) + QStringLiteral(" at ") + QString::number(i);
        return out;
    };
    while (i < text.size()) {
        if (text[i] == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= text.size()) return fail("unterminated quote");
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
        } else {
            while (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r') &&
                   text[i] != QLatin1Char('\n')) {
                if (text[i] == QLatin1Char('"')) return fail("quote in an unquoted field");
                field += text[i++];
            }
        }
        if (i >= text.size()) return fail("record without CRLF");
        if (text[i] == QLatin1Char(',')) {
            record << field;
            field.clear();
            ++i;
        } else if (text[i] == QLatin1Char('\r') && i + 1 < text.size() &&
                   text[i + 1] == QLatin1Char('\n')) {
            record << field;
            field.clear();
            out.records.push_back(record);
            record.clear();
            i += 2;
        } else {
            return fail("text after a field");
        }
    }
    return out;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fixed instant with a UTC offset, so names and times do not depend on the machine's zone.
inline QDateTime at(int h, int m, int s, int ms = 0, int offsetSeconds = 3 * 3600) {
    return QDateTime(QDate(2026, 12, 16), QTime(h, m, s, ms), Qt::OffsetFromUTC, offsetSeconds);
}

// The fields after a TechFrame: every value field holds a distinct, plausible text.
inline DisplayFields techFields() {
    DisplayFields f;
    f.set(Field::DeviceNumber, QStringLiteral("000123"));
    f.set(Field::DeviceDate, QStringLiteral("16.12.26"));
    f.set(Field::DeviceTime, QStringLiteral("14:30:04"));
    f.set(Field::VoltageA, QStringLiteral("220.1"));
    f.set(Field::VoltageB, QStringLiteral("221.2"));
    f.set(Field::VoltageC, QStringLiteral("219.3"));
    f.set(Field::Frequency, QStringLiteral("50.01"));
    f.set(Field::CurrentA, QStringLiteral("5.01"));
    f.set(Field::CurrentB, QStringLiteral("5.02"));
    f.set(Field::CurrentC, QStringLiteral("5.03"));
    f.set(Field::CurrentN, QStringLiteral("0.04"));
    f.set(Field::PowerPA, QStringLiteral("1100.5"));
    f.set(Field::PowerPB, QStringLiteral("1101.5"));
    f.set(Field::PowerPC, QStringLiteral("1102.5"));
    f.set(Field::CosA, QStringLiteral("0.985"));
    f.set(Field::RecordsSpan, QStringLiteral("12 дн. 3 ч. 4 м."));
    return f;
}

}  // namespace orvek::testing
