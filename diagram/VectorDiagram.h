#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>

#include "diagram/DiagramCanvas.h"
#include "diagram/Raster.h"
#include "diagram/VectorGeometry.h"

namespace orvek {

// The drawing state of the work bitmap. It carries over from one operation to the next, so the
// order of the steps decides, for instance, whether a line comes out dashed.
struct DrawingState {
    QColor penColor = Qt::black;
    int penWidth = 1;
    raster::PenStyle penStyle = raster::PenStyle::Solid;
    QColor brushColor = Qt::white;
    QColor fontColor = Qt::black;
    bool fontBold = false;
    int fontPointSize = 8;
};

// The phasor diagram: an off-screen work bitmap that every frame redraws from a blank background,
// and the presentation of the finished picture through `onPresent`.
class VectorDiagram : public DiagramCanvas {
  public:
    // Creates both bitmaps at the surface's size, fixes the geometry and draws the blank grid. The
    // picture is not presented.
    VectorDiagram(int width, int height);

    void resetDiagram() override;
    void drawVector(int angle, int width, QColor color, int length, const QString& label,
                    bool arrow) override;
    // Hands the whole work bitmap to `onPresent`. The image is shared, not copied: keeping it is
    // cheap, and the next drawing leaves the kept picture as it was.
    void presentDiagram() override;
    int radius() const override { return geometry_.r; }
    void setReferenceAngle(int angle) override { referenceAngle_ = angle; }

    int referenceAngle() const { return referenceAngle_; }
    const QImage& workImage() const { return work_; }
    const QImage& backgroundImage() const { return background_; }
    const DrawingState& drawingState() const { return state_; }
    int cx() const { return geometry_.cx; }
    int cy() const { return geometry_.cy; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Receives every presented picture; the window shows it on its paint box.
    std::function<void(const QImage&)> onPresent;

  private:
    raster::Pen pen() const;
    void line(QPoint from, QPoint to);
    void textOut(QPoint topLeft, const QString& text);

    int width_;
    int height_;
    DiagramGeometry geometry_;
    QImage background_;
    QImage work_;
    DrawingState state_;
    int referenceAngle_ = 0;
};

}  // namespace orvek
