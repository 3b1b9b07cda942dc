#pragma once

#include <QString>

#include "core/Error.h"

namespace orvek {

// The serial component's own texts, each carrying the system's error code (an errno here).
// The detail holds the system's explanation and, where it helps, what the user can do.
SerialError openFailed(int err);   // "Unable to open com port (Error: 13)"
SerialError dtrFailed(int err);    // "EscapeCommFunction function failed (Error: 9)"
SerialError writeFailed(int err);  // "WriteFile function failed (Error: 5)"

// The system's text for `err` in Russian, plus the command for a missing permission.
QString serialErrorDetail(int err);

}  // namespace orvek
