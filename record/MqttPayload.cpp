#include "record/MqttPayload.h"

#include <array>
#include <string>

#include "core/DisplayFields.h"
#include "record/ReadingsRow.h"

namespace orvek {
namespace {

// The columns that name the reading rather than measure: always strings.
constexpr int kTextColumns = 5;  // PcTime, Kind, DeviceNumber, DeviceDate, DeviceTime
constexpr int kMaxColumns = 64;
// Beyond this a consumer's double would overflow or lose the value altogether.
constexpr long kMaxDecimalExponent = 300;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void appendJsonString(std::string& out, QByteArrayView text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void append(std::string& out, QByteArrayView text) {
    out.append(text.data(), static_cast<std::size_t>(text.size()));
}

void appendName(std::string& out, QByteArrayView name, QByteArrayView suffix = {}) {
    out += '"';
    append(out, name);
    append(out, suffix);
    out += "\":";
}

// Reads `packed` into at most kMaxColumns views; returns how many.
int unpack(const QByteArray& packed, std::array<QByteArrayView, kMaxColumns>& texts) {
    int n = 0;
    qsizetype i = 0;
    while (i < packed.size() && n < kMaxColumns) {
        qsizetype length = 0;
        int shift = 0;
        while (i < packed.size()) {
            const auto b = static_cast<unsigned char>(packed[i++]);
            length |= static_cast<qsizetype>(b & 0x7f) << shift;
            shift += 7;
            if ((b & 0x80) == 0) break;
        }
        length = std::min(length, packed.size() - i);
        texts[n++] = QByteArrayView(packed.constData() + i, length);
        i += length;
    }
    return n;
}

const std::array<QByteArray, kMaxColumns>& columnNames() {
    static const std::array<QByteArray, kMaxColumns> names = [] {
        std::array<QByteArray, kMaxColumns> out;
        const QStringList& columns = readingsColumns();
        for (qsizetype i = 0; i < columns.size() && i < kMaxColumns; ++i)
            out[i] = columns[i].toUtf8();
        return out;
    }();
    return names;
}

}  // namespace

QString deviceTopicLevel(const QString& deviceNumber) {
    return deviceNumberForName(deviceNumber);
}

namespace {

// Appends the JSON number for `text` to `out`; false, with `out` as it was, when the text is no
// plain decimal number (see jsonNumber).
bool appendJsonNumber(std::string& out, QByteArrayView text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const qsizetype wholeFrom = i;
    while (i < n && isDigit(text[i])) ++i;
    QByteArrayView whole = text.sliced(wholeFrom, i - wholeFrom);
    QByteArrayView fraction;
    if (i < n && text[i] == '.') {
        const qsizetype from = ++i;
        while (i < n && isDigit(text[i])) ++i;
        fraction = text.sliced(from, i - from);
    }
    if (whole.isEmpty() && fraction.isEmpty()) return false;
    char exponentLetter = 0;
    bool negativeExponent = false;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        exponentLetter = text[i++];
        if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        const qsizetype from = i;
        for (; i < n && isDigit(text[i]); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L);
        }
        if (i == from) return false;
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && text[i] == ' ') ++i;
    if (i != n) return false;

    while (!whole.isEmpty() && whole.front() == '0') whole = whole.sliced(1);
    while (!fraction.isEmpty() && fraction.back() == '0') fraction.chop(1);
    if (whole.isEmpty() && fraction.isEmpty()) {
        out += '0';
        return true;
    }

    // The place of the first significant digit: the value is 0.d1d2… times ten to it.
    long place = exponent;
    if (!whole.isEmpty()) {
        place += static_cast<long>(whole.size());
    } else {
        qsizetype zeros = 0;
        while (fraction[zeros] == '0') ++zeros;
        place -= static_cast<long>(zeros);
    }
    if (place > kMaxDecimalExponent || place < -kMaxDecimalExponent) return false;

    if (negative) out += '-';
    if (whole.isEmpty()) {
        out += '0';
    } else {
        append(out, whole);
    }
    if (!fraction.isEmpty()) {
        out += '.';
        append(out, fraction);
    }
    if (exponentLetter != 0) {
        out += exponentLetter;
        const QByteArray digits = decimalText(exponent).toLatin1();
        append(out, digits);
    }
    return true;
}

}  // namespace

std::optional<QByteArray> jsonNumber(QByteArrayView text) {
    std::string out;
    if (!appendJsonNumber(out, text)) return std::nullopt;
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray packTexts(const QStringList& texts) {
    std::string out;
    out.reserve(static_cast<std::size_t>(texts.size()) * 8 + 32);
    for (const QString& t : texts) {
        // Nearly every field is ASCII, which needs no conversion and no buffer of its own.
        bool ascii = true;
        for (QChar c : t) ascii = ascii && c.unicode() < 0x80;
        QByteArray converted;
        if (!ascii) converted = t.toUtf8();
        auto length = static_cast<quint64>(ascii ? t.size() : converted.size());
        do {
            const auto b = static_cast<char>(length & 0x7f);
            length >>= 7;
            out += length != 0 ? static_cast<char>(b | 0x80) : b;
        } while (length != 0);
        if (ascii) {
            for (QChar c : t) out += static_cast<char>(c.unicode());
        } else {
            append(out, converted);
        }
    }
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray readingPayloadFromPacked(const QByteArray& packed) {
    std::array<QByteArrayView, kMaxColumns> texts;
    const int count = unpack(packed, texts);
    const auto& names = columnNames();
    std::string out;
    out.reserve(1200);
    out += '{';
    for (int c = 0; c < count; ++c) {
        if (c > 0) out += ',';
        const QByteArrayView name = names[c];
        const QByteArrayView text = texts[c];
        appendName(out, name);
        if (text.isEmpty()) {
            out += "null";
            continue;
        }
        if (c < kTextColumns) {
            QByteArrayView value = text;
            if (c == kDeviceNumberColumn && value.endsWith('\r')) value.chop(1);
            if (value.isEmpty()) {
                out += "null";
            } else {
                appendJsonString(out, value);
            }
            if (value.size() != text.size()) {
                out += ',';
                appendName(out, name, "_text");
                appendJsonString(out, text);
            }
            continue;
        }
        const std::size_t start = out.size();
        if (appendJsonNumber(out, text)) {
            if (QByteArrayView(out.data() + start, static_cast<qsizetype>(out.size() - start)) !=
                text) {
                out += ',';
                appendName(out, name, "_text");
                appendJsonString(out, text);
            }
        } else {
            appendJsonString(out, text);
        }
    }
    out += '}';
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray readingPayload(const QStringList& row) {
    return readingPayloadFromPacked(packTexts(row));
}

QByteArray failurePayloadFromPacked(const QByteArray& packed) {
    std::array<QByteArrayView, kMaxColumns> texts;
    const int count = unpack(packed, texts);
    static const std::array<QByteArrayView, 3> names{"PcTime", "Kind", "Message"};
    std::string out;
    out.reserve(static_cast<std::size_t>(packed.size()) + 48);
    out += '{';
    for (int c = 0; c < count && c < 3; ++c) {
        if (c > 0) out += ',';
        appendName(out, names[c]);
        appendJsonString(out, texts[c]);
    }
    out += '}';
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray failurePayload(const QDateTime& pcTime, FrameKind kind, const QString& message) {
    return failurePayloadFromPacked(packTexts({isoPcTime(pcTime), frameKindText(kind), message}));
}

}  // namespace orvek
