#pragma once

#include <QString>

namespace orvek {

// Shared by the PIN dialog, the clock setting and the receive path.
// EnteredPin is a secret: it is never logged, printed or written anywhere else.
struct PinState {
    QString enteredPin;             // the PIN last confirmed in the PIN dialog
    QString pinCapture;             // what the instrument sent while the capture was on
    bool pinCaptureActive = false;  // the receive path appends every chunk while this is on
};

}  // namespace orvek
