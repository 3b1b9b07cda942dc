#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "core/TimeSource.h"
#include "serial/CommandChannel.h"

namespace orvek {

// The texts the clock setting shows, each alone in a modal message box.
inline const QString kMsgConnectPort = QStringLiteral("Подключите COM порт");
inline const QString kMsgPinLength = QStringLiteral("PIN код должен содержать 4 цифры!");
inline const QString kMsgTimeout =
    QStringLiteral("Время ожидания вышло! Проверьте связь с прибором или PIN код");
inline const QString kMsgTimeSet = QStringLiteral("Время установлено!");
// The instrument keeps the year as two BCD digits after 2000; any other PC year cannot be sent.
inline const QString kMsgYearOutOfRange = QStringLiteral(
    "Часы прибора хранят только годы от 2000 до 2099! Проверьте дату на ПК. Время не установлено");

// Packed BCD of 0..99: the tens digit in the high four bits, the units in the low four.
constexpr std::uint8_t packedBcd(int v) {
    return static_cast<std::uint8_t>(v + 6 * (v / 10));
}
// The instrument counts the week from Sunday (1) to Saturday (7); Qt from Monday (1) to Sunday (7).
constexpr int instrumentDayOfWeek(int qtDayOfWeek) {
    return qtDayOfWeek % 7 + 1;
}

// Sets the instrument's clock from the PC's after the instrument has echoed the user's PIN.
// start(): the PIN dialog, then "c" and "i" with the capture on; every tick() looks for the PIN in
// what the receive path captured and, once found, runs writeTime(); after ten ticks it gives up.
// Every sequence goes out through the command channel. Serial failures propagate out of start()
// and writeTime() as SerialError; a tick shows its own failure, since it runs from the event loop.
class ClockSetting : public QObject {
    Q_OBJECT
  public:
    using ShowMessage = std::function<void(const QString& text)>;  // modal; returns when closed
    using ShowPinDialog = std::function<void()>;  // modal; leaves the confirmed PIN in PinState

    ClockSetting(CommandChannel& channel, DisplayFields& fields, PinState& pin, LocalClock clock,
                 ShowMessage message, ShowPinDialog pinDialog, QObject* parent = nullptr);

    // "Установить": asks the instrument for its PIN and starts the wait.
    void start();
    // One second of the wait: the PIN found, the wait timed out, or nothing yet.
    void tick();
    // "Уст автом": writes the PC's date and time into the instrument.
    void writeTime();
    // The device went away: a running wait ends without a message of its own, since the user has
    // been told of the device.
    void portVanished();

    // The wait's timer: 10000 ms and stopped at first, 1000 ms once an exchange has started.
    // Its timeout runs tick().
    QTimer* timer2() { return &Timer2; }
    int countdown() const { return countdown_; }

  private:
    enum class WriteResult { NotConnected, YearOutOfRange, Written };

    void closePhase();
    void sendByte(int byte);

    CommandChannel& channel_;
    DisplayFields& fields_;
    PinState& pin_;
    LocalClock clock_;
    ShowMessage message_;
    ShowPinDialog pinDialog_;
    QTimer Timer2;
    std::int32_t countdown_ = 0;
    WriteResult lastWrite_ = WriteResult::NotConnected;
};

}  // namespace orvek
