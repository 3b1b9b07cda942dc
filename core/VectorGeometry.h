#pragma once

#include <QPoint>

#include "core/DiagramCanvas.h"

namespace orvek {

// The side of the window's square paint box, PaintBox1, in pixels: the size the diagram is drawn
// at wherever it stands in for the window's.
inline constexpr int kDiagramSide = 409;

// Where a vector of the diagram lands, computed before anything is drawn.
struct VectorGeometry {
    int theta = 0;  // the angle brought into 0..360, both ends included
    int sx = 1;     // quadrant signs: +1 or -1
    int sy = -1;
    int phi = 0;  // the angle folded into 0..90
    QPoint tip;
    QPoint barb1;
    QPoint barb2;
};

// Brings any whole angle into 0..360. 360 stays 360: only an angle beyond it is reduced.
int normaliseAngle(int angle);

// The shaft's tip and the two barb ends of a vector of `length` pixels from (cx, cy). Angles turn
// counter-clockwise from the right, on a surface whose y grows downwards.
VectorGeometry vectorGeometry(int angle, int length, int cx, int cy);

// The diagram's size-dependent numbers, fixed once when it is created.
struct DiagramGeometry {
    int r0 = 0;
    int r1 = 0;
    int r = 0;  // the radius: grid rays and voltage vectors
    int cx = 0;
    int cy = 0;
};

DiagramGeometry diagramGeometry(int width, int height);

// The diagram's geometry without its pixels, at the window's size: where nothing shows the
// diagram (the recorder, the fuzz target), the decoders get the radius the window would give
// them, and each vector's place is worked out as the diagram would, but nothing is drawn.
class GeometryCanvas : public DiagramCanvas {
  public:
    void resetDiagram() override {}
    void drawVector(int angle, int, VectorColor, int length, const QString&, bool) override {
        static_cast<void>(vectorGeometry(angle, length, geometry_.cx, geometry_.cy));
    }
    void presentDiagram() override {}
    int radius() const override { return geometry_.r; }
    void setReferenceAngle(int) override {}

  private:
    DiagramGeometry geometry_ = diagramGeometry(kDiagramSide, kDiagramSide);
};

}  // namespace orvek
