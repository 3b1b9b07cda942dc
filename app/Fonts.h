#pragma once

#include <QFont>

namespace orvek {

// The faces the window was designed with. Where a face is not installed, a face with Cyrillic
// stands in: Liberation Sans (Arial's metrics) for Arial, and for MS Sans Serif the narrow cut of
// DejaVu Sans, whose widths keep the designed captions inside their boxes.
enum class Face { Arial, MsSansSerif };

// Pixel heights of the designed point sizes at 96 dpi.
inline constexpr int kPx8pt = 11;
inline constexpr int kPx10pt = 13;
inline constexpr int kPx12pt = 16;
inline constexpr int kPx14pt = 19;
inline constexpr int kPx20pt = 27;

// A font of the given face at an exact pixel size, so the layout does not follow the screen's dpi.
QFont designFont(Face face, int pixelSize, bool bold = false);

}  // namespace orvek
