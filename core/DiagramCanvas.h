#pragma once

#include <QString>

namespace orvek {

// A vector's colour as the decoders choose it, 0 to 255 a component: a value, not a drawing
// object, so the decoders and the session need nothing that draws.
struct VectorColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const VectorColor&) const = default;
    // "#rrggbb" in lower case.
    QString name() const {
        const auto hex = [](int c) { return QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')); };
        return QLatin1Char('#') + hex(red) + hex(green) + hex(blue);
    }
};

// What the decoders draw through. VectorDiagram is the product; tools and tests may wrap it to
// record the calls.
class DiagramCanvas {
  public:
    virtual ~DiagramCanvas() = default;
    virtual void resetDiagram() = 0;
    // A shaft of `width` pixels, the label at its tip, then an arrowhead when `arrow` is set.
    virtual void drawVector(int angle, int width, VectorColor color, int length,
                            const QString& label, bool arrow) = 0;
    virtual void presentDiagram() = 0;
    virtual int radius() const = 0;
    // The decoders store each phase vector's rounded angle here before they draw it, and also
    // when its box leaves it undrawn. Part of the diagram's state; nothing draws from it.
    virtual void setReferenceAngle(int angle) = 0;
};

}  // namespace orvek
