#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "core/TimeSource.h"
#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "serial/SerialPort.h"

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
// Start (Button12Click): PIN dialog, then "c" and "i" with the capture on; every tick
// (Timer2Timer) looks for the PIN in what the receive path captured, and on success runs the
// time write (Button11Click) through the hidden button; after ten ticks it gives up.
// Serial failures propagate out of the handlers as SerialError; the handlers catch nothing.
class ClockSetting : public QObject {
    Q_OBJECT
  public:
    using ShowMessage = std::function<void(const QString& text)>;  // modal; returns when closed
    using ShowPinDialog = std::function<void()>;  // modal; leaves the confirmed PIN in PinState

    ClockSetting(SerialPort& port, DisplayFields& fields, PinState& pin, Pause pause,
                 LocalClock clock, ShowMessage message, ShowPinDialog pinDialog,
                 QObject* parent = nullptr);

    void Button12Click();
    void Timer2Timer();
    void Button11Click();

    // How a tick presses the hidden button "Уст автом". The window binds its button's click
    // here (and the button's clicked signal to Button11Click); until then Button11Click runs.
    void setButton11Clicker(std::function<void()> click) { clickButton11_ = std::move(click); }

    // The wait's timer: 10000 ms and stopped at first, 1000 ms once an exchange has started.
    // Its timeout runs Timer2Timer.
    QTimer* timer2() { return &Timer2; }
    int countdown() const { return countdown_; }

  private:
    enum class WriteResult { NotConnected, YearOutOfRange, Written };

    void closePhase();
    void sendByte(char c);

    SerialPort& port_;
    DisplayFields& fields_;
    PinState& pin_;
    Pause pause_;
    LocalClock clock_;
    ShowMessage message_;
    ShowPinDialog pinDialog_;
    std::function<void()> clickButton11_;
    QTimer Timer2;
    std::int32_t countdown_ = 0;
    WriteResult lastWrite_ = WriteResult::NotConnected;
};

}  // namespace orvek
