#pragma once

#include "core/DisplayFields.h"
#include "core/Error.h"
#include "diagram/DiagramCanvas.h"
#include "receive/ChunkStore.h"

namespace orvek {

// What a decode reads and writes. It never touches a port or a widget.
struct DecodeContext {
    ChunkStore& store;
    DisplayFields& fields;   // fields, FrameLog and the frame views, the two vector check boxes
    DiagramCanvas& diagram;  // radius, ResetDiagram, DrawVector, PresentDiagram
};

// Each decodes the frame held in the store when its complete mark is set, and in any case ends by
// presenting the diagram. A decode that gets past the cosines clears the mark and resets the store.
//
// Both throw DecodeError and leave behind what the steps before the failure wrote, nothing later:
//  - ConversionError for a value that does not convert, with its fixed message
//    ("'%s' is not a valid floating point value", "''%s'' is not a valid integer value");
//  - DecodeError "missing …" when a delimiter a scan needs is not in the frame text, for instance
//    "missing ',' in line 9", "missing ':' for the time", "missing 't' block". No scan reads
//    outside the frame text.
// A failed decode never presents the diagram.
void DecodeKkkFrame(DecodeContext& ctx);
void DecodeTechFrame(DecodeContext& ctx);

}  // namespace orvek
