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
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += QLatin1Char(',');
        line += csvField(fields[i]);
    }
    line += QLatin1String("\r\n");
    return line.toUtf8();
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
    while (end > 0 && (shown[end - 1] == QLatin1Char('\r') || shown[end - 1] == QLatin1Char('\n')))
        --end;
    return shown.left(end);
}

QString isoPcTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    const int offset = t.offsetFromUtc();  // seconds east of UTC
    const int minutes = std::abs(offset) / 60;
    return padded(d.year(), 4) + QLatin1Char('-') + padded(d.month(), 2) + QLatin1Char('-') +
           padded(d.day(), 2) + QLatin1Char('T') + padded(c.hour(), 2) + QLatin1Char(':') +
           padded(c.minute(), 2) + QLatin1Char(':') + padded(c.second(), 2) + QLatin1Char('.') +
           padded(c.msec(), 3) + QLatin1Char(offset < 0 ? '-' : '+') + padded(minutes / 60, 2) +
           QLatin1Char(':') + padded(minutes % 60, 2);
}

QString fileTimeStamp(const QDateTime& t) {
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
        if (keep && name.size() < kDeviceNumberNameLength) name += c;
    }
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

}  // namespace orvek
