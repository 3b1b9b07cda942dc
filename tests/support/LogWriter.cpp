#include "tests/support/LogWriter.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace orvek::testing {
namespace {

constexpr const char* kColumns[] = {
    "PcTime",   "Kind",      "DeviceNumber", "DeviceDate", "DeviceTime", "VoltageA", "VoltageB",
    "VoltageC", "Frequency", "CurrentA",     "CurrentB",   "CurrentC",   "CurrentN", "PowerSA",
    "PowerSB",  "PowerSC",   "PowerPA",      "PowerPB",    "PowerPC",    "PowerQA",  "PowerQB",
    "PowerQC",  "AngleUA",   "AngleUB",      "AngleUC",    "AngleIA",    "AngleIB",  "AngleIC",
    "AngleUIA", "AngleUIB",  "AngleUIC",     "CosA",       "CosB",       "CosC",     "RecordsSpan"};

void putInt(std::string& out, std::int64_t v, int width = 0) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    (void)ec;
    if (v < 0) out += '-';
    for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out += '0';
    out.append(buf, end);
}

// `decimals` fixed decimals, or with `shortest` the trailing zeros dropped ("-119.9", "0").
void putFixed(std::string& out, double v, int decimals, bool shortest = false) {
    std::int64_t scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    const std::int64_t n = std::llround(v * static_cast<double>(scale));
    const std::int64_t mag = n < 0 ? -n : n;
    if (n < 0) out += '-';
    putInt(out, mag / scale);
    std::int64_t frac = mag % scale;
    int digits = decimals;
    if (shortest)
        while (digits > 0 && frac % 10 == 0) {
            frac /= 10;
            --digits;
        }
    if (digits > 0) {
        out += '.';
        putInt(out, frac, digits);
    }
}

double wrap(double a) {
    while (a <= -180) a += 360;
    while (a > 180) a -= 360;
    return a;
}

