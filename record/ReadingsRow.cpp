/*
 * Turns readings and snapshots into the rows of the CSV log, and supplies the text forms that the
 * rows and file names need. The column arrays drive both the header and the two readingsRow()
 * overloads, so names and values stay aligned; a row is a list of plain texts until csvRecord()
 * quotes and encodes it. Times are computed by hand from the epoch milliseconds. The functions
 * share no state that changes, and none depends on an earlier call.
 */
#include "record/ReadingsRow.h"

#include <array>
#include <cstdlib>

namespace orvek {
namespace {

// The value fields after the three device columns, in the log's column order.
constexpr std::array<Field, 30> kValueColumns{
    Field::VoltageA, Field::VoltageB, Field::VoltageC, Field::Frequency, Field::CurrentA,
    Field::CurrentB, Field::CurrentC, Field::CurrentN, Field::PowerSA,   Field::PowerSB,
    Field::PowerSC,  Field::PowerPA,  Field::PowerPB,  Field::PowerPC,   Field::PowerQA,
    Field::PowerQB,  Field::PowerQC,  Field::AngleUA,  Field::AngleUB,   Field::AngleUC,
    Field::AngleIA,  Field::AngleIB,  Field::AngleIC,  Field::AngleUIA,  Field::AngleUIB,
    Field::AngleUIC, Field::CosA,     Field::CosB,     Field::CosC,      Field::RecordsSpan,
};
// A field added here or to kValueColumns moves the columns after it, so the fixed positions in the
// header, such as kCheckColumn, must follow: 2 + 3 + 30 fields put Check at 35.
constexpr std::array<Field, 3> kDeviceColumns{Field::DeviceNumber, Field::DeviceDate,
                                              Field::DeviceTime};

constexpr int kDeviceNumberNameLength = 32;

// Zero-padded decimal digits; no locale.
QString padded(qint64 value, int width) {
    QString digits = decimalText(value < 0 ? -value : value);
    if (digits.size() < width) digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QStringList makeColumns() {
    QStringList columns{QStringLiteral("PcTime"), QStringLiteral("Kind")};
    for (Field f : kDeviceColumns) columns << fieldName(f);
    for (Field f : kValueColumns) columns << fieldName(f);
    columns << QStringLiteral("Check");
    return columns;
}

}  // namespace

QString frameKindText(FrameKind kind) {
    return kind == FrameKind::Kkk ? QStringLiteral("kkk") : QStringLiteral("tech");
}

QString csvField(const QString& text) {
    bool quote = false;
    for (QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            quote = true;
            break;
        }
    }
    // Most texts leave here unchanged; the copy below is made only when quotes are needed. For
    // example, a "b" becomes "a ""b""" with its outer quotes.
    if (!quote) return text;
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QByteArray csvRecord(const QStringList& fields) {
    // Written straight into the bytes: nearly every field is plain ASCII that needs no quotes,
    // and takes no text of its own on the way.
    QByteArray out;
    // Two bytes for CRLF and one per field for its comma, one more than needed. Quotes and
    // multi-byte characters are not counted; they only make the buffer grow.
    qsizetype size = 2 + fields.size();
    for (const QString& f : fields) size += f.size();
    out.reserve(size);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        const QString& text = fields[i];
        bool plain = true;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            // Anything beyond ASCII takes the slow path, because the narrowing cast below gives
            // correct UTF-8 only under 0x80.
            if (u >= 0x80 || u == u',' || u == u'"' || u == u'\r' || u == u'\n') {
                plain = false;
                break;
            }
        }
        if (plain) {
            const qsizetype at = out.size();
            out.resize(at + text.size());
            // Fetched after the resize, which may move the buffer.
            char* p = out.data() + at;
            for (QChar c : text) *p++ = static_cast<char>(c.unicode());
        } else {
            out += csvField(text).toUtf8();
        }
    }
    out += "\r\n";
    return out;
}

const QStringList& readingsColumns() {
    static const QStringList columns = makeColumns();
    return columns;
}

QStringList readingsRow(const QDateTime& pcTime, const QString& kind, const DisplayFields& fields) {
    QStringList row{isoPcTime(pcTime), kind};
    row.reserve(readingsColumns().size());
    for (Field f : kDeviceColumns)
        row << (f == Field::DeviceNumber ? deviceNumberText(fields.get(f)) : fields.get(f));
    for (Field f : kValueColumns) row << fields.get(f);
    row << QString();
    return row;
}

