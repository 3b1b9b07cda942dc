#include "analysis/PlotSeries.h"

#include <algorithm>
#include <cmath>

#include "analysis/Derived.h"

namespace orvek::analysis {
namespace {

// The readings log's names of the recording's columns, in Quantity order.
const char* const kColumnKeys[kQuantityCount] = {
    "VoltageA", "VoltageB", "VoltageC", "CurrentA", "CurrentB",  "CurrentC", "CurrentN", "PowerSA",
    "PowerSB",  "PowerSC",  "PowerPA",  "PowerPB",  "PowerPC",   "PowerQA",  "PowerQB",  "PowerQC",
    "AngleUA",  "AngleUB",  "AngleUC",  "AngleIA",  "AngleIB",   "AngleIC",  "AngleUIA", "AngleUIB",
    "AngleUIC", "CosA",     "CosB",     "CosC",     "Frequency",
};
const char* const kDerivedKeys[kDerivedCount] = {
    "VoltageU2", "VoltageU0", "CurrentU2",    "CurrentU0",    "CurrentSum",     "PowerP",
    "PowerQ",    "PowerS",    "ActiveImport", "ActiveExport", "ReactiveImport", "ReactiveExport",
};

// A line runs between two values only across readings that do not carry the series; past this
// many readings between them it is taken as broken without looking (a stretch that long without
// a value is a gap in all but the most crowded of recordings).
constexpr std::size_t kLongestLook = 64;

bool isEnergy(DerivedQuantity d) {
    return d >= DerivedQuantity::ActiveImport;
}

float asFloat(double v) {
    return std::isfinite(v) ? static_cast<float>(v) : kNoValue;
}

}  // namespace

QString seriesKey(SeriesId s) {
    return QString::fromLatin1(s < kQuantityCount ? kColumnKeys[s]
                                                  : kDerivedKeys[s - kQuantityCount]);
}

bool techOnly(SeriesId s) {
    return s == seriesOf(Quantity::Frequency) || s == seriesOf(Quantity::CurrentN);
}

bool carries(const Recording& r, std::size_t i, SeriesId s) {
    return !techOnly(s) || r.isTech(i);
}

bool cumulative(SeriesId s) {
    return s >= seriesOf(DerivedQuantity::ActiveImport);
}

PlotSeries::PlotSeries(const Recording& r, std::int64_t gapMs)
    : r_(r), gapMs_(gapMs), energy_(gapMs) {}

void PlotSeries::reset() {
    for (auto& d : derived_) d.clear();
    for (auto& p : pyramids_) p = ColumnPyramid();
    energy_ = EnergyIntegrator(gapMs_);
    energyRows_ = 0;
}

std::size_t PlotSeries::bytes() const {
    std::size_t b = 0;
    for (const auto& d : derived_) b += d.capacity() * sizeof(float);
    for (const auto& p : pyramids_)
        for (int l = 0; l < p.levels(); ++l) b += p.level(l).capacity() * sizeof(PyramidBlock);
    return b;
}

void PlotSeries::extendEnergy() {
    auto& ai = derived_[static_cast<int>(DerivedQuantity::ActiveImport)];
    auto& ae = derived_[static_cast<int>(DerivedQuantity::ActiveExport)];
    auto& ri = derived_[static_cast<int>(DerivedQuantity::ReactiveImport)];
    auto& re = derived_[static_cast<int>(DerivedQuantity::ReactiveExport)];
    for (auto* c : {&ai, &ae, &ri, &re}) c->reserve(r_.size());
    for (std::size_t i = energyRows_; i < r_.size(); ++i) {
        energy_.add(r_, i);
        const EnergyTotals& t = energy_.totals();
        ai.push_back(static_cast<float>(t.activeImport[3] / 1000));
        ae.push_back(static_cast<float>(t.activeExport[3] / 1000));
        ri.push_back(static_cast<float>(t.reactiveImport[3] / 1000));
        re.push_back(static_cast<float>(t.reactiveExport[3] / 1000));
    }
    energyRows_ = r_.size();
}

void PlotSeries::extendDerived(DerivedQuantity d) {
    if (isEnergy(d)) return extendEnergy();
    std::vector<float>& out = derived_[static_cast<int>(d)];
    out.reserve(r_.size());
    for (std::size_t i = out.size(); i < r_.size(); ++i) {
        double v = 0;
        switch (d) {
            case DerivedQuantity::VoltageU2:
                v = voltageSequence(r_, i).u2;
                break;
            case DerivedQuantity::VoltageU0:
                v = voltageSequence(r_, i).u0;
                break;
            case DerivedQuantity::CurrentU2:
                v = currentSequence(r_, i).u2;
                break;
            case DerivedQuantity::CurrentU0:
                v = currentSequence(r_, i).u0;
                break;
            case DerivedQuantity::CurrentSum:
                v = currentVectorSum(r_, i);
                break;
            case DerivedQuantity::PowerP:
                v = powerTotals(r_, i).p;
                break;
            case DerivedQuantity::PowerQ:
                v = powerTotals(r_, i).q;
                break;
            default:
                v = powerTotals(r_, i).s;
                break;
        }
        out.push_back(asFloat(v));
    }
}

const std::vector<float>& PlotSeries::values(SeriesId s) {
    if (s < kQuantityCount) return r_.values[static_cast<std::size_t>(s)];
    const auto d = static_cast<DerivedQuantity>(s - kQuantityCount);
    if (derived_[static_cast<int>(d)].size() < r_.size()) extendDerived(d);
    return derived_[static_cast<int>(d)];
}

const ColumnPyramid& PlotSeries::pyramid(SeriesId s) {
    ColumnPyramid& p = pyramids_[static_cast<std::size_t>(s)];
    if (p.size() < r_.size()) p.extend(values(s), r_.flags, Recording::kMarked);
    return p;
}

bool joinedValues(const Recording& r, SeriesId s, std::size_t a, std::size_t b,
                  std::int64_t silenceMs) {
    if (b <= a || r.time[b] - r.time[a] > silenceMs) return false;
    if (b - a > kLongestLook) return false;
    for (std::size_t i = a + 1; i < b; ++i)
        if (carries(r, i, s)) return false;  // it carried no value: a gap
    return true;
}

SeriesColumns seriesColumns(PlotSeries& series, SeriesId s, const std::vector<std::size_t>& bounds,
                            std::int64_t silenceMs) {
    SeriesColumns out;
    if (bounds.size() < 2) return out;
    const Recording& r = series.recording();
    const std::vector<float>& v = series.values(s);
    const ColumnPyramid& p = series.pyramid(s);
    const std::size_t columns = bounds.size() - 1;
    out.cells.resize(columns);
    out.joined.assign(columns, 0);
    std::size_t at = 0;
    std::optional<std::size_t> previous;
    if (p.lastValueBefore(v, bounds.front(), at)) previous = at;
    out.before = previous;
    for (std::size_t k = 0; k < columns; ++k) {
        ColumnCell& c = out.cells[k];
        c = p.cell(v, r.flags, bounds[k], bounds[k + 1]);
        if (!c.has) continue;
        out.joined[k] = previous && joinedValues(r, s, *previous, c.firstIndex, silenceMs);
        previous = c.lastIndex;
    }
    if (p.firstValueFrom(v, bounds.back(), p.size(), at)) {
        out.after = at;
        out.afterJoined = previous && joinedValues(r, s, *previous, at, silenceMs);
    }
    return out;
}

std::optional<std::size_t> readingAt(const Recording& r, std::int64_t atMs, std::int64_t fromMs,
                                     std::int64_t toMs, std::int64_t silenceMs) {
    if (r.empty()) return std::nullopt;
    const auto it = std::lower_bound(r.time.begin(), r.time.end(), atMs);
    const std::size_t after = static_cast<std::size_t>(it - r.time.begin());
    const bool hasBefore = after > 0;
    const bool hasNext = after < r.size();
    std::size_t nearest = 0;
    if (!hasBefore)
        nearest = after;
    else if (!hasNext)
        nearest = after - 1;
    else
        nearest = atMs - r.time[after - 1] <= r.time[after] - atMs ? after - 1 : after;
    const bool inColumn = r.time[nearest] >= fromMs && r.time[nearest] < toMs;
    const bool onALine = hasBefore && hasNext && r.time[after] - r.time[after - 1] <= silenceMs;
    if (!inColumn && !onALine) return std::nullopt;
    return nearest;
}

std::optional<std::size_t> nearestWithValue(PlotSeries& series, SeriesId s, std::size_t i,
                                            std::int64_t silenceMs) {
    const Recording& r = series.recording();
    const std::vector<float>& v = series.values(s);
    if (i >= v.size()) return std::nullopt;
    if (hasValue(v[i])) return i;
    const auto near = [&](std::size_t j) {
        return j < v.size() && hasValue(v[j]) && std::llabs(r.time[j] - r.time[i]) <= silenceMs;
    };
    for (std::size_t d = 1; d <= kLongestLook; ++d) {
        if (d <= i && near(i - d)) return i - d;
        if (near(i + d)) return i + d;
    }
    return std::nullopt;
}

SeriesStats seriesStats(const Recording& r, const std::vector<float>& values, IndexRange range,
                        bool isCumulative) {
    SeriesStats out;
    range.end = std::min(range.end, values.size());
    std::vector<double> present;
    present.reserve(range.size());
    double sum = 0;
    double lo = 0;
    double hi = 0;
    std::optional<std::size_t> first, last;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const float v = values[i];
        if (!hasValue(v)) continue;
        if (!first) first = i;
        last = i;
        if (r.isMarked(i)) {
            ++out.markedLeftOut;
            continue;
        }
        if (present.empty()) lo = hi = v;
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
        sum += v;
        present.push_back(v);
    }
    if (isCumulative && first) out.added = double(values[*last]) - double(values[*first]);
    out.stats.count = present.size();
    if (present.empty()) return out;
    out.stats.minimum = lo;
    out.stats.maximum = hi;
    out.stats.mean = sum / static_cast<double>(present.size());
    out.stats.p95 = percentile(present, 95);
    return out;
}

}  // namespace orvek::analysis
