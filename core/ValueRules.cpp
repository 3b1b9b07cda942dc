#include "core/ValueRules.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/ValueRulesDigits.h"

namespace orvek {

namespace {

// The "C" locale, created once: the converter below must read "." as the decimal point on every
// system, whatever the user's regional settings say.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The powers of ten that the extended format holds exactly: 5^27 is the last power of five below
// 2^64, the width of its significand.
constexpr int kExactPowers = 27;
constexpr std::array<Extended, kExactPowers + 1> kPowersOfTen = [] {
    std::array<Extended, kExactPowers + 1> p{};
    Extended v = 1;
    for (Extended& x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

// Up to 19 significant digits fit a 64-bit whole number, and so the significand, exactly.
constexpr int kExactDigits = 19;

// The digits of a decimal number as the general format writes them: `digits` without a leading
// zero, `exponent` such that the magnitude reads 0.d1d2d3... times ten to the power `exponent`.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    long exponent = 0;
};

// Writes the magnitude 0.d1d2d3... times ten to the power `exponent` out as a plain decimal: the
// integer part (at least "0"), then "." and the fraction only when it has digits.
QString plainDecimal(bool negative, std::string_view digits, long exponent) {
    const long n = static_cast<long>(digits.size());
    const long length = (negative ? 1 : 0) + (exponent <= 0   ? 2 - exponent + n
                                              : exponent >= n ? exponent
                                                              : n + 1);
    QString out(length, Qt::Uninitialized);
    QChar* p = out.data();
    const auto put = [&p](char c) { *p++ = QLatin1Char(c); };
    const auto putDigits = [&p](std::string_view d) {
        for (char c : d) *p++ = QLatin1Char(c);
    };
    if (negative) put('-');
    if (exponent <= 0) {
        put('0');
        put('.');
        for (long k = 0; k < -exponent; ++k) put('0');
        putDigits(digits);
    } else if (exponent >= n) {
        putDigits(digits);
        for (long k = 0; k < exponent - n; ++k) put('0');
    } else {
        putDigits(digits.substr(0, static_cast<std::size_t>(exponent)));
        put('.');
        putDigits(digits.substr(static_cast<std::size_t>(exponent)));
    }
    return out;
}

// Reads a text of the form the general format writes in exponent notation: an optional "-", one
// digit other than zero, optionally "." and digits, "E", an optional "-", digits.
bool readExponentNotation(const QString& text, DecimalDigits& d) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'-') {
        d.negative = true;
        ++i;
    }
    if (i >= n || !isDigit(text[i]) || text[i] == u'0') return false;
    d.digits += static_cast<char>(text[i++].unicode());
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype start = i;
        while (i < n && isDigit(text[i])) d.digits += static_cast<char>(text[i++].unicode());
        if (i == start) return false;
    }
    if (i >= n || text[i] != u'E') return false;
    ++i;
    bool negativeExponent = false;
    if (i < n && text[i] == u'-') {
        negativeExponent = true;
        ++i;
    }
    const qsizetype start = i;
    long exponent = 0;
    for (; i < n && isDigit(text[i]); ++i) {
        // The extended format ends near ten to the power 4932; nothing longer can come from it.
        if (exponent > 100000) return false;
        exponent = exponent * 10 + (text[i].unicode() - u'0');
    }
    if (i == start || i != n) return false;
    d.exponent = (negativeExponent ? -exponent : exponent) + 1;
    return true;
}

// A number text that passed the frame rule, as the positions of its parts.
struct NumberParts {
    bool negative = false;
    QStringView whole;
    QStringView fraction;
    QStringView exponent;
    bool negativeExponent = false;
};

// The digits gathered for the short way: the value is `m` times ten to the power `scale`, as long
// as `exact` stays true.
struct ShortValue {
    std::uint64_t m = 0;
    int digits = 0;
    long scale = 0;
    bool exact = true;
    // A leading zero adds no digit; a digit beyond what fits the significand leaves the short way.
    [[gnu::always_inline]] void take(unsigned d) {
        if (m == 0 && d == 0) return;
        if (digits == kExactDigits) {
            exact = false;
            return;
        }
        m = m * 10 + d;
        ++digits;
    }
};

bool isDigitCode(char16_t c) {
    return static_cast<char16_t>(c - u'0') <= 9;
}

