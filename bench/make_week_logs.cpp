// Readings logs at the instrument's pace for the analysis benchmarks: one file a day, a kkk and a
// tech row every second, values drifting like the simulated network's, with a dip of a few
// seconds, a swell and a short interruption each day so the analysis has events to find.
//   make_week_logs FOLDER DAYS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/LogWriter.h"

namespace {

// A small, fast, reproducible generator: the same logs on every run.
struct Lcg {
    std::uint64_t state = 12345;
    double next() {  // in [-1, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 52) - 1.0;
    }
};

void drift(Lcg& g, double& x, double target, double pull, double step) {
    x += pull * (target - x) + step * g.next();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_week_logs FOLDER DAYS\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int days = std::atoi(argv[2]);
    // 2026-01-05 00:00 at +03:00, so each file is one local day.
    const std::int64_t start = 1767571200000LL - 3 * 3600 * 1000;
    Lcg g;
    std::array<double, 3> u{230, 230, 230}, i{5.0, 4.8, 5.2}, phi{25, 25, 25};
    double f = 50;
    for (int d = 0; d < days; ++d) {
        orvek::testing::Series s;
        s.startUtcMs = start + static_cast<std::int64_t>(d) * 86400000;
        s.offsetMinutes = 180;
        s.seconds = 86400;
        s.script = [&](std::int64_t sec, orvek::testing::LogReading& r) {
            for (int k = 0; k < 3; ++k) {
                drift(g, u[k], 230, 0.1, 0.4);
                drift(g, i[k], 5.0, 0.1, 0.05);
                drift(g, phi[k], 25, 0.1, 0.3);
            }
            drift(g, f, 50, 0.2, 0.01);
            r.u = u;
            r.i = i;
            r.phi = phi;
            r.frequency = f;
            r.angleU = {0, -120 + 0.1 * g.next(), 120 + 0.1 * g.next()};
            if (sec >= 3600 && sec < 3604) r.u[1] = 180;           // a dip on B
            if (sec >= 7200 && sec < 7210) r.u = {256, 257, 255};  // a swell
            if (sec >= 10800 && sec < 10830) r.u = {0, 0, 0};      // an interruption
            r.deviceOffsetMs = 12000 + (static_cast<std::int64_t>(d) * 86400 + sec) / 43;
        };
        char name[96];
        std::snprintf(name, sizeof name, "/orvek-000123-202601%02d-000000.csv", 5 + d);
        if (!orvek::testing::writeLog(folder + name, s)) {
            std::fprintf(stderr, "make_week_logs: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
