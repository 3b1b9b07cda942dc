// The library's 10-minute and 10-second values as JSON, for tests/analysis/check_intervals.py to
// hold against its own numpy computation from the same CSV.
//   analysis_intervals write FOLDER   writes the logs the check uses
//   analysis_intervals print FILE     prints the intervals of the log's one instrument
#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/Analysis.h"
#include "tests/support/LogWriter.h"

namespace {

using namespace orvek::analysis;

void printSeries(const char* name, const AggregateSeries& s, bool last) {
    std::printf("\"%s\":{\"spacing\":%.17g,\"values\":[", name, s.spacingMs);
    for (std::size_t k = 0; k < s.values.size(); ++k) {
        const AggregateValue& v = s.values[k];
        std::printf("%s[%lld,%.17g,%d,%s]", k ? "," : "", static_cast<long long>(v.start),
                    std::isnan(v.value) ? -1.0 : v.value, v.readings, v.invalid ? "true" : "false");
    }
    std::printf("]}%s", last ? "" : ",");
}

int writeLogs(const std::string& folder) {
    using orvek::testing::LogReading;
    // Three hours and a half at +03:00 with a gap of 25 minutes, the voltages and angles moving
    // every second; and two hours at +05:45 starting 7 minutes past a tick.
    orvek::testing::Series a;
    a.startUtcMs = 1767571200000LL + 123'000;
    a.offsetMinutes = 180;
    a.seconds = 3 * 3600 + 1800;
    a.script = [](std::int64_t sec, LogReading& r) {
        const double x = static_cast<double>(sec);
        r.u = {230 + 8 * std::sin(x / 500), 228 + 5 * std::cos(x / 333), 231 - (sec % 97) / 10.0};
        r.angleU = {0, -120 + std::sin(x / 50), 120 + (sec % 13) / 10.0};
        r.frequency = 50 + 0.05 * std::sin(x / 40);
    };
    orvek::testing::Series b = a;
    b.startUtcMs = 1767571200000LL + 7 * 60'000 + 30'000;
    b.offsetMinutes = 345;
    b.seconds = 2 * 3600;
    std::string text = orvek::testing::logText(a);
    // The gap: rows from 01:00 to 01:25 UTC taken out.
    const std::string cutFrom = orvek::testing::pcTimeText(1767571200000LL + 3'600'400, 180);
    const std::string cutTo = orvek::testing::pcTimeText(1767571200000LL + 5'100'400, 180);
    const std::size_t from = text.find(cutFrom);
    const std::size_t to = text.find(cutTo);
    if (from == std::string::npos || to == std::string::npos) return 1;
    text.erase(from, to - from);
    std::FILE* f = std::fopen((folder + "/plus0300.csv").c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        return 1;
    return orvek::testing::writeLog(folder + "/plus0545.csv", b) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: analysis_intervals write FOLDER | print FILE\n");
        return 2;
    }
    const std::string command = argv[1];
    if (command == "write") return writeLogs(argv[2]);
    const LoadResult loaded = load({QString::fromLocal8Bit(argv[2])});
    if (!loaded.ok() || loaded.instruments.size() != 1) {
        std::fprintf(stderr, "analysis_intervals: %s\n", qPrintable(loaded.error));
        return 2;
    }
    const Analysis a = analyse(loaded.instruments[0]);
    std::printf("{");
    printSeries("VoltageA", a.intervals.voltage[0], false);
    printSeries("VoltageB", a.intervals.voltage[1], false);
    printSeries("VoltageC", a.intervals.voltage[2], false);
    printSeries("Unbalance", a.intervals.unbalance, false);
    printSeries("Frequency", a.intervals.frequency, true);
    std::printf("}\n");
    return 0;
}
