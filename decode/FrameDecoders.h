#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/DiagramCanvas.h"
#include "core/DisplayFields.h"
#include "core/Error.h"
#include "core/Reading.h"

namespace orvek {

class DiagramCanvas;

// What a decoder reads besides the frame: the two vector check boxes and the diagram's radius.
struct DecodeInputs {
    bool showVoltageVectors = true;
    bool showCurrentVectors = true;
    int radius = 174;
};

// One thing a decoder did, in the order it did it: a field or a view written, or a call on the
// diagram.
struct DecodeStep {
    enum class Kind {
        SetField,
        SetView,
        AppendView,
        ResetDiagram,
        ReferenceAngle,
        DrawVector,
        PresentDiagram
    };
    Kind kind = Kind::SetField;
    Field field = Field::DeviceTime;
    View view = View::FrameLog;
    QString text;  // the field's or view's text, or the vector's label
    int angle = 0;
    int width = 0;
    int length = 0;
    VectorColor color;
    bool arrow = false;
};

// A decoder's result. A decode that fails keeps the steps it took before the failure.
struct DecodeOutput {
    std::vector<DecodeStep> steps;
    // The decode got past the cosines: the frame is used up, and the store can take the next one.
    bool consumed = false;
    std::optional<DecodeError> error;
    QString frameText;  // the frame's chunks joined, as the decode read them
    QChar wiringMark;   // the character after the wiring line's last blank, once found
    // The frame as a reading, once takeReading (decode/ReadingCheck.h) has found it to be one.
    std::optional<Reading> reading;
    bool ok() const { return !error.has_value(); }
};

// Each decodes the frame whose chunks are given, in the order they arrived, and ends by presenting
// the diagram. Neither touches a port, a widget or the chunk store.
//
// A failure ends the decode and is returned, with the steps before it:
//  - ConversionError for a value that does not convert, with its fixed message
//    ("'%s' is not a valid floating point value", "''%s'' is not a valid integer value");
//  - DecodeError "missing …" when a delimiter a scan needs is not in the frame text, for instance
//    "missing ',' in line 9", "missing ':' for the time", "missing 't' block". No scan reads
//    outside the frame text.
// A failed decode never presents the diagram.
DecodeOutput decodeKkkFrame(const QStringList& chunks, const DecodeInputs& inputs);
DecodeOutput decodeTechFrame(const QStringList& chunks, const DecodeInputs& inputs);
// The same into an output that was used before: what it held is replaced, and its storage serves
// again, as one session decodes frame after frame.
void decodeKkkFrame(const QStringList& chunks, const DecodeInputs& inputs, DecodeOutput& out);
void decodeTechFrame(const QStringList& chunks, const DecodeInputs& inputs, DecodeOutput& out);

// The decoder of `kind`, then takeReading (decode/ReadingCheck.h): what the receive path runs on
// each complete frame.
void decodeFrame(FrameKind kind, const QStringList& chunks, const DecodeInputs& inputs,
                 DecodeOutput& out);

// Plays a decode's steps onto the fields and the diagram (if there is one), in order.
void applyDecode(const DecodeOutput& output, DisplayFields& fields, DiagramCanvas* diagram);

}  // namespace orvek
