#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

namespace orvek::raster {

// The pixel rules of the diagram's drawing, on RGB32 images: no antialiasing, anything outside
// the image is clipped.

enum class PenStyle { Solid, Dash };

struct Pen {
    QRgb color = qRgb(0, 0, 0);
    int width = 1;
    PenStyle style = PenStyle::Solid;
};

// A dashed one-pixel line repeats this many pixels drawn, then this many painted in the
// background colour (the gaps are opaque).
inline constexpr int kDashOn = 18;
inline constexpr int kDashOff = 6;

// A line from `from` towards `to`. With a one-pixel pen the end pixel itself is not drawn and
// a dashed pen starts its pattern at `from`; a wider pen is always solid and has round ends.
void drawLine(QImage& image, QPoint from, QPoint to, const Pen& pen, QRgb background);

// Paints every pixel 4-connected to `seed` that is not `border` with `fill`.
void floodFillToBorder(QImage& image, QPoint seed, QRgb border, QRgb fill);

// The ellipse inside the rectangle spanned by two opposite corners, with the right and bottom
// edges excluded; the outline is drawn with the pen, the interior filled with `brush`.
void drawEllipse(QImage& image, QPoint corner1, QPoint corner2, const Pen& pen, QRgb brush);

}  // namespace orvek::raster
