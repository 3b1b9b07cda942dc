#include "record/MqttPayload.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/Derived.h"
#include "core/DisplayFields.h"
#include "core/ValueRules.h"
#include "record/ReadingsRow.h"

namespace orvek {
namespace {

// The columns that name the reading rather than measure: always strings.
constexpr int kTextColumns = 5;  // PcTime, Kind, DeviceNumber, DeviceDate, DeviceTime
// unpack stops here, so the texts of a longer row past the 64th never reach a payload. packTexts
// still packs them; for it this is only the number held without a heap allocation.
constexpr int kMaxColumns = 64;
// Beyond this a consumer's double would overflow or lose the value altogether.
constexpr long kMaxDecimalExponent = 300;

// Compares the char itself, so a byte of a UTF-8 sequence, negative where char is signed, is
// simply no digit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Writes into a buffer sized beforehand for the worst case, so that no byte is checked against
// its capacity.
struct Writer {
    // The next byte to write. The length written so far is p minus the start, which the callers
    // keep themselves.
    char* p;
    Writer& operator+=(char c) {
        *p++ = c;
        return *this;
    }
    Writer& operator+=(QByteArrayView text) {
        // A default-made view has a null pointer, which memcpy must not be given even for zero
        // bytes; appendName's empty suffix is such a view.
        if (!text.isEmpty()) std::memcpy(p, text.data(), static_cast<std::size_t>(text.size()));
        p += text.size();
        return *this;
    }
};

// Adds the text in quotes. Bytes from 0x80 up pass unchanged, so UTF-8 stays UTF-8. One byte
// becomes at most six, the factor the buffer bounds are built on.
void appendJsonString(Writer& out, QByteArrayView text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Most texts need no escape at all: copied whole up to the first that does.
    qsizetype plain = 0;
    while (plain < text.size()) {
        // As a signed char, a UTF-8 byte would be negative and count as a control character below
        // 0x20.
        const auto u = static_cast<unsigned char>(text[plain]);
        if (u < 0x20 || u == '"' || u == '\\') break;
        ++plain;
    }
    out += text.first(plain);
    for (char c : text.sliced(plain)) {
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

// The name is copied without escaping, so it must hold no quote, backslash or control character.
void appendName(Writer& out, QByteArrayView name, QByteArrayView suffix = {}) {
    out += '"';
    out += name;
    out += suffix;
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
            // Seven bits a byte, the lowest first, with the top bit set while more follow: 0xAC
            // 0x02 is 44 + (2 << 7) = 300.
            length |= static_cast<qsizetype>(b & 0x7f) << shift;
            shift += 7;
            if ((b & 0x80) == 0) break;
        }
        // A length that runs past the end is cut to the bytes that are there, so the view stays
        // inside the buffer.
        length = std::min(length, packed.size() - i);
        // A view, not a copy: `packed` must stay alive and unchanged while the texts are in use.
        texts[n++] = QByteArrayView(packed.constData() + i, length);
        i += length;
    }
    return n;
}

// Each column's name as it opens its member, "\"VoltageA\":", and its sibling's,
// ",\"VoltageA_text\":", made once; and which columns a KkkFrame's payload leaves out.
struct ColumnKeys {
    std::array<QByteArray, kMaxColumns> value;
    std::array<QByteArray, kMaxColumns> text;
    std::array<bool, kMaxColumns> repeatedInKkk{};
};

const ColumnKeys& columnKeys() {
    static const ColumnKeys keys = [] {
        ColumnKeys out;
        const QStringList names =
            readingsColumns() + payloadDerivedColumns() + payloadEnergyColumns();
        // Texts beyond the known columns (a caller's longer row) are kept under an empty name,
        // so the payload stays JSON.
        for (qsizetype i = 0; i < kMaxColumns; ++i) {
            // The mark goes by the name the JSON lines give it; the CSV's header is "Check".
            const QByteArray name = i == kCheckColumn  ? QByteArray("check")
                                    : i < names.size() ? names[i].toUtf8()
                                                       : QByteArray();
            out.value[i] = '"' + name + "\":";
            out.text[i] = ",\"" + name + "_text\":";
        }
        for (Field f : {Field::DeviceDate, Field::Frequency, Field::CurrentN, Field::RecordsSpan})
            out.repeatedInKkk[readingsColumns().indexOf(fieldName(f))] = true;
        return out;
    }();
    return keys;
}

// Where the derived values' inputs stand in a row.
struct DerivedInput {
    Field field;
    qsizetype column;
};
using Phases = std::array<DerivedInput, 3>;
struct DerivedInputs {
    Phases voltage, angle, p, q, s;
};

const DerivedInputs& derivedInputs() {
    static const DerivedInputs in = [] {
        const auto at = [](Field f) { return readingsColumns().indexOf(fieldName(f)); };
        DerivedInputs d;
        const std::array<Field, 3> v{Field::VoltageA, Field::VoltageB, Field::VoltageC};
        const std::array<Field, 3> a{Field::AngleUA, Field::AngleUB, Field::AngleUC};
        const std::array<Field, 3> p{Field::PowerPA, Field::PowerPB, Field::PowerPC};
        const std::array<Field, 3> q{Field::PowerQA, Field::PowerQB, Field::PowerQC};
        const std::array<Field, 3> s{Field::PowerSA, Field::PowerSB, Field::PowerSC};
        for (int k = 0; k < 3; ++k) {
            d.voltage[k] = {v[k], at(v[k])};
            d.angle[k] = {a[k], at(a[k])};
            d.p[k] = {p[k], at(p[k])};
            d.q[k] = {q[k], at(q[k])};
            d.s[k] = {s[k], at(s[k])};
        }
        return d;
    }();
    return in;
}

// The number the frame number rule reads from a row's text; NaN for none.
double rowNumber(const QStringList& row, qsizetype column) {
    if (column >= row.size()) return std::nan("");
    const std::optional<Extended> v = TryParseFrameNumber(QStringView(row[column]));
    return v ? static_cast<double>(*v) : std::nan("");
}

// The three phases' numbers by `number` (a Reading's, or read from the row's texts).
template <typename Number>
std::array<double, 3> numbers(const Phases& phases, const Number& number) {
    return {number(phases[0]), number(phases[1]), number(phases[2])};
}

template <typename Number>
QStringList derivedFrom(const QStringList& row, const Number& number) {
    const DerivedInputs& in = derivedInputs();
    // The voltages have four or five significant digits, which a ratio of a hundredth of a per
    // cent already goes beyond; the last bits of a balanced set's sums are no unbalance.
    constexpr int kUnbalanceDecimals = 4;
    const analysis::Sequence u =
        analysis::symmetricalComponents(numbers(in.voltage, number), numbers(in.angle, number));
    // A sum of decimal texts has no more decimals than the longest of them: rounded to those, the
    // binary sum's last bits go (1.1 + 2.2 + 3.3 is 6.6, not 6.6000000000000005).
    const auto sum = [&](const Phases& phases) {
        const std::array<double, 3> v = numbers(phases, number);
        int decimals = 0;
        for (const DerivedInput& i : phases) {
            if (i.column >= row.size()) return QString();
            // The digits after the point, blanks after them not counted; an exponent says
            // nothing of them.
            int after = -1;
            for (const QChar c : row[i.column]) {
                const char16_t u = c.unicode();
                if (u == u'e' || u == u'E') return jsonSignificant(v[0] + v[1] + v[2], 15);
                if (u == u'.') {
                    after = 0;
                } else if (after >= 0 && u >= u'0' && u <= u'9') {
                    ++after;
                }
            }
            decimals = std::max(decimals, after);
        }
        // A double holds no more than about fifteen decimal digits anyway.
        return jsonDecimals(v[0] + v[1] + v[2], std::min(decimals, 15));
    };
    return {jsonDecimals(u.u2, kUnbalanceDecimals), jsonDecimals(u.u0, kUnbalanceDecimals),
            sum(in.p), sum(in.q), sum(in.s)};
}

QString charsText(const char* from, const char* to) {
    return QString::fromLatin1(from, to - from);
}

// The digits with the fraction's trailing zeros dropped, and the point with them if none is left.
QString trimmedFixed(const char* from, const char* to) {
    if (std::find(from, to, '.') != to) {
        while (to[-1] == '0') --to;
        if (to[-1] == '.') --to;
    }
    return charsText(from, to);
}

}  // namespace

QString deviceTopicLevel(const QString& deviceNumber) {
    return deviceNumberForName(deviceNumber);
}

namespace {

// Appends the JSON number for `text` to `out`; false, with `out` as it was, when the text is no
// plain decimal number (see jsonNumber).
bool appendJsonNumber(Writer& out, QByteArrayView text) {
    // Every refusal below comes before the first byte is written; that is how `out` stays as it
    // was on false.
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
    // One side of the point is enough: ".5" and "5." pass, while "", "-" and "." do not.
    if (whole.isEmpty() && fraction.isEmpty()) return false;
    char exponentLetter = 0;
    bool negativeExponent = false;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        exponentLetter = text[i++];
        if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        const qsizetype from = i;
        for (; i < n && isDigit(text[i]); ++i) {
            // The cap keeps a long run of digits from overflowing the long, and the exponent
            // within the seven digits that fit the buffer below.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L);
        }
        // "5e" and "5e+" have no exponent digits and are not numbers.
        if (i == from) return false;
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && text[i] == ' ') ++i;
    if (i != n) return false;

