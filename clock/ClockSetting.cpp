#include "clock/ClockSetting.h"

#include <QDateTime>

#include "core/Error.h"
#include "core/Protocol.h"

namespace orvek {

using namespace protocol;

namespace {

constexpr int kTicks = 10;  // seconds the instrument has to echo the PIN
constexpr int kTickMs = 1000;
// What the timer holds until the first exchange, as the window was designed. No tick ever comes
// at it: every start sets kTickMs before the timer runs.
constexpr int kUnusedDesignIntervalMs = 10000;
constexpr int kPinLength = 4;

}  // namespace

ClockSetting::ClockSetting(CommandChannel& channel, DisplayFields& fields, PinState& pin,
                           LocalClock clock, ShowMessage message, ShowPinDialog pinDialog,
                           QObject* parent)
    : QObject(parent),
      channel_(channel),
      fields_(fields),
      pin_(pin),
      clock_(std::move(clock)),
      message_(std::move(message)),
      pinDialog_(std::move(pinDialog)) {
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(kUnusedDesignIntervalMs);
    // A tick comes from the event loop, where an exception must not arrive: a serial failure ends
    // that tick and is shown like any other.
    connect(&Timer2, &QTimer::timeout, this, [this] {
        try {
            tick();
        } catch (const Error& e) {
            message_(e.text());
        }
    });
}

void ClockSetting::sendByte(int byte) {
    channel_.write(QString(QChar(static_cast<char16_t>(byte))));
}

void ClockSetting::start() {
    pin_.pinCapture.clear();
    if (!channel_.connected()) {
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
    if (!channel_.connected()) return;

    // The instrument answers "i" with text holding its PIN.
    channel_.dtrLow();
    channel_.pause(kStepPauseMs);
    sendByte(kClockMode);
    pin_.pinCaptureActive = true;
    channel_.pause(kStepPauseMs);
    sendByte(kAskPin);
    channel_.pause(kStepPauseMs);
    Timer2.start(kTickMs);
    countdown_ = kTicks;
    channel_.dtrHigh();
}

void ClockSetting::tick() {
    --countdown_;
    if (countdown_ < 1) {
        Timer2.stop();
        pin_.pinCaptureActive = false;
        pin_.pinCapture.clear();
        message_(kMsgTimeout);
        // The port may have gone while the message was open.
        if (channel_.connected()) closePhase();
        return;
    }
    // Only a whole PIN confirms: a start that ended on an empty or short PIN while this wait was
    // running must not let every reply pass the check.
    if (pin_.enteredPin.size() != kPinLength || !pin_.pinCapture.contains(pin_.enteredPin)) return;

    pin_.pinCaptureActive = false;
    Timer2.stop();
    writeTime();
    if (channel_.connected()) closePhase();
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

void ClockSetting::writeTime() {
    lastWrite_ = WriteResult::NotConnected;
    if (!channel_.connected()) return;

    channel_.dtrLow();
    sendByte(kClockMode);
    channel_.dtrHigh();
    channel_.pause(kStepPauseMs);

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
        channel_.dtrLow();
        sendByte(kSetTime);
        for (const int v :
             {int(packedBcd(second)), int(packedBcd(minute)), int(packedBcd(hour)), dayOfWeek,
              int(packedBcd(day)), int(packedBcd(month)), int(packedBcd(year))}) {
            channel_.pause(kPayloadPauseMs);
            sendByte(v);
        }
        channel_.pause(kPayloadPauseMs);
        channel_.dtrHigh();
        channel_.pause(kStepPauseMs);
    }

    // "r" ends the instrument's clock mode, whether or not a time went out.
    channel_.dtrLow();
    sendByte(kEndClock);
    sendByte(kEndClock);
    sendByte(kEndClock);
    channel_.dtrHigh();
    lastWrite_ = year <= 99 ? WriteResult::Written : WriteResult::YearOutOfRange;
}

void ClockSetting::portVanished() {
    if (!Timer2.isActive()) return;
    Timer2.stop();
    pin_.pinCaptureActive = false;
    pin_.pinCapture.clear();
}

void ClockSetting::closePhase() {
    channel_.dtrLow();
    channel_.pause(kStepPauseMs);
    sendByte(kEndClock);
    channel_.pause(kStepPauseMs);
    sendByte(kEndClock);
    channel_.pause(kStepPauseMs);
    channel_.dtrHigh();
}

}  // namespace orvek
