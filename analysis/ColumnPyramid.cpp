/*
 * Summarises a series in levels of blocks, each level merged from pairs of the one below, so that
 * a pixel column needs few reads. build() is extend() from nothing; extend() remakes the blocks
 * that appended readings reach and keeps the full ones before them. cell() trims its run to the
 * first and last value, then merges the largest blocks that fit. The values and flags are not
 * stored, so callers pass the same vectors each time, at least size() long.
 */
#include "analysis/ColumnPyramid.h"

#include <cmath>
#include <limits>

namespace orvek::analysis {
namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
constexpr PyramidBlock kEmpty{kNone, kNone, kNone, kNone};

// std::fmin and std::fmax take the other operand when one is NaN: "none" merges away.
void merge(PyramidBlock& into, const PyramidBlock& b) {
    into.lo = std::fmin(into.lo, b.lo);
    into.hi = std::fmax(into.hi, b.hi);
    into.scaleLo = std::fmin(into.scaleLo, b.scaleLo);
    into.scaleHi = std::fmax(into.scaleHi, b.scaleHi);
}

void mergeValue(PyramidBlock& into, float v, bool marked) {
    if (std::isnan(v)) return;
    into.lo = std::fmin(into.lo, v);
    into.hi = std::fmax(into.hi, v);
    if (marked) return;
    into.scaleLo = std::fmin(into.scaleLo, v);
    into.scaleHi = std::fmax(into.scaleHi, v);
}

}  // namespace

void ColumnPyramid::build(const std::vector<float>& values, const std::vector<std::uint8_t>& flags,
                          std::uint8_t markedBit) {
    // The reset must come before extend(), which calls back here when the bit differs or the
    // values are fewer than size_: with both set, it cannot.
    levels_.clear();
    size_ = 0;
    markedBit_ = markedBit;
    extend(values, flags, markedBit);
}

void ColumnPyramid::extend(const std::vector<float>& values, const std::vector<std::uint8_t>& flags,
                           std::uint8_t markedBit) {
    // Stored blocks hold only for one marked bit and unchanged earlier readings. A new bit or a
    // shorter vector starts over; earlier values altered in place go unnoticed.
    if (markedBit != markedBit_ || values.size() < size_) {
        build(values, flags, markedBit);
        return;
    }
    const std::size_t n = values.size();
    if (n == size_) return;
    if (levels_.empty()) levels_.emplace_back();
    // The base level: the last block may have been short, so it is made again from its start.
    std::vector<PyramidBlock>& base = levels_[0];
    // Rounded down to a block start: with size_ = 100, `from` is 96 and three full blocks stay.
    const std::size_t from = (size_ >> kBaseShift) << kBaseShift;
    base.resize(from >> kBaseShift);
    for (std::size_t start = from; start < n; start += std::size_t(1) << kBaseShift) {
        PyramidBlock b = kEmpty;
        const std::size_t end = std::min(n, start + (std::size_t(1) << kBaseShift));
        for (std::size_t i = start; i < end; ++i)
            mergeValue(b, values[i], (flags[i] & markedBit) != 0);
        base.push_back(b);
    }
    // Each level above from the one below, again from the block the new readings reached.
    for (std::size_t l = 1;; ++l) {
        // A single block covers all readings, so this is the top; resize drops anything above it.
        if (levels_[l - 1].size() <= 1) {
            levels_.resize(l);
            break;
        }
        if (levels_.size() <= l) levels_.emplace_back();  // before the references: it may move
        const std::vector<PyramidBlock>& below = levels_[l - 1];
        std::vector<PyramidBlock>& level = levels_[l];
        // Only blocks that were full before are kept: at size_ = 100, level 1 keeps 100 >> 6 = 1
        // and remakes the block from reading 64 on. A level just added has none to keep.
        const std::size_t keep = std::min(level.size(), (size_ >> (kBaseShift + l)));
        level.resize(keep);
        for (std::size_t k = keep; 2 * k < below.size(); ++k) {
            PyramidBlock b = below[2 * k];
            // An odd last block below goes up alone.
            if (2 * k + 1 < below.size()) merge(b, below[2 * k + 1]);
            level.push_back(b);
        }
    }
    size_ = n;
}

ColumnCell ColumnPyramid::cell(const std::vector<float>& values,
                               const std::vector<std::uint8_t>& flags, std::size_t begin,
                               std::size_t end) const {
    ColumnCell c;
    end = std::min(end, size_);
    if (begin >= end) return c;
    if (!firstValueFrom(values, begin, end, c.firstIndex)) return c;
    // The result needs no check: a first value exists, so a last one does.
    lastValueBefore(values, end, c.lastIndex);
    c.has = true;
    c.first = values[c.firstIndex];
    c.last = values[c.lastIndex];
    PyramidBlock sum = kEmpty;
    const std::size_t base = std::size_t(1) << kBaseShift;
    std::size_t i = c.firstIndex;
    const std::size_t stop = c.lastIndex + 1;
    while (i < stop) {
        // Readings 30 to 199 are taken as 30 and 31 singly, the blocks 32–63, 64–127 and 128–191,
        // then 192 to 199 singly.
        if ((i & (base - 1)) != 0 || i + base > stop) {
            mergeValue(sum, values[i], (flags[i] & markedBit_) != 0);
            ++i;
            continue;
        }
        // The largest whole block that starts here and ends in the run.
        std::size_t l = 0;
        while (l + 1 < levels_.size() && (i & ((base << (l + 1)) - 1)) == 0 &&
               i + (base << (l + 1)) <= stop)
            ++l;
        merge(sum, levels_[l][i >> (kBaseShift + l)]);
        i += base << l;
    }
    c.lo = sum.lo;
    c.hi = sum.hi;
    // NaN here means that every value in the run was marked.
    c.scaled = !std::isnan(sum.scaleLo);
    c.scaleLo = c.scaled ? sum.scaleLo : 0;
    c.scaleHi = c.scaled ? sum.scaleHi : 0;
    return c;
}

bool ColumnPyramid::firstValueFrom(const std::vector<float>& values, std::size_t from,
                                   std::size_t end, std::size_t& index) const {
    const std::size_t base = std::size_t(1) << kBaseShift;
    end = std::min(end, size_);
    for (std::size_t i = from; i < end;) {
        // `lo` takes in marked values too, so a block holding only marked ones is not skipped.
        if ((i & (base - 1)) == 0 && std::isnan(levels_[0][i >> kBaseShift].lo)) {
            i += base;  // a block with no value
            continue;
        }
        if (!std::isnan(values[i])) {
            index = i;
            return true;
        }
        ++i;
    }
    return false;
}

bool ColumnPyramid::lastValueBefore(const std::vector<float>& values, std::size_t before,
                                    std::size_t& index) const {
    const std::size_t base = std::size_t(1) << kBaseShift;
    for (std::size_t i = std::min(before, size_); i > 0;) {
        // `i` is one past the next candidate, so on a block border the block to test is the one
        // ending there, hence i - 1.
        if ((i & (base - 1)) == 0 && std::isnan(levels_[0][(i - 1) >> kBaseShift].lo)) {
            i -= base;
            continue;
        }
        --i;
        if (!std::isnan(values[i])) {
            index = i;
            return true;
        }
    }
    return false;
}

}  // namespace orvek::analysis