// The frame rule, in one look at each character: blanks, a sign, digits, "." and digits (at
// least one of the two), an exponent with its own sign and possibly no digits, blanks. Returns
// false for a text that breaks it; on the way the digits go to `v`.
bool splitNumber(QStringView text, NumberParts& parts, ShortValue& v) {
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* p = begin;
    const auto view = [begin, text](const char16_t* from, const char16_t* to) {
        return text.sliced(from - begin, to - from);
    };
    while (p != end && *p == u' ') ++p;
    if (p != end && (*p == u'+' || *p == u'-')) parts.negative = *p++ == u'-';
    const char16_t* start = p;
    for (; p != end && isDigitCode(*p); ++p) v.take(*p - u'0');
    parts.whole = view(start, p);
    bool point = false;
    if (p != end && *p == u'.') {
        point = true;
        start = ++p;
        for (; p != end && isDigitCode(*p); ++p) {
            v.take(*p - u'0');
            --v.scale;
        }
        parts.fraction = view(start, p);
    }
    // A lone "." counts as a number (zero); a lone sign or nothing at all does not.
    if (parts.whole.isEmpty() && !point) return false;

    if (p != end && (*p == u'E' || *p == u'e')) {
        ++p;
        if (p != end && (*p == u'+' || *p == u'-')) parts.negativeExponent = *p++ == u'-';
        start = p;
        long exponent = 0;
        for (; p != end && isDigitCode(*p); ++p) {
            if (exponent <= 100000) exponent = exponent * 10 + (*p - u'0');
        }
        parts.exponent = view(start, p);
        if (exponent > 100000) v.exact = v.exact && v.m == 0;  // zero stays zero
        v.scale += parts.negativeExponent ? -exponent : exponent;
    }
    while (p != end && *p == u' ') ++p;
    return p == end;
}

// The value when one rounding step gives it: digits that fit the significand, times or divided by
// a power of ten that the format holds exactly, is the one correctly rounded operation, so its
// result is the nearest extended value, as the C converter finds it. Nothing otherwise.
std::optional<Extended> shortValue(bool negative, const ShortValue& v) {
    if (!v.exact) return std::nullopt;
    if (v.m == 0) return negative ? -0.0L : 0.0L;  // whatever the exponent
    if (v.scale < -kExactPowers || v.scale > kExactPowers) return std::nullopt;
    const Extended magnitude = v.scale >= 0 ? static_cast<Extended>(v.m) * kPowersOfTen[v.scale]
                                            : static_cast<Extended>(v.m) / kPowersOfTen[-v.scale];
    return negative ? -magnitude : magnitude;
}

// Any other number: rebuilt in a form the "C" converter reads, and converted by it.
std::optional<Extended> libraryValue(const NumberParts& parts) {
    std::string ascii;
    const auto add = [&ascii](QStringView digits) {
        if (digits.isEmpty()) ascii += '0';
        for (QChar c : digits) ascii += static_cast<char>(c.unicode());
    };
    if (parts.negative) ascii += '-';
    add(parts.whole);
    ascii += '.';
    add(parts.fraction);
    ascii += 'e';
    if (parts.negativeExponent) ascii += '-';
    add(parts.exponent);

    char* end = nullptr;
    const Extended value = strtold_l(ascii.c_str(), &end, cLocale());
    if (end != ascii.c_str() + ascii.size() || std::isinf(value)) return std::nullopt;
    return value;
}

// The 18 significant digits as printf's "%.17Le" writes them: only the ASCII digits and the
// exponent are read back, so the locale's decimal point never reaches the result.
void libraryEighteenDigits(Extended magnitude, char digits[18], long* exponent10) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", magnitude);
    const char* p = buffer;
    int n = 0;
    for (; *p != '\0' && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && n < 18) digits[n++] = *p;
    *exponent10 = std::strtol(p + 1, nullptr, 10);
}

