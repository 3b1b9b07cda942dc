#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "record/MqttClock.h"

namespace orvek::testing {

// Time that moves only when the test says so. advance(ms) fires every timer that falls due on
// the way, each at its own time and in order; a timer started with nothing to wait (0 ms) fires
// from the event loop, as a QTimer does, so "never inside the caller's call" is kept here too.
// Declare the clock before whatever holds its timers: they must go first.
class ManualMqttClock : public MqttClock {
  public:
    qint64 nowMs() const override { return now_; }
    std::unique_ptr<MqttTimer> timer(std::function<void()> fired) override {
        return std::make_unique<Timer>(*this, std::move(fired));
    }

    void advance(qint64 ms) {
        const qint64 until = now_ + ms;
        fireDue(until);
        now_ = until;
    }
    // The active timers: what each was started with, and how long until it falls due.
    struct Pending {
        qint64 interval;
        qint64 dueIn;
    };
    std::vector<Pending> pending() const {
        std::vector<Pending> out;
        for (const Timer* t : timers_) {
            if (t->active) out.push_back({t->interval, t->due - now_});
        }
        return out;
    }

  private:
    class Timer : public MqttTimer {
      public:
        Timer(ManualMqttClock& clock, std::function<void()> fired)
            : clock_(clock), fired_(std::move(fired)) {
            clock_.timers_.push_back(this);
        }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void start(int ms) override {
            active = true;
            interval = std::max(ms, 0);
            due = clock_.now_ + interval;
            order = ++clock_.started_;
            if (ms <= 0) clock_.post();
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        ManualMqttClock& clock_;
        std::function<void()> fired_;
        bool active = false;
        qint64 interval = 0;
        qint64 due = 0;
        quint64 order = 0;
    };

    void fireDue(qint64 until) {
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : timers_) {
                if (!t->active || t->due > until) continue;
                if (!next || t->due < next->due || (t->due == next->due && t->order < next->order))
                    next = t;
            }
            if (!next) return;
            now_ = std::max(now_, next->due);
            next->active = false;
            next->fired_();  // may start, stop or destroy timers: nothing of `next` is used after
        }
    }
    void post() {
        if (posted_) return;
        posted_ = true;
        QTimer::singleShot(0, &context_, [this] {
            posted_ = false;
            fireDue(now_);
        });
    }

    // Far from 0, so that "a beat since the last send" never depends on where time began.
    qint64 now_ = 1'000'000;
    quint64 started_ = 0;
    std::vector<Timer*> timers_;
    QObject context_;
    bool posted_ = false;
};

}  // namespace orvek::testing
