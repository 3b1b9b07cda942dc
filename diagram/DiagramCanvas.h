#pragma once

#include <QColor>
#include <QString>

namespace orvek {

// What the decoders draw through. VectorDiagram is the product; tools and tests may wrap it to
// record the calls.
class DiagramCanvas {
  public:
    virtual ~DiagramCanvas() = default;
    virtual void resetDiagram() = 0;
    // A shaft of `width` pixels, the label at its tip, then an arrowhead when `arrow` is set.
    virtual void drawVector(int angle, int width, QColor color, int length, const QString& label,
                            bool arrow) = 0;
    virtual void presentDiagram() = 0;
    virtual int radius() const = 0;
    // The decoders store each phase vector's rounded angle here before they draw it, and also
    // when its box leaves it undrawn. Part of the diagram's state; nothing draws from it.
    virtual void setReferenceAngle(int angle) = 0;
};

}  // namespace orvek
