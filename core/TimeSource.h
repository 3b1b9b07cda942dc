#pragma once

#include <QDateTime>
#include <functional>

namespace orvek {

// The PC's local date and time. Tests inject a fixed instant.
using LocalClock = std::function<QDateTime()>;

// Blocks the calling (GUI) thread for at least `ms` milliseconds. Tests inject a recorder.
using Pause = std::function<void(int ms)>;

LocalClock systemClock();
// Sleeps for at least `ms` milliseconds, measured on a monotonic clock.
Pause systemPause();

}  // namespace orvek
