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
    virtual void drawVector(int angle, int width, QColor color, int length, const QString& STR,
                            int STRL) = 0;
    virtual void presentDiagram() = 0;
    virtual int radius() const = 0;
    virtual void setReferenceAngle(int angle) = 0;
};

}  // namespace orvek
