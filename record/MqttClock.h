#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace orvek {

// The publisher's time: a monotonic clock in milliseconds and single-shot timers on it, so that
// its tests move time themselves (tests/record/ManualMqttClock.h) and wait for no beat, back-off
// or timeout on the wall clock. A timer fires from the owner's event loop, never inside the call
// that started it, so a zero-time timer is "as soon as the caller has returned".
class MqttTimer {
  public:
    virtual ~MqttTimer() = default;
    // Fires once `ms` from now; starting an active timer starts it afresh.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class MqttClock {
  public:
    virtual ~MqttClock() = default;
    virtual qint64 nowMs() const = 0;
    // A stopped timer that calls `fired` on the calling thread's event loop.
    virtual std::unique_ptr<MqttTimer> timer(std::function<void()> fired) = 0;
};

// The steady clock and QTimer.
MqttClock& systemMqttClock();

}  // namespace orvek
