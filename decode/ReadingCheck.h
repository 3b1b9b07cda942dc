#pragma once

#include <QString>
#include <optional>

#include "core/Protocol.h"

namespace orvek {

struct DecodeOutput;

// Whether a decoded frame is a reading, and whether it looks unusual.
//
// The decoders cut fields by delimiters and copy most of them as text, so a frame that the line
// garbled (a delimiter dropped or doubled, a few noise bytes taken in) may still decode: a current
// of 229.9 A (the voltages one line down), "4.83ù", "230..6". A frame is a reading when it has the
// layout the decoder read it by (decode/FrameLayouts.h: every line where it is due, CR LF where a
// field ends at the line end, as many values as are due) and every number the decoder or a
// consumer reads from it reads by ParseFrameNumber. Such a frame is never turned away.
//
// What only looks unusual marks the reading and keeps it: a measurement without a decimal point
// (a "." dropped from "230.6" leaves 2306), an angle beyond a full turn, a time that is not
// "12:30:45" (with or without text after a blank), a date that is not "15.04.19", a character
// outside printable ASCII in the instrument's number.
struct ReadingVerdict {
    std::optional<QString> problem;  // why the frame is no reading
    QString mark;                    // empty, or why the reading looks unusual ("…; …")
};

// `frameText` is the frame's chunks joined, as the decoder of `kind` read it. Pure: no state, no
// I/O. Texts quote values as visibleText shows them.
ReadingVerdict checkReading(FrameKind kind, const QString& frameText);

// A decode that completed (out.ok()) becomes its reading: out.reading holds the values it wrote,
// their numbers and the mark; a frame that is no reading gets out.error with the reason instead,
// and its steps stay (the window shows what was sent).
void takeReading(FrameKind kind, DecodeOutput& out);

}  // namespace orvek
