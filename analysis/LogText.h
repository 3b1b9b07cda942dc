#pragma once

#include <cstdint>

// The readings log's field texts into numbers, by hand: no QString per field, no locale, no
// strtod. Each takes the field's bytes [b, e) and returns false when they are not what the log
// writes there.
namespace orvek::analysis::logtext {

// A decimal as the window prints it: an optional sign, digits with an optional ".", an optional
// exponent ("1E-5", "-7.58954272527419E-5"). Empty is no value (NaN), and so are the window's
// NAN, INF and -INF and a value beyond float's range: none of them is a measurement. Up to 19
// significant digits are kept, then rounded once to double and once to float.
bool readNumber(const char* b, const char* e, float& out);

// PcTime, "2026-12-16T14:30:05.123+03:00" (or "Z" for the offset): ms since the epoch in UTC and
// the offset in minutes east.
bool readPcTime(const char* b, const char* e, std::int64_t& utcMs, std::int16_t& offsetMinutes);

// The instrument's clock: DeviceDate "dd.mm.yy" and DeviceTime, of which only the first eight
// characters "hh:mm:ss" are the time (a time like "12:30:45 01.02.19" carries more). Seconds
// since 2000-01-01 00:00 of the instrument's own local time.
bool readDeviceClock(const char* dateB, const char* dateE, const char* timeB, const char* timeE,
                     std::int32_t& seconds);

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day);

}  // namespace orvek::analysis::logtext
