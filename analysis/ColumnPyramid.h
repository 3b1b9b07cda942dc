#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The plots of a long recording draw one column per pixel: the lowest, highest, first and last
// value of the readings in it. A week holds 1.2 million readings, so a column of the whole week's
// plot holds some 1500 of them, and reading each at every change of span would cost tens of
// milliseconds a series. The pyramid keeps the lowest and highest value of every block of 32
// readings, of every block of 64, and so on up: any run of readings is then a few blocks and at
// most 62 readings at its ends, whatever its length, and its column comes out exactly as if
// every reading had been read.
namespace orvek::analysis {

// One pixel column's worth of one series.
struct ColumnCell {
    float lo = 0, hi = 0;            // of every value in the column
    float first = 0, last = 0;       // the first and last value, by time
    float scaleLo = 0, scaleHi = 0;  // of the values of unmarked readings: what the axis takes
    std::size_t firstIndex = 0;      // the readings of `first` and `last`
    std::size_t lastIndex = 0;
    bool has = false;     // a value is in the column
    bool scaled = false;  // ... and one of an unmarked reading
};

// The lowest and highest value of a block, of all its values and of its unmarked readings' (NaN:
// none).
struct PyramidBlock {
    float lo, hi, scaleLo, scaleHi;
};

class ColumnPyramid {
  public:
    static constexpr int kBaseShift = 5;  // the smallest blocks hold 2^5 = 32 readings

    // Summaries of `values` (NaN: no value); a reading whose flag has `markedBit` set takes no
    // part in the scale.
    void build(const std::vector<float>& values, const std::vector<std::uint8_t>& flags,
               std::uint8_t markedBit);
    // The readings appended to `values` since the last build or extend, summarised too.
    void extend(const std::vector<float>& values, const std::vector<std::uint8_t>& flags,
                std::uint8_t markedBit);
    std::size_t size() const { return size_; }

    // The cell of readings [begin, end) of the same `values` and `flags`.
    ColumnCell cell(const std::vector<float>& values, const std::vector<std::uint8_t>& flags,
                    std::size_t begin, std::size_t end) const;
    // The last reading before `before` that has a value, and the first at or after `from`
    // (false: none), skipping empty blocks whole.
    bool lastValueBefore(const std::vector<float>& values, std::size_t before,
                         std::size_t& index) const;
    bool firstValueFrom(const std::vector<float>& values, std::size_t from, std::size_t end,
                        std::size_t& index) const;

    // The levels: level l holds a block of 2^(kBaseShift + l) readings per entry, the last one
    // possibly short (it ends with the readings).
    int levels() const { return static_cast<int>(levels_.size()); }
    const std::vector<PyramidBlock>& level(int l) const {
        return levels_[static_cast<std::size_t>(l)];
    }

  private:
    std::vector<std::vector<PyramidBlock>> levels_;
    std::size_t size_ = 0;
    std::uint8_t markedBit_ = 0;
};

}  // namespace orvek::analysis