void writeDigits(std::uint64_t value, char digits[18]) {
    for (int k = 17; k >= 0; --k) {
        digits[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

namespace detail {

bool shortEighteenDigits(Extended magnitude, char digits[18], long* exponent10) {
    constexpr std::uint64_t kLow = 100000000000000000;  // 10^17: 18 digits
    constexpr Extended kLowL = static_cast<Extended>(kLow);
    constexpr Extended kHighL = 10 * kLowL;

    // A whole number below 10^18 has its digits exactly.
    if (magnitude < kHighL) {
        const auto whole = static_cast<std::uint64_t>(magnitude);
        if (static_cast<Extended>(whole) == magnitude) {
            std::uint64_t scaled = whole;
            long e = 17;
            while (scaled < kLow) {
                scaled *= 10;
                --e;
            }
            writeDigits(scaled, digits);
            *exponent10 = e;
            return true;
        }
    }

    // Any other magnitude is scaled by one exact power of ten into [10^17, 10^18), where the one
    // rounding of that step is at most half a unit in the last place, 1/32 below 2^60: the digits
    // are the whole number nearest to it, unless its fraction lies near one half.
    int binaryExponent = 0;
    std::frexp(magnitude, &binaryExponent);
    // floor(log10(2^(e-1))), as ten to the power of the first digit is at least that.
    long e10 = ((static_cast<long>(binaryExponent) - 1) * 78913) >> 18;
    Extended scaled = 0;
    for (int tries = 0;; ++tries) {
        if (tries == 3) return false;
        const long k = 17 - e10;
        if (k < -kExactPowers || k > kExactPowers) return false;
        scaled = k >= 0 ? magnitude * kPowersOfTen[k] : magnitude / kPowersOfTen[-k];
        if (scaled < kLowL)
            --e10;
        else if (scaled >= kHighL)
            ++e10;
        else
            break;
    }
    // So close to a power of ten that the rounding may have crossed it.
    if (scaled < kLowL + 1 || scaled > kHighL - 1) return false;
    const auto below = static_cast<std::uint64_t>(scaled);
    const Extended fraction = scaled - static_cast<Extended>(below);  // exact
    if (fraction > 0.5L - 1.0L / 16 && fraction < 0.5L + 1.0L / 16) return false;
    writeDigits(fraction > 0.5L ? below + 1 : below, digits);
    *exponent10 = e10;
    return true;
}

}  // namespace detail

std::optional<Extended> TryParseFrameNumber(QStringView text) {
    NumberParts parts;
    ShortValue v;
    if (!splitNumber(text, parts, v)) return std::nullopt;
    if (std::optional<Extended> value = shortValue(parts.negative, v)) return value;
    return libraryValue(parts);
}

ConversionError NotANumberError(QStringView text) {
    // The fixed words, with the text quoted as it can be read: "'94.77\r' is not …".
    QString message = QStringLiteral("'");
    message += visibleText(text);
    message += QStringLiteral("' is not a valid floating point value");
    return ConversionError(message);
}

Extended ParseFrameNumber(QStringView text) {
    const std::optional<Extended> value = TryParseFrameNumber(text);
    if (!value) throw NotANumberError(text);
    return *value;
}

Extended ParseFrameNumber(const QString& text) {
    return ParseFrameNumber(QStringView(text));
}

QString FormatGeneral(Extended value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");

    // 18 significant digits, rounded to nearest with ties to even.
    const bool negative = value < 0;
    const Extended magnitude = std::fabs(value);
    char d[18];
    long e10 = 0;
    if (!detail::shortEighteenDigits(magnitude, d, &e10)) libraryEighteenDigits(magnitude, d, &e10);
    long exponent = e10 + 1;

    // 15 significant digits: a 16th digit of 5 or more rounds the 15th up.
    int n = 15;
    if (d[15] >= '5') {
        int k = 14;
        for (; k >= 0 && d[k] == '9'; --k) d[k] = '0';
        if (k >= 0) {
            ++d[k];
        } else {
            d[0] = '1';  // all nines: one digit more, and the last one drops
            ++exponent;
        }
    }
    while (n > 1 && d[n - 1] == '0') --n;
    const std::string_view digits(d, static_cast<std::size_t>(n));

    if (exponent >= -3 && exponent <= 15) return plainDecimal(negative, digits, exponent);

    char out[32];
    int len = 0;
    if (negative) out[len++] = '-';
    out[len++] = d[0];
    if (n > 1) {
        out[len++] = '.';
        for (int k = 1; k < n; ++k) out[len++] = d[k];
    }
    // The exponent as integer digits only: no locale involved.
    len +=
        std::snprintf(out + len, sizeof out - static_cast<std::size_t>(len), "E%ld", exponent - 1);
    return QString::fromLatin1(out, len);
}

Extended WrapAngle(Extended angle) {
    double stored = static_cast<double>(angle);
    if (stored < -180) stored = static_cast<double>(static_cast<Extended>(stored) + 360);
    if (stored > 180) stored = static_cast<double>(static_cast<Extended>(stored) - 360);
    return stored;
}

Extended PhaseCosine(Extended degrees) {
    return std::cos(InstrumentRadians(degrees));
}

QString CutToThreeDecimals(QString text) {
    // Cutting an exponent notation behind its point would drop the exponent and misstate the
    // value; such a value is written out as a plain decimal first.
    DecimalDigits d;
    if (readExponentNotation(text, d)) text = plainDecimal(d.negative, d.digits, d.exponent);
    // Cut in place: a text handed over as it was made is not copied.
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0) text.truncate(point + 4);
    return text;
}

int RoundHalfEven(Extended value) {
    // Out of the 32-bit range the nearest representable whole number stands in, so no value
    // handed to the drawing is undefined.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<Extended>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<Extended>(INT_MIN)) return INT_MIN;
    // Inside the range the processor's own rounding is the rule: to nearest with ties to even,
    // the rounding mode the program never changes. One instruction, where a floor and a parity
    // test took a good part of every vector drawn.
    return static_cast<int>(std::llrint(value));
}

}  // namespace orvek