void putField(std::string& out, const std::string& text) {
    bool quote = false;
    for (char c : text) quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

// Howard Hinnant's civil_from_days.
void civil(std::int64_t days, int& y, int& m, int& d) {
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

std::string logHeader(bool withCheck) {
    std::string out;
    for (const char* c : kColumns) {
        if (!out.empty()) out += ',';
        out += c;
    }
    if (withCheck) out += ",Check";
    out += "\r\n";
    return out;
}

std::string pcTimeText(std::int64_t utcMs, int offsetMinutes) {
    const std::int64_t local = utcMs + static_cast<std::int64_t>(offsetMinutes) * 60000;
    const std::int64_t days = floorDiv(local, 86400000);
    const std::int64_t msOfDay = local - days * 86400000;
    int y = 0, m = 0, d = 0;
    civil(days, y, m, d);
    std::string out;
    putInt(out, y, 4);
    out += '-';
    putInt(out, m, 2);
    out += '-';
    putInt(out, d, 2);
    out += 'T';
    putInt(out, msOfDay / 3600000, 2);
    out += ':';
    putInt(out, msOfDay / 60000 % 60, 2);
    out += ':';
    putInt(out, msOfDay / 1000 % 60, 2);
    out += '.';
    putInt(out, msOfDay % 1000, 3);
    out += offsetMinutes < 0 ? '-' : '+';
    const int o = std::abs(offsetMinutes);
    putInt(out, o / 60, 2);
    out += ':';
    putInt(out, o % 60, 2);
    return out;
}

void LogRows::append(const LogReading& r, std::string& out) {
    const std::int64_t device =
        r.utcMs + static_cast<std::int64_t>(r.offsetMinutes) * 60000 + r.deviceOffsetMs;
    const std::int64_t days = floorDiv(device, 86400000);
    const std::int64_t secondOfDay = (device - days * 86400000) / 1000;
    int y = 0, m = 0, d = 0;
    civil(days, y, m, d);
    std::string time;
    putInt(time, secondOfDay / 3600, 2);
    time += ':';
    putInt(time, secondOfDay / 60 % 60, 2);
    time += ':';
    putInt(time, secondOfDay % 60, 2);

    const double rad = std::numbers::pi / 180;
    double nRe = 0, nIm = 0;
    std::array<double, 3> angleI{}, s{}, p{}, q{};
    for (int k = 0; k < 3; ++k) {
        angleI[k] = wrap(r.angleU[k] - r.phi[k]);
        s[k] = r.u[k] * r.i[k];
        p[k] = std::isnan(r.p[k]) ? s[k] * std::cos(r.phi[k] * rad) : r.p[k];
        q[k] = std::isnan(r.q[k]) ? s[k] * std::sin(r.phi[k] * rad) : r.q[k];
        nRe += r.i[k] * std::cos(angleI[k] * rad);
        nIm += r.i[k] * std::sin(angleI[k] * rad);
    }
    if (r.tech) {
        lastDate_.clear();
        putInt(lastDate_, d, 2);
        lastDate_ += '.';
        putInt(lastDate_, m, 2);
        lastDate_ += '.';
        putInt(lastDate_, y % 100, 2);
        lastFrequency_.clear();
        putFixed(lastFrequency_, r.frequency, 2);
        lastN_.clear();
        putFixed(lastN_, r.n >= 0 ? r.n : std::hypot(nRe, nIm), 2);
        lastSpan_ = "69 \xD1\x87.10 \xD0\xBC.";  // "69 ч.10 м."
    }
    const bool shortAngles = !r.tech;  // a KkkFrame's angles come in their shortest form
    out += pcTimeText(r.utcMs, r.offsetMinutes);
    out += r.tech ? ",tech," : ",kkk,";
    putField(out, r.device);
    out += ',';
    out += lastDate_;
    out += ',';
    out += time;
    for (int k = 0; k < 3; ++k) {
        out += ',';
        putFixed(out, r.u[k], 1);
    }
    out += ',';
    out += lastFrequency_;
    for (int k = 0; k < 3; ++k) {
        out += ',';
        putFixed(out, r.i[k], 2);
    }
    out += ',';
    out += lastN_;
    for (const auto* v : {&s, &p, &q})
        for (int k = 0; k < 3; ++k) {
            out += ',';
            putFixed(out, (*v)[k], 1);
        }
    for (int k = 0; k < 3; ++k) {
        out += ',';
        putFixed(out, wrap(r.angleU[k]), 2, shortAngles);
    }
    for (int k = 0; k < 3; ++k) {
        out += ',';
        putFixed(out, angleI[k], 2, shortAngles);
    }
    for (int k = 0; k < 3; ++k) {
        out += ',';
        putFixed(out, r.phi[k], 2, shortAngles);
    }
    for (int k = 0; k < 3; ++k) {
        out += ',';
        putFixed(out, std::cos(r.phi[k] * rad), 3);
    }
    out += ',';
    out += lastSpan_;
    if (withCheck_) {
        out += ',';
        putField(out, r.check);
    }
    out += "\r\n";
}

namespace {

// Every row of the series into `buffer`, handed to `flush` whenever it holds a megabyte and at
// the end; false when `flush` fails.
template <typename Flush>
bool produce(const Series& series, std::string& buffer, Flush flush) {
    buffer += logHeader(series.withCheck);
    LogRows rows(series.withCheck);
    LogReading r;
    for (std::int64_t sec = 0; sec < series.seconds; ++sec) {
        r.offsetMinutes = series.offsetMinutes;
        if (series.script) series.script(sec, r);
        for (bool tech : {false, true}) {
            r.tech = tech;
            r.utcMs = series.startUtcMs + sec * 1000 + (tech ? 900 : 400);
            rows.append(r, buffer);
        }
        if (buffer.size() > (1u << 20) && !flush(buffer)) return false;
    }
    return flush(buffer);
}

}  // namespace

std::string logText(const Series& series) {
    std::string out;
    produce(series, out, [](std::string&) { return true; });
    return out;
}

bool writeLog(const std::string& path, const Series& series) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string buffer;
    const bool written = produce(series, buffer, [&](std::string& b) {
        const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
        b.clear();
        return ok;
    });
    return std::fclose(f) == 0 && written;
}

}  // namespace orvek::testing
