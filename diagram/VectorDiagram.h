#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>
#include <functional>
#include <map>
#include <tuple>

#include "core/DiagramCanvas.h"
#include "core/VectorGeometry.h"
#include "diagram/Damage.h"
#include "diagram/Raster.h"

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

// How the picture is made. Both give the same pixels; Uncached is the reference the cached one
// is checked against.
enum class DiagramDrawing {
    // The blank grid is drawn once and each reset copies back only what the last frame drew
    // over; a label is rendered once and copied afterwards.
    Cached,
    // Every reset fills, draws the circle, the axes and the rays anew; every label is laid out
    // and drawn through QPainter.
    Uncached,
};

// The phasor diagram: an off-screen work bitmap that every frame redraws from a blank background,
// and the presentation of the finished picture through `onPresent`.
class VectorDiagram : public DiagramCanvas {
  public:
    // Creates both bitmaps at the surface's size, fixes the geometry and draws the blank grid. The
    // picture is not presented.
    VectorDiagram(int width, int height, DiagramDrawing drawing = DiagramDrawing::Cached);

    void resetDiagram() override;
    void drawVector(int angle, int width, VectorColor color, int length, const QString& label,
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

    // Where the picture last presented may differ from the one presented before it (all of it at
    // the first present), so a surface that keeps its own copy updates only that. May be larger
    // than what really changed, never smaller.
    QRegion presentedChange() const { return presentedChange_; }

    // Receives every presented picture; the window shows it on its paint box.
    std::function<void(const QImage&)> onPresent;

  private:
    // A label as drawn on an opaque box: the pixels it sets, relative to its top-left corner,
    // with alpha 0 where it leaves the picture alone.
    struct Sprite {
        QPoint offset;
        QImage pixels;  // ARGB32
    };
    using SpriteKey = std::tuple<QString, QRgb, QRgb, bool, int>;

    raster::Pen pen() const;
    void line(QPoint from, QPoint to);
    void textOut(QPoint topLeft, const QString& text);
    void drawGrid();
    const Sprite& sprite(const QString& text);
    void blit(const Sprite& s, QPoint topLeft);

    int width_;
    int height_;
    DiagramDrawing drawing_;
    DiagramGeometry geometry_;
    QImage background_;
    QImage work_;
    DrawingState state_;
    int referenceAngle_ = 0;

    QImage grid_;              // the picture a reset leaves
    DrawingState gridState_;   // and the drawing state it leaves
    Damage drawn_;             // drawn over since the last reset
    Damage sincePresent_;      // changed since the last present
    QRegion presentedChange_;  // what the last present changed
    std::map<SpriteKey, Sprite> sprites_;
};

}  // namespace orvek