QStringList readingsRow(const Reading& reading, const Reading* lastTech) {
    QStringList row{isoPcTime(reading.pcTime), frameKindText(reading.kind)};
    row.reserve(readingsColumns().size());
    // What the frame does not carry, the window still shows from the last TechFrame.
    const auto text = [&](Field f) -> QString {
        // A field the frame carries wins even when its text is empty; lastTech fills in only for
        // fields the frame lacks.
        if (reading.has(f)) return reading.text(f);
        return lastTech ? lastTech->text(f) : QString();
    };
    for (Field f : kDeviceColumns)
        row << (f == Field::DeviceNumber ? deviceNumberText(text(f)) : text(f));
    for (Field f : kValueColumns) row << text(f);
    row << reading.check;
    return row;
}

QString deviceNumberText(const QString& shown) {
    qsizetype end = shown.size();
    // Only the end is trimmed: a CR or LF inside the number stays, and csvField() then quotes it.
    // A text of nothing else becomes empty.
    while (end > 0 && (shown[end - 1] == QLatin1Char('\r') || shown[end - 1] == QLatin1Char('\n')))
        --end;
    return shown.left(end);
}

namespace {

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian), as the well-known
// days-from-civil inverse reckons it: no table, no time zone, exact for any day.
void civilFromDays(qint64 days, qint64& y, int& m, int& d) {
    // Counts from 0000-03-01 instead. With years starting in March, the leap day falls at the end
    // of a year and shifts no month.
    days += 719468;
    // Division truncates toward zero, so negative days are first lowered to get the floor: day -1
    // belongs to era -1, not 0.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;                                    // [0, 146096]
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const qint64 mp = (5 * doy + 2) / 153;                                     // [0, 11]
    // For 1970-01-01, days is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives
    // day 1, month 1 and year 369 + 1600 + 1. January and February belong to the March year
    // before, hence the added 1.
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

QString isoPcTime(const QDateTime& t) {
    // One look at the zone: a local QDateTime works its local time out again for each of
    // date(), time() and offsetFromUtc(), and a reading's time is written once a frame.
    const int offset = t.offsetFromUtc();  // seconds east of UTC
    const qint64 local = t.toMSecsSinceEpoch() + qint64(offset) * 1000;
    const qint64 dayMs = 86'400'000;
    // Rounded down, so that ms stays within 0 to 86399999 before 1970 too: local -1 gives day -1
    // and 23:59:59.999.
    const qint64 days = local >= 0 ? local / dayMs : -((-local + dayMs - 1) / dayMs);
    const qint64 ms = local - days * dayMs;
    qint64 year = 0;
    int month = 0, day = 0;
    civilFromDays(days, year, month, day);
    const int minutes = std::abs(offset) / 60;
    // The fixed template has room for four year digits and no sign, so other years are put
    // together piece by piece.
    if (year < 0 || year > 9999)
        return padded(year, 4) + QLatin1Char('-') + padded(month, 2) + QLatin1Char('-') +
               padded(day, 2) + QLatin1Char('T') + padded(ms / 3'600'000, 2) + QLatin1Char(':') +
               padded(ms / 60'000 % 60, 2) + QLatin1Char(':') + padded(ms / 1000 % 60, 2) +
               QLatin1Char('.') + padded(ms % 1000, 3) + QLatin1Char(offset < 0 ? '-' : '+') +
               padded(minutes / 60, 2) + QLatin1Char(':') + padded(minutes % 60, 2);
    // "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm", written into place.
    char text[] = "0000-00-00T00:00:00.000+00:00";
    const auto put = [&text](int at, qint64 value, int width) {
        // Fills from the last digit backwards and drops digits beyond the width, so each value
        // must be non-negative and fit its place.
        for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, ms / 3'600'000, 2);
    put(14, ms / 60'000 % 60, 2);
    put(17, ms / 1000 % 60, 2);
    put(20, ms % 1000, 3);
    // The sign stands apart from the digits, which come from the absolute offset: -12600 seconds
    // is 210 minutes, written "-03:30".
    text[23] = offset < 0 ? '-' : '+';
    put(24, minutes / 60, 2);
    put(27, minutes % 60, 2);
    return QString::fromLatin1(text, sizeof(text) - 1);
}

QString fileTimeStamp(const QDateTime& t) {
    // Date and time are read in the zone t carries, with no offset in the result, so two moments
    // can share a stamp; createNumberedFiles() keeps their files apart.
    const QDate d = t.date();
    const QTime c = t.time();
    return padded(d.year(), 4) + padded(d.month(), 2) + padded(d.day(), 2) + QLatin1Char('-') +
           padded(c.hour(), 2) + padded(c.minute(), 2) + padded(c.second(), 2);
}

QString deviceNumberForName(const QString& deviceNumber) {
    QString name;
    for (QChar c : deviceNumber) {
        const ushort u = c.unicode();
        const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                          (u >= 'a' && u <= 'z') || u == '_' || u == '-';
        // Other characters are dropped, not replaced, so "12/34" and "1234" give the same name.
        // The limit counts kept characters only.
        if (keep && name.size() < kDeviceNumberNameLength) name += c;
    }
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

}  // namespace orvek
