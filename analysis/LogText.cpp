#include "analysis/LogText.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace orvek::analysis::logtext {
namespace {

// 10^0 … 10^22 are exact doubles, so a mantissa below 2^53 scaled by one of them is rounded once.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool equalsText(const char* b, const char* e, const char* text) {
    for (; b < e; ++b, ++text)
        if (*text == '\0' || *b != *text) return false;
    return *text == '\0';
}

// n digits at p as a number; false when any is not a digit.
bool digitsAt(const char* p, int n, int& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(p[i])) return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

double scaled(double mantissa, int exponent) {
    if (exponent == 0) return mantissa;
    if (exponent > 0 && exponent <= 22) return mantissa * kExactPowers[exponent];
    if (exponent < 0 && exponent >= -22) return mantissa / kExactPowers[-exponent];
    // Far outside what the instrument prints: exactness no longer matters, only the range.
    return mantissa * std::pow(10.0, exponent);
}

}  // namespace

bool readNumber(const char* b, const char* e, float& out) {
    out = std::numeric_limits<float>::quiet_NaN();
    if (b == e) return true;
    const char* p = b;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (p < e && (*p == 'N' || *p == 'I'))
        return equalsText(p, e, "INF") || (p == b && equalsText(p, e, "NAN"));
    std::uint64_t mantissa = 0;
    int significant = 0;
    int exponent = 0;
    bool anyDigit = false;
    for (; p < e && isDigit(*p); ++p) {
        anyDigit = true;
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            if (mantissa != 0) ++significant;
        } else {
            ++exponent;
        }
    }
    if (p < e && *p == '.') {
        for (++p; p < e && isDigit(*p); ++p) {
            anyDigit = true;
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                if (mantissa != 0) ++significant;
                --exponent;
            }
        }
    }
    if (!anyDigit) return false;
    if (p < e && (*p == 'E' || *p == 'e')) {
        ++p;
        bool negativeExponent = false;
        if (p < e && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == e) return false;
        int written = 0;
        for (; p < e && isDigit(*p); ++p)
            if (written < 10000) written = written * 10 + (*p - '0');
        exponent += negativeExponent ? -written : written;
    }
    if (p != e) return false;
    const double magnitude = mantissa == 0 ? 0.0 : scaled(static_cast<double>(mantissa), exponent);
    if (!(magnitude <= FLT_MAX)) return true;  // beyond float: no value
    const double v = negative ? -magnitude : magnitude;
    out = static_cast<float>(v);
    return true;
}

std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    // Howard Hinnant's days_from_civil.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

bool validDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool readClockTime(const char* p, int& seconds) {
    int h = 0;
    int m = 0;
    int s = 0;
    if (!digitsAt(p, 2, h) || p[2] != ':' || !digitsAt(p + 3, 2, m) || p[5] != ':' ||
        !digitsAt(p + 6, 2, s))
        return false;
    if (h > 23 || m > 59 || s > 59) return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

}  // namespace

bool readPcTime(const char* b, const char* e, std::int64_t& utcMs, std::int16_t& offsetMinutes) {
    // yyyy-MM-ddThh:mm:ss.zzz then Z or ±hh:mm
    const long n = e - b;
    if (n != 24 && n != 29) return false;
    int year = 0;
    int month = 0;
    int day = 0;
    int ms = 0;
    int secondsOfDay = 0;
    if (!digitsAt(b, 4, year) || b[4] != '-' || !digitsAt(b + 5, 2, month) || b[7] != '-' ||
        !digitsAt(b + 8, 2, day) || b[10] != 'T' || !readClockTime(b + 11, secondsOfDay) ||
        b[19] != '.' || !digitsAt(b + 20, 3, ms) || !validDate(year, month, day))
        return false;
    int offset = 0;
    if (n == 24) {
        if (b[23] != 'Z') return false;
    } else {
        int oh = 0;
        int om = 0;
        if ((b[23] != '+' && b[23] != '-') || !digitsAt(b + 24, 2, oh) || b[26] != ':' ||
            !digitsAt(b + 27, 2, om) || oh > 23 || om > 59)
            return false;
        offset = (oh * 60 + om) * (b[23] == '-' ? -1 : 1);
    }
    const std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t localMs = (days * 86400 + secondsOfDay) * 1000 + ms;
    utcMs = localMs - static_cast<std::int64_t>(offset) * 60000;
    offsetMinutes = static_cast<std::int16_t>(offset);
    return true;
}

bool readDeviceClock(const char* dateB, const char* dateE, const char* timeB, const char* timeE,
                     std::int32_t& seconds) {
    if (dateE - dateB != 8 || timeE - timeB < 8) return false;
    int day = 0;
    int month = 0;
    int year = 0;
    if (!digitsAt(dateB, 2, day) || dateB[2] != '.' || !digitsAt(dateB + 3, 2, month) ||
        dateB[5] != '.' || !digitsAt(dateB + 6, 2, year) || !validDate(2000 + year, month, day))
        return false;
    int secondsOfDay = 0;
    if (!readClockTime(timeB, secondsOfDay)) return false;
    const std::int64_t days =
        daysFromCivil(2000 + year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        daysFromCivil(2000, 1, 1);
    seconds = static_cast<std::int32_t>(days * 86400 + secondsOfDay);
    return true;
}

}  // namespace orvek::analysis::logtext
