#pragma once

#include <QDateTime>
#include <algorithm>
#include <functional>

namespace orvek {

// The PC's local date and time. Tests inject a fixed instant.
using LocalClock = std::function<QDateTime()>;

// Blocks the calling (GUI) thread for at least `ms` milliseconds. Tests inject a recorder.
using Pause = std::function<void(int ms)>;

// A timer's interval for a wait of `us` microseconds: whole milliseconds rounded up, so that it
// never runs out early, from 0 to the longest a timer takes.
inline int timerMs(qint64 us) {
    return static_cast<int>(std::clamp<qint64>((us + 999) / 1000, 0, 1 << 30));
}

LocalClock systemClock();
// Sleeps for at least `ms` milliseconds, measured on a monotonic clock.
Pause systemPause();

}  // namespace orvek
