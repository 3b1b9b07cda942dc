#include "clock/ClockSetting.h"

#include "core/Error.h"

#include <QByteArray>
#include <QDateTime>

namespace orvek {

namespace {

constexpr int kTicks = 10;  // seconds the instrument has to echo the PIN
constexpr int kTickMs = 1000;
constexpr int kDesignIntervalMs = 10000;
constexpr int kPinLength = 4;

}  // namespace

ClockSetting::ClockSetting(SerialPort& port, DisplayFields& fields, PinState& pin, Pause pause,
                           LocalClock clock, ShowMessage message, ShowPinDialog pinDialog,
                           QObject* parent)
    : QObject(parent),
      port_(port),
      fields_(fields),
      pin_(pin),
      pause_(std::move(pause)),
      clock_(std::move(clock)),
      message_(std::move(message)),
      pinDialog_(std::move(pinDialog)),
      clickButton11_([this] { Button11Click(); }) {
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(kDesignIntervalMs);
    // A tick comes from the event loop, where an exception must not arrive: a serial failure ends
    // that tick and is shown like any other.
    connect(&Timer2, &QTimer::timeout, this, [this] {
        try {
            Timer2Timer();
        } catch (const Error& e) {
            message_(e.text());
        }
    });
}

void ClockSetting::sendByte(char c) {
    port_.write(QByteArray(1, c));
}

void ClockSetting::Button12Click() {
    pin_.pinCapture.clear();
    if (!port_.isOpen()) {
        message_(kMsgConnectPort);
        return;
    }
    pinDialog_();
    fields_.clearView(View::PinCaptureView);
    if (pin_.enteredPin.isEmpty()) return;
    if (pin_.enteredPin.size() != kPinLength) {
        message_(kMsgPinLength);
        return;
    }
    if (!port_.isOpen()) return;

    // The instrument listens only while DTR is low; it answers "i" with text holding its PIN.
    port_.setDtr(false);
    pause_(5);
    sendByte('c');
    pin_.pinCaptureActive = true;
    pause_(5);
    sendByte('i');
    pause_(5);
    Timer2.start(kTickMs);
    countdown_ = kTicks;
    port_.setDtr(true);
}

void ClockSetting::Timer2Timer() {
    --countdown_;
    if (countdown_ < 1) {
        Timer2.stop();
        pin_.pinCaptureActive = false;
        pin_.pinCapture.clear();
        message_(kMsgTimeout);
        // The port may have gone while the message was open.
        if (port_.isOpen()) closePhase();
        return;
    }
    // Only a whole PIN confirms: a start that ended on an empty or short PIN while this wait was
    // running must not let every reply pass the check.
    if (pin_.enteredPin.size() != kPinLength || !pin_.pinCapture.contains(pin_.enteredPin)) return;

    pin_.pinCaptureActive = false;
    Timer2.stop();
    lastWrite_ = WriteResult::NotConnected;
    clickButton11_();
    if (port_.isOpen()) closePhase();
    switch (lastWrite_) {
        case WriteResult::Written:
            message_(kMsgTimeSet);
            break;
        case WriteResult::YearOutOfRange:
            message_(kMsgYearOutOfRange);
            break;
        case WriteResult::NotConnected:
            // Nothing reached the instrument, so its clock was not set.
            message_(kMsgConnectPort);
            break;
    }
}

void ClockSetting::Button11Click() {
    lastWrite_ = WriteResult::NotConnected;
    if (!port_.isOpen()) return;

    port_.setDtr(false);
    sendByte('c');
    port_.setDtr(true);
    pause_(5);

    // One reading, so that every field comes from the same instant.
    const QDateTime now = clock_();
    const int dayOfWeek = instrumentDayOfWeek(now.date().dayOfWeek());
    setPcClockFields(fields_, now);

    const int day = fields_.get(Field::PcDay).toInt();
    const int month = fields_.get(Field::PcMonth).toInt();
    const auto year = static_cast<std::uint16_t>(fields_.get(Field::PcYear).toInt() - 2000);
    const int hour = fields_.get(Field::PcHour).toInt();
    const int minute = fields_.get(Field::PcMinute).toInt();
    const int second = fields_.get(Field::PcSecond).toInt();

    if (year <= 99) {
        port_.setDtr(false);
        sendByte('t');
        for (const int v :
             {int(packedBcd(second)), int(packedBcd(minute)), int(packedBcd(hour)), dayOfWeek,
              int(packedBcd(day)), int(packedBcd(month)), int(packedBcd(year))}) {
            pause_(1);
            sendByte(static_cast<char>(v));
        }
        pause_(1);
        port_.setDtr(true);
        pause_(5);
    }

    // "r" ends the instrument's clock mode, whether or not a time went out.
    port_.setDtr(false);
    sendByte('r');
    sendByte('r');
    sendByte('r');
    port_.setDtr(true);
    lastWrite_ = year <= 99 ? WriteResult::Written : WriteResult::YearOutOfRange;
}

void ClockSetting::closePhase() {
    port_.setDtr(false);
    pause_(5);
    sendByte('r');
    pause_(5);
    sendByte('r');
    pause_(5);
    port_.setDtr(true);
}

}  // namespace orvek
