#pragma once

#include <QChar>
#include <QString>

#include "decode/FrameDecoders.h"

namespace orvek {

// Steps that both decoders take in the same words.

// The separator that opens FrameLog for every frame: fourteen "-", then LF and CR in that order.
QString frameLogSeparator();

// FrameLog gets the separator, then each chunk of the frame in the order of arrival, as does the
// frame text; `frameView` then shows the frame text. Returns the frame text.
QString logAndJoin(DecodeContext& ctx, View frameView);

// The voltage vectors, then the current vectors, each angle read back from its field. Every
// rounded angle becomes the reference angle whether or not its box is ticked, and a rejected
// angle ends the decode with the vectors before it already drawn.
void drawPhaseVectors(DecodeContext& ctx, QChar wiringMark);

}  // namespace orvek
