// Load and the whole analysis of readings logs, as the report program will run them, printing a
// summary of each instrument and the time each step took (bench/report_vs_pandas.sh).
//   analysis_summary [--threads N] PATH...
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "analysis/Analysis.h"

// The process's peak resident memory so far, in MB (VmHWM).
double peakMb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace orvek::analysis;
    QStringList paths = app.arguments().mid(1);
    LoadOptions options;
    if (paths.size() >= 2 && paths[0] == QLatin1String("--threads")) {
        options.threads = paths[1].toInt();
        paths = paths.mid(2);
    }
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: analysis_summary [--threads N] PATH...\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    const LoadResult loaded = load(paths, options);
    const qint64 loadMs = clock.elapsed();
    const double loadPeak = peakMb();
    if (!loaded.ok()) {
        std::fprintf(stderr, "analysis_summary: %s\n", qPrintable(loaded.error));
        return 2;
    }
    for (const InstrumentLoad& in : loaded.instruments) {
        clock.restart();
        const Analysis a = analyse(in);
        const qint64 analyseMs = clock.elapsed();
        const Recording& r = in.recording;
        std::printf(
            "instrument %s: %zu readings (%.1f MB, %zu bytes each), %lld failed rows, "
            "%lld duplicates, %lld failed decodes\n",
            qPrintable(r.device), r.size(), static_cast<double>(r.bytes()) / 1e6,
            Recording::bytesPerReading(), static_cast<long long>(in.rowsFailed),
            static_cast<long long>(in.duplicates), static_cast<long long>(in.failedDecodes));
        std::printf("  spacing %.0f ms, gaps %zu, events %zu, energy %.3f kWh imported\n",
                    a.spacing.medianMs, a.quality.gaps.size(), a.events.size(),
                    a.energy.activeImport[3] / 1000);
        for (const Assessment& c : a.criteria) {
            if (!c.wholeSpan) continue;
            static const char* verdicts[] = {"no data", "pass", "fail"};
            std::printf("  %-9s N=%lld N1=%lld N2=%lld invalid=%lld flagged=%lld p95=%.3f %s\n",
                        qPrintable(criterionName(c.criterion)), static_cast<long long>(c.n),
                        static_cast<long long>(c.n1), static_cast<long long>(c.n2),
                        static_cast<long long>(c.invalid), static_cast<long long>(c.flagged), c.p95,
                        verdicts[static_cast<int>(c.verdict)]);
        }
        std::printf("  clock offset %.1f s, drift %.2f s/day\n", a.quality.clock.offsetAtEndS,
                    a.quality.clock.driftSPerDay);
        std::printf("  load %lld ms (peak %.0f MB), analysis %lld ms (peak %.0f MB)\n",
                    static_cast<long long>(loadMs), loadPeak, static_cast<long long>(analyseMs),
                    peakMb());
    }
    return 0;
}
