#include "diagram/VectorDiagram.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

namespace orvek {

namespace {

// The grid rays: every multiple of 30 degrees but 0 and 180, where the horizontal axis runs.
constexpr int kGridRays[] = {30, 60, 90, 120, 150, -30, -60, -90, -120, -150};

// Point sizes become pixels at 96 dots per inch, rounded as the designed screen did.
int pointsToPixels(int points) {
    return (points * 96 + 36) / 72;
}

QImage blankImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

}  // namespace

VectorDiagram::VectorDiagram(int width, int height)
    : width_(width),
      height_(height),
      geometry_(diagramGeometry(width, height)),
      background_(blankImage(width, height)),
      work_(blankImage(width, height)) {
    resetDiagram();
}

raster::Pen VectorDiagram::pen() const {
    return raster::Pen{state_.penColor.rgb(), state_.penWidth, state_.penStyle};
}

void VectorDiagram::line(QPoint from, QPoint to) {
    raster::drawLine(work_, from, to, pen(), state_.brushColor.rgb());
}

void VectorDiagram::textOut(QPoint topLeft, const QString& text) {
    if (text.isEmpty() || work_.isNull()) return;
    QFont font;
    // Any installed face with Latin and Cyrillic will do; these two are always there.
    font.setFamilies(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pointsToPixels(state_.fontPointSize));
    font.setBold(state_.fontBold);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);

    QPainter painter(&work_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // The text stands on an opaque box in the brush colour.
    painter.fillRect(QRect(topLeft, QSize(metrics.horizontalAdvance(text), metrics.height())),
                     state_.brushColor);
    painter.setFont(font);
    painter.setPen(state_.fontColor);
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

void VectorDiagram::resetDiagram() {
    work_ = background_.copy();

    state_.brushColor = Qt::black;
    raster::floodFillToBorder(work_, QPoint(0, 0), qRgb(0, 0, 0), state_.brushColor.rgb());

    state_.penColor = Qt::white;
    state_.penStyle = raster::PenStyle::Solid;
    state_.penWidth = 1;
    const int cx = geometry_.cx, cy = geometry_.cy, r = geometry_.r;
    raster::drawEllipse(work_, QPoint(cx - r, cy + r), QPoint(cx + r, cy - r), pen(),
                        state_.brushColor.rgb());

    state_.penStyle = raster::PenStyle::Dash;
    line(QPoint(0, cy), QPoint(width_, cy));
    line(QPoint(cx, 0), QPoint(cx, height_));

    // The pen stays dashed here, so the rays come out dashed as well.
    for (const int angle : kGridRays) drawVector(angle, 1, Qt::white, r, QString(), false);

    state_.penStyle = raster::PenStyle::Solid;
}

void VectorDiagram::drawVector(int angle, int width, QColor color, int length, const QString& label,
                               bool arrow) {
    const VectorGeometry g = vectorGeometry(angle, length, geometry_.cx, geometry_.cy);

    state_.penColor = color;
    state_.penWidth = width;
    line(QPoint(geometry_.cx, geometry_.cy), g.tip);

    // The font is set even when there is nothing to write.
    state_.fontColor = Qt::white;
    state_.fontBold = true;
    state_.fontPointSize = 14;
    textOut(g.tip, label);

    if (arrow) {
        line(g.tip, g.barb1);
        line(g.tip, g.barb2);
    }
}

void VectorDiagram::presentDiagram() {
    if (onPresent) onPresent(work_);
}

}  // namespace orvek
