#include "core/ValueRules.h"

#include <locale.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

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

[[noreturn]] void failConversion(const QString& text) {
    throw ConversionError(QStringLiteral("'") + text +
                          QStringLiteral("' is not a valid floating point value"));
}

// The digits of a decimal number as the general format writes them: `digits` without a leading
// zero, `exponent` such that the magnitude reads 0.d1d2d3... times ten to the power `exponent`.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    long exponent = 0;
};

// Writes the magnitude out as a plain decimal: the integer part (at least "0"), then "." and the
// fraction only when it has digits.
QString plainDecimal(const DecimalDigits& d) {
    std::string out;
    if (d.negative) out += '-';
    const long n = static_cast<long>(d.digits.size());
    if (d.exponent <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        out += d.digits;
    } else if (d.exponent >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent - n), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent));
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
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

}  // namespace

Extended ParseFrameNumber(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ') ++i;

    std::string ascii;  // the validated number, rebuilt in a form the "C" converter reads
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') ascii += '-';
        ++i;
    }
    std::string whole;
    while (i < n && isDigit(text[i])) whole += static_cast<char>(text[i++].unicode());
    bool point = false;
    std::string fraction;
    if (i < n && text[i] == u'.') {
        point = true;
        ++i;
        while (i < n && isDigit(text[i])) fraction += static_cast<char>(text[i++].unicode());
    }
    // A lone "." counts as a number (zero); a lone sign or nothing at all does not.
    if (whole.empty() && !point) failConversion(text);

    std::string exponent;
    bool negativeExponent = false;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        while (i < n && isDigit(text[i])) exponent += static_cast<char>(text[i++].unicode());
    }
    while (i < n && text[i] == u' ') ++i;
    if (i != n) failConversion(text);

    ascii += whole.empty() ? std::string("0") : whole;
    ascii += '.';
    ascii += fraction.empty() ? std::string("0") : fraction;
    ascii += 'e';
    if (negativeExponent) ascii += '-';
    ascii += exponent.empty() ? std::string("0") : exponent;

    char* end = nullptr;
    const Extended value = strtold_l(ascii.c_str(), &end, cLocale());
    if (end != ascii.c_str() + ascii.size() || std::isinf(value)) failConversion(text);
    return value;
}

QString FormatGeneral(Extended value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");

    // 18 significant digits, rounded to nearest with ties to even. Only the ASCII digits and the
    // exponent are read back, so the locale's decimal point never reaches the result.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", std::fabs(value));
    DecimalDigits d;
    d.negative = value < 0;
    const char* p = buffer;
    for (; *p != '\0' && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') d.digits += *p;
    }
    const long e10 = std::strtol(p + 1, nullptr, 10);
    d.exponent = e10 + 1;

    // 15 significant digits: a 16th digit of 5 or more rounds the 15th up.
    const bool roundUp = d.digits[15] >= '5';
    d.digits.resize(15);
    if (roundUp) {
        int k = 14;
        for (; k >= 0 && d.digits[static_cast<std::size_t>(k)] == '9'; --k) {
            d.digits[static_cast<std::size_t>(k)] = '0';
        }
        if (k >= 0) {
            ++d.digits[static_cast<std::size_t>(k)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exponent;
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();

    if (d.exponent >= -3 && d.exponent <= 15) return plainDecimal(d);

    std::string out;
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'E';
    out += std::to_string(d.exponent - 1);  // integer only: no locale involved
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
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

QString CutToThreeDecimals(const QString& text) {
    // Cutting an exponent notation behind its point would drop the exponent and misstate the
    // value; such a value is written out as a plain decimal first.
    DecimalDigits d;
    const QString plain = readExponentNotation(text, d) ? plainDecimal(d) : text;
    const qsizetype point = plain.indexOf(u'.');
    if (point < 0) return plain;
    return plain.left(point + 4);
}

int RoundHalfEven(Extended value) {
    // Out of the 32-bit range the nearest representable whole number stands in, so no value
    // handed to the drawing is undefined.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<Extended>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<Extended>(INT_MIN)) return INT_MIN;
    const Extended below = std::floor(value);
    const Extended rest = value - below;  // exact: both lie within the same binade
    Extended rounded = below;
    if (rest > 0.5L || (rest == 0.5L && std::fmod(below, 2.0L) != 0)) rounded = below + 1;
    return static_cast<int>(rounded);
}

}  // namespace orvek
