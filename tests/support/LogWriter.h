#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

// Readings logs written from a scripted series, in the log's exact format (RFC 4180, UTF-8, CRLF,
// the header's names, the window's number texts: voltages to 0.1, currents to 0.01, angles as a
// KkkFrame prints them, "0" and "-119.96", and as a TechFrame does, "0.00"), for the analysis'
// tests and benchmarks. Plain C++ and fast: a benchmark writes a week of logs with it. The header
// and the PcTime texts are held to record/ReadingsRow.h by a test.
namespace orvek::testing {

inline constexpr double kComputed = std::numeric_limits<double>::quiet_NaN();

// What a reading carries; the powers follow from U, I and φ (AngleUI) unless given.
struct LogReading {
    std::int64_t utcMs = 0;
    int offsetMinutes = 0;  // the PC's UTC offset
    bool tech = true;
    std::string device = "000123";
    std::array<double, 3> u{230, 230, 230};
    std::array<double, 3> i{5, 5, 5};
    std::array<double, 3> angleU{0, -120, 120};
    std::array<double, 3> phi{25, 25, 25};  // AngleUI, degrees: I lags U by φ
    double frequency = 50;
    double n = -1;  // the N current; < 0: the vector sum of the currents
    // Given powers (W, var) instead of those from U, I and φ; NaN: computed.
    std::array<double, 3> p{kComputed, kComputed, kComputed};
    std::array<double, 3> q{kComputed, kComputed, kComputed};
    std::int64_t deviceOffsetMs = 0;  // the instrument's clock against the PC's local time
    std::string check;                // the Check column's text (written when the log has one)
};

std::string logHeader(bool withCheck);
// "2026-12-16T14:30:05.123+03:00"
std::string pcTimeText(std::int64_t utcMs, int offsetMinutes);

// Rows for a sequence of readings: a kkk row repeats the last tech row's DeviceDate, Frequency,
// CurrentN and RecordsSpan, as the window does.
class LogRows {
  public:
    explicit LogRows(bool withCheck = true) : withCheck_(withCheck) {}
    void append(const LogReading& r, std::string& out);

  private:
    bool withCheck_;
    std::string lastDate_;
    std::string lastFrequency_;
    std::string lastN_;
    std::string lastSpan_;
};

// A file of readings: one kkk then one tech row every second from `startUtcMs` for `seconds`,
// the kkk row 400 ms after the second and the tech row 900 ms after it (their spacing is about
// half a second, as the instrument's). `script(second, reading)` sets each second's values; both
// rows of a second carry them. Returns false when the file cannot be written.
struct Series {
    std::int64_t startUtcMs = 0;
    int offsetMinutes = 180;
    std::int64_t seconds = 60;
    bool withCheck = true;
    std::function<void(std::int64_t second, LogReading& r)> script;
};
bool writeLog(const std::string& path, const Series& series);
// The rows of a series as text, header first.
std::string logText(const Series& series);

}  // namespace orvek::testing