    while (!whole.isEmpty() && whole.front() == '0') whole = whole.sliced(1);
    while (!fraction.isEmpty() && fraction.back() == '0') fraction.chop(1);
    // Zero has no significant digit, so it leaves before the range check: "-0.00" and "0e999" both
    // give 0, without sign or exponent.
    if (whole.isEmpty() && fraction.isEmpty()) {
        out += '0';
        return true;
    }

    // The place of the first significant digit: the value is 0.d1d2… times ten to it.
    long place = exponent;
    // "1234.5" is 0.12345 times ten to the 4, so place is 4; "0.0023" has two zeros after the
    // point, so place is -2. With an exponent, "12e299" comes to 301 and is refused.
    if (!whole.isEmpty()) {
        place += static_cast<long>(whole.size());
    } else {
        // The loop needs no end check: trailing zeros are gone and the fraction is not empty here,
        // so it ends in a digit other than 0.
        qsizetype zeros = 0;
        while (fraction[zeros] == '0') ++zeros;
        place -= static_cast<long>(zeros);
    }
    if (place > kMaxDecimalExponent || place < -kMaxDecimalExponent) return false;

    if (negative) out += '-';
    // JSON wants a digit before the point, so ".5" is written 0.5.
    if (whole.isEmpty()) {
        out += '0';
    } else {
        out += whole;
    }
    if (!fraction.isEmpty()) {
        out += '.';
        out += fraction;
    }
    // The letter is kept but the number rewritten without "+" or leading zeros: "1E+05" becomes
    // 1E5.
    if (exponentLetter != 0) {
        out += exponentLetter;
        if (exponent < 0) out += '-';
        char digits[8];  // the exponent is at most 1000000
        char* end = digits + sizeof digits;
        char* d = end;
        // Digits are filled in from the back; the d == end test makes an exponent of 0 still write
        // one digit.
        for (long e = std::abs(exponent); d == end || e != 0; e /= 10)
            *--d = static_cast<char>('0' + e % 10);
        out += QByteArrayView(d, end - d);
    }
    return true;
}

}  // namespace

