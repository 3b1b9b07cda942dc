#pragma once

#include <QString>
#include <optional>

#include "core/Protocol.h"

namespace orvek {

// Whether a frame that decoded is a reading. The decoders cut fields by delimiters and copy most
// of them as text, so a line that dropped or doubled a delimiter, or took in a few noise bytes,
// still decodes: a current of 229.9 A (the voltages one line down), "4.83ù", "230..6". The window
// shows such a frame as the instrument sent it; what keeps readings takes a frame only when it has
// its exact layout (every line the decoder reads where it is due, ended by CR LF where a field
// ends at the line end, three values where three are due) and every value reads as a number by
// ParseFrameNumber. A "." dropped from a number leaves a number, so a measurement must also carry
// its decimal point and an angle lie within a full turn; the clock's time and date must read as
// "12:30:45" and "15.04.19", and the instrument's number must be text (printable ASCII).
//
// `frameText` is the frame's chunks joined, as the decoder of `kind` read it. Returns why the
// frame is not a reading ("line 9 has 2 values, 3 are due", "CurrentA is not a number: '4.83ù'"),
// or nothing when it is one. Pure: no state, no I/O.
std::optional<QString> readingProblem(FrameKind kind, const QString& frameText);

}  // namespace orvek
