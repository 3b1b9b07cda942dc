#include "record/MqttClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace orvek {
namespace {

class SystemTimer : public MqttTimer {
  public:
    explicit SystemTimer(std::function<void()> fired) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, std::move(fired));
    }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

class SystemClock : public MqttClock {
  public:
    SystemClock() { start_.start(); }
    qint64 nowMs() const override { return start_.elapsed(); }
    std::unique_ptr<MqttTimer> timer(std::function<void()> fired) override {
        return std::make_unique<SystemTimer>(std::move(fired));
    }

  private:
    QElapsedTimer start_;
};

}  // namespace

MqttClock& systemMqttClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace orvek