std::optional<QByteArray> jsonNumber(QByteArrayView text) {
    // At most a "0" before a lone fraction and a sign longer than the text.
    QByteArray out(text.size() + 2, Qt::Uninitialized);
    Writer w{out.data()};
    if (!appendJsonNumber(w, text)) return std::nullopt;
    out.truncate(w.p - out.data());
    return out;
}

namespace {

// Must agree with putPackedLength byte for byte, since packTexts allocates exactly this much: 127
// takes one byte, 128 two.
int packedLengthBytes(quint64 length) {
    int n = 1;
    while (length >>= 7) ++n;
    return n;
}

char* putPackedLength(char* out, quint64 length) {
    do {
        const auto b = static_cast<char>(length & 0x7f);
        length >>= 7;
        *out++ = length != 0 ? static_cast<char>(b | 0x80) : b;
    } while (length != 0);
    return out;
}

bool isAsciiText(const QString& t) {
    char16_t all = 0;
    // One unit at or above 0x80 leaves a high bit set in the union, so a single comparison at the
    // end answers for the whole text. An empty text counts as ASCII.
    for (const QChar c : t) all |= c.unicode();
    return all < 0x80;
}

}  // namespace

QByteArray packTexts(const QStringList& texts, const QStringList& more) {
    // Nearly every field is ASCII: its UTF-16 units are its bytes. The others are converted
    // first, so that the buffer is made once at its exact size.
    const qsizetype n = texts.size() + more.size();
    const auto text = [&](qsizetype i) -> const QString& {
        return i < texts.size() ? texts[i] : more[i - texts.size()];
    };
    QVarLengthArray<QByteArray, kMaxColumns> converted(n);
    qsizetype size = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& t = text(i);
        qsizetype length = t.size();
        if (!isAsciiText(t)) {
            converted[i] = t.toUtf8();
            length = converted[i].size();
        }
        size += packedLengthBytes(static_cast<quint64>(length)) + length;
    }
    QByteArray out(size, Qt::Uninitialized);
    char* p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const QString& t = text(i);
        if (!converted[i].isNull()) {
            p = putPackedLength(p, static_cast<quint64>(converted[i].size()));
            p = std::copy(converted[i].cbegin(), converted[i].cend(), p);
            continue;
        }
        p = putPackedLength(p, static_cast<quint64>(t.size()));
        const QChar* from = t.constData();
        for (qsizetype k = 0; k < t.size(); ++k) p[k] = static_cast<char>(from[k].unicode());
        p += t.size();
    }
    return out;
}

