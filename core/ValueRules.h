#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "core/Error.h"

namespace orvek {

// The extended type: x87 80-bit on x86-64.
using Extended = long double;

// A frame text that is not a number: "'%s' is not a valid floating point value".
class ConversionError : public DecodeError {
  public:
    using DecodeError::DecodeError;
};

Extended ParseFrameNumber(const QString& text);  // throws ConversionError
Extended ParseFrameNumber(QStringView text);     // throws ConversionError
QString FormatGeneral(Extended value);           // 15 significant digits, never the locale
Extended WrapAngle(Extended angle);              // stored as double at each step
Extended PhaseCosine(Extended degrees);          // cos(InstrumentRadians(degrees))
QString CutToThreeDecimals(QString text);
int RoundHalfEven(Extended value);

// ParseFrameNumber's rule for a caller that only asks whether a text is a number: nothing, and no
// exception, when it is not.
std::optional<Extended> TryParseFrameNumber(QStringView text);
// What ParseFrameNumber throws for `text`.
ConversionError NotANumberError(QStringView text);

// Degrees to radians as the instrument reckons them, with 3.14 and not pi: its cosines and its
// diagram's vectors both come out of this.
inline Extended InstrumentRadians(Extended degrees) {
    return degrees * 3.14L / 180;
}

}  // namespace orvek
