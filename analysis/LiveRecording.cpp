#include "analysis/LiveRecording.h"

#include <algorithm>
#include <cmath>

namespace orvek::analysis {
namespace {

// The reading's field behind each column of a Recording, in Quantity order.
constexpr Field kColumnFields[kQuantityCount] = {
    Field::VoltageA, Field::VoltageB, Field::VoltageC, Field::CurrentA,  Field::CurrentB,
    Field::CurrentC, Field::CurrentN, Field::PowerSA,  Field::PowerSB,   Field::PowerSC,
    Field::PowerPA,  Field::PowerPB,  Field::PowerPC,  Field::PowerQA,   Field::PowerQB,
    Field::PowerQC,  Field::AngleUA,  Field::AngleUB,  Field::AngleUC,   Field::AngleIA,
    Field::AngleIB,  Field::AngleIC,  Field::AngleUIA, Field::AngleUIB,  Field::AngleUIC,
    Field::CosA,     Field::CosB,     Field::CosC,     Field::Frequency,
};

template <typename T>
void eraseFront(std::vector<T>& v, std::size_t n) {
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

void LiveRecording::append(const Reading& reading, qint64 utcMs) {
    // Room for the whole bound at once past half of it, so that the columns never hold twice
    // what they use, as doubling would leave them.
    if (r_.time.size() == r_.time.capacity() && r_.time.size() >= kMaxReadings / 2)
        r_.reserve(kMaxReadings + kTrimReadings + 1);
    r_.pushTime(reading.pcTime, utcMs);
    r_.flags.push_back(
        static_cast<std::uint8_t>((reading.kind == FrameKind::Tech ? Recording::kTech : 0) |
                                  (reading.marked() ? Recording::kMarked : 0)));
    const char16_t mark = reading.wiringMark.unicode();
    r_.wiring.push_back(mark > 0 && mark < 0x80 ? static_cast<std::uint8_t>(mark) : kWiringUnknown);
    // The instrument's clock is the report's check, which a live history does not make.
    r_.deviceClock.push_back(kNoDeviceClock);
    for (int q = 0; q < kQuantityCount; ++q) {
        // 1E400 is an extended number but no float: no point on a plot.
        const double v = reading.number(kColumnFields[q]);
        const bool fits = std::isfinite(v) && std::fabs(v) <= 3.4e38;
        r_.values[static_cast<std::size_t>(q)].push_back(fits ? static_cast<float>(v) : kNoValue);
    }
    if (reading.has(Field::DeviceNumber)) {
        QString device = reading.text(Field::DeviceNumber);
        device.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (!device.isEmpty()) r_.device = device;
    }
}

void LiveRecording::dropFront(std::size_t n) {
    eraseFront(r_.time, n);
    eraseFront(r_.offset, n);
    eraseFront(r_.flags, n);
    eraseFront(r_.wiring, n);
    eraseFront(r_.deviceClock, n);
    for (auto& c : r_.values) eraseFront(c, n);
}

LiveRecording::Change LiveRecording::add(const Reading& reading) {
    const qint64 t = reading.pcTime.toMSecsSinceEpoch();
    // One time axis cannot hold a clock set back: the history starts anew.
    const bool restart = !r_.empty() && t < r_.time.back();
    if (restart) clear();
    append(reading, t);
    if (restart) return Change::Restarted;

    std::size_t drop = 0;
    if (r_.time.front() < t - kKeptMsecs - kTrimMsecs)
        drop = static_cast<std::size_t>(
            std::lower_bound(r_.time.begin(), r_.time.end(), t - kKeptMsecs) - r_.time.begin());
    if (r_.size() > kMaxReadings + kTrimReadings) {
        const std::size_t over = r_.size() - kMaxReadings;
        // Those also older than a day are no loss to the bound.
        if (over > drop) droppedByCount_ += static_cast<qint64>(over - drop);
        drop = std::max(drop, over);
    }
    if (drop == 0) return Change::Appended;
    dropFront(drop);
    return Change::Trimmed;
}

void LiveRecording::clear() {
    r_ = Recording();
    droppedByCount_ = 0;
}

}  // namespace orvek::analysis