const QStringList& payloadDerivedColumns() {
    static const QStringList columns{QStringLiteral("UnbalanceU2"), QStringLiteral("UnbalanceU0"),
                                     QStringLiteral("PowerP"), QStringLiteral("PowerQ"),
                                     QStringLiteral("PowerS")};
    return columns;
}

const QStringList& payloadEnergyColumns() {
    static const QStringList columns{QStringLiteral("EnergyImport"), QStringLiteral("EnergyExport"),
                                     QStringLiteral("ReactiveEnergyImport"),
                                     QStringLiteral("ReactiveEnergyExport")};
    return columns;
}

bool repeatedInKkkRows(int index) {
    return index >= 0 && index < kMaxColumns && columnKeys().repeatedInKkk[index];
}

QString jsonSignificant(double value, int significant) {
    if (!std::isfinite(value)) return {};
    if (value == 0) value = 0;  // no "-0"
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                 significant);
    return charsText(buffer, r.ptr);
}

QString jsonDecimals(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    // Rounded first, so that a value that rounds to zero is written 0 and not -0.
    static constexpr double kScale[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    decimals = std::clamp(decimals, 0, 15);
    const double scale = kScale[decimals];
    const double scaled = std::round(value * scale);
    // Below 2^53 the rounded value is a whole number of units of the last decimal, written from
    // its own digits: what the fixed format would print, at a tenth of its cost.
    if (std::abs(scaled) < 9e15) {
        const bool negative = scaled < 0;
        auto units = static_cast<quint64>(std::abs(scaled));
        char digits[32];
        char* const end = digits + sizeof digits;
        char* p = end;
        int left = decimals;
        while (left > 0 && units % 10 == 0 && units != 0) {
            units /= 10;
            --left;
        }
        if (units == 0) return QStringLiteral("0");
        for (int i = 0; i < left; ++i, units /= 10) *--p = static_cast<char>('0' + units % 10);
        if (left > 0) *--p = '.';
        do {
            *--p = static_cast<char>('0' + units % 10);
            units /= 10;
        } while (units != 0);
        if (negative) *--p = '-';
        return charsText(p, end);
    }
    value = scaled / scale;
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return trimmedFixed(buffer, r.ptr);
}

QStringList derivedTexts(const QStringList& row) {
    return derivedFrom(row, [&row](const DerivedInput& i) { return rowNumber(row, i.column); });
}

QStringList derivedTexts(const QStringList& row, const Reading& reading) {
    // The numbers the decoder read: nothing is read back from a text.
    return derivedFrom(row, [&reading](const DerivedInput& i) { return reading.number(i.field); });
}

qsizetype readingPayloadFromPacked(const QByteArray& packed, std::string& buffer) {
    std::array<QByteArrayView, kMaxColumns> texts;
    const int count = unpack(packed, texts);
    const ColumnKeys& keys = columnKeys();
    const int logColumns = static_cast<int>(readingsColumns().size());
    const bool kkk = count > kKindColumn && texts[kKindColumn] == "kkk";
    // The worst case: a value and its sibling, every byte of both escaped as \u00XX.
    std::size_t bound = 2;
    for (int c = 0; c < count; ++c) {
        bound += 1 + static_cast<std::size_t>(keys.value[c].size() + keys.text[c].size()) +
                 2 * (6 * static_cast<std::size_t>(texts[c].size()) + 2) + 4;
    }
    if (buffer.size() < bound) buffer.resize(bound);
    Writer out{buffer.data()};
    out += '{';
    bool first = true;
    for (int c = 0; c < count; ++c) {
        if (kkk && keys.repeatedInKkk[c]) continue;
        if (!first) out += ',';
        first = false;
        const QByteArrayView text = texts[c];
        out += keys.value[c];
        if (text.isEmpty()) {
            out += "null";
            continue;
        }
        if (c >= logColumns) {
            // Our own numbers, written as they are.
            if (!appendJsonNumber(out, text)) appendJsonString(out, text);
            continue;
        }
        if (c < kTextColumns || c == kCheckColumn) {
            QByteArrayView value = text;
            if (c == kDeviceNumberColumn && value.endsWith('\r')) value.chop(1);
            if (value.isEmpty()) {
                out += "null";
            } else {
                appendJsonString(out, value);
            }
            if (value.size() != text.size()) {
                out += keys.text[c];
                appendJsonString(out, text);
            }
            continue;
        }
        const char* start = out.p;
        if (appendJsonNumber(out, text)) {
            if (QByteArrayView(start, out.p - start) != text) {
                out += keys.text[c];
                appendJsonString(out, text);
            }
        } else {
            appendJsonString(out, text);
        }
    }
    out += '}';
    return out.p - buffer.data();
}

QByteArray readingPayloadFromPacked(const QByteArray& packed) {
    std::string buffer;
    const qsizetype size = readingPayloadFromPacked(packed, buffer);
    return QByteArray(buffer.data(), size);
}

QByteArray readingPayload(const QStringList& row, const QStringList& energy) {
    return readingPayloadFromPacked(packTexts(row, derivedTexts(row) + energy));
}

qsizetype failurePayloadFromPacked(const QByteArray& packed, std::string& buffer) {
    std::array<QByteArrayView, kMaxColumns> texts;
    const int count = unpack(packed, texts);
    static const std::array<QByteArrayView, 3> names{"PcTime", "Kind", "Message"};
    // All texts together are no longer than `packed`, at six bytes a byte at worst. Braces,
    // commas, the three names and the quotes take 36 bytes, which 48 covers.
    const std::size_t bound = 6 * static_cast<std::size_t>(packed.size()) + 48;
    if (buffer.size() < bound) buffer.resize(bound);
    Writer out{buffer.data()};
    out += '{';
    // Missing texts leave their members out and further ones are ignored. An empty text is written
    // as "", not as null as in a reading.
    for (int c = 0; c < count && c < 3; ++c) {
        if (c > 0) out += ',';
        appendName(out, names[c]);
        appendJsonString(out, texts[c]);
    }
    out += '}';
    return out.p - buffer.data();
}

QByteArray failurePayloadFromPacked(const QByteArray& packed) {
    std::string buffer;
    const qsizetype size = failurePayloadFromPacked(packed, buffer);
    return QByteArray(buffer.data(), size);
}

// The list's order must match `names` in failurePayloadFromPacked, which pairs them by position.
QByteArray failurePayload(const QDateTime& pcTime, FrameKind kind, const QString& message) {
    return failurePayloadFromPacked(packTexts({isoPcTime(pcTime), frameKindText(kind), message}));
}

}  // namespace orvek
