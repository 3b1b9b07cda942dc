#pragma once

#include "core/DisplayFields.h"
#include "core/Error.h"
#include "diagram/DiagramCanvas.h"
#include "link/ChunkStore.h"

namespace orvek {

// What a decode reads and writes. It never touches a port or a widget.
struct DecodeContext {
    ChunkStore& store;
    DisplayFields& fields;   // fields, FrameLog and the frame views, the two vector check boxes
    DiagramCanvas& diagram;  // radius, ResetDiagram, DrawVector, PresentDiagram
};

// Both throw DecodeError (ConversionError for a value that does not convert) and leave behind
// what the steps before the failure wrote.
void DecodeKkkFrame(DecodeContext& ctx);
void DecodeTechFrame(DecodeContext& ctx);

}  // namespace orvek
