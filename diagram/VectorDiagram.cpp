#include "diagram/VectorDiagram.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <utility>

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

// At most this many labels are kept rendered; the decoders use nine.
constexpr std::size_t kMaxSprites = 64;

QFont labelFont(const DrawingState& state) {
    QFont font;
    // Any installed face with Latin and Cyrillic will do; these two are always there.
    font.setFamilies(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pointsToPixels(state.fontPointSize));
    font.setBold(state.fontBold);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The text on an opaque box in the brush colour, its top-left corner at `topLeft`.
void paintLabel(QImage& image, QPoint topLeft, const QString& text, const DrawingState& state) {
    const QFont font = labelFont(state);
    const QFontMetrics metrics(font);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.fillRect(QRect(topLeft, QSize(metrics.horizontalAdvance(text), metrics.height())),
                     state.brushColor);
    painter.setFont(font);
    painter.setPen(state.fontColor);
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

}  // namespace

VectorDiagram::VectorDiagram(int width, int height, DiagramDrawing drawing)
    : width_(width),
      height_(height),
      drawing_(drawing),
      geometry_(diagramGeometry(width, height)),
      background_(blankImage(width, height)),
      work_(blankImage(width, height)),
      drawn_(width, height),
      sincePresent_(width, height) {
    drawGrid();
    grid_ = work_;
    gridState_ = state_;
    sincePresent_.addAll();  // nothing has been presented yet
}

raster::Pen VectorDiagram::pen() const {
    return raster::Pen{state_.penColor.rgb(), state_.penWidth, state_.penStyle};
}

void VectorDiagram::line(QPoint from, QPoint to) {
    raster::drawLine(work_, from, to, pen(), state_.brushColor.rgb());
    // A wide pen's round dot and the rounding of the steps stay within its width of the line.
    const int margin = state_.penWidth + 1;
    drawn_.addLine(from, to, margin);
    sincePresent_.addLine(from, to, margin);
}

void VectorDiagram::textOut(QPoint topLeft, const QString& text) {
    if (text.isEmpty() || work_.isNull()) return;
    if (drawing_ == DiagramDrawing::Uncached) {
        paintLabel(work_, topLeft, text, state_);
        return;
    }
    blit(sprite(text), topLeft);
}

const VectorDiagram::Sprite& VectorDiagram::sprite(const QString& text) {
    const SpriteKey key{text, state_.fontColor.rgb(), state_.brushColor.rgb(), state_.fontBold,
                        state_.fontPointSize};
    if (const auto found = sprites_.find(key); found != sprites_.end()) return found->second;
    if (sprites_.size() >= kMaxSprites) sprites_.clear();

    // Drawn on two grounds of different colours: a pixel that comes out the same on both is one
    // the label sets, whatever was beneath it. The margin leaves room for letters that reach
    // past their box.
    const QFontMetrics metrics(labelFont(state_));
    const int margin = metrics.height() + metrics.maxWidth();
    const QSize size(metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + 2 * margin);
    QImage dark(size, QImage::Format_RGB32);
    QImage light(size, QImage::Format_RGB32);
    dark.fill(qRgb(0, 0, 0));
    light.fill(qRgb(255, 255, 255));
    paintLabel(dark, QPoint(margin, margin), text, state_);
    paintLabel(light, QPoint(margin, margin), text, state_);

    int left = size.width(), top = size.height(), right = -1, bottom = -1;
    for (int y = 0; y < size.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(dark.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(light.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (a[x] != b[x]) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    const QRect set = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    Sprite s;
    s.offset = set.topLeft() - QPoint(margin, margin);
    s.pixels = QImage(set.size(), QImage::Format_ARGB32);
    s.pixels.fill(0);
    for (int y = 0; y < set.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(dark.constScanLine(set.top() + y));
        const auto* b = reinterpret_cast<const QRgb*>(light.constScanLine(set.top() + y));
        auto* out = reinterpret_cast<QRgb*>(s.pixels.scanLine(y));
        for (int x = 0; x < set.width(); ++x) {
            const int from = set.left() + x;
            if (a[from] == b[from]) out[x] = a[from] | 0xff000000u;
        }
    }
    return sprites_.emplace(key, std::move(s)).first->second;
}

void VectorDiagram::blit(const Sprite& s, QPoint topLeft) {
    const QPoint at = topLeft + s.offset;
    const QRect target = QRect(at, s.pixels.size()).intersected(work_.rect());
    if (target.isEmpty()) return;
    uchar* bits = work_.bits();
    const qsizetype stride = work_.bytesPerLine();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(s.pixels.constScanLine(y - at.y()));
        auto* to = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = target.left(); x <= target.right(); ++x) {
            const QRgb p = from[x - at.x()];
            if (qAlpha(p) != 0) to[x] = p;
        }
    }
    drawn_.add(target);
    sincePresent_.add(target);
}

void VectorDiagram::drawGrid() {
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
    for (const int angle : kGridRays)
        drawVector(angle, 1, VectorColor{255, 255, 255}, r, QString(), false);

    state_.penStyle = raster::PenStyle::Solid;
    drawn_.clear();
    sincePresent_.addAll();
}

void VectorDiagram::resetDiagram() {
    if (drawing_ == DiagramDrawing::Uncached) {
        drawGrid();
        return;
    }
    // Every reset ends in the same picture and the same drawing state, so the grid made at
    // creation is copied back over what the frame since the last reset drew.
    if (!work_.isDetached()) {
        // The last picture is still kept elsewhere (shown, or a copy taken): start from the
        // grid itself; the first drawing copies it.
        work_ = grid_;
    } else {
        uchar* bits = work_.bits();
        const uchar* source = grid_.constBits();
        const qsizetype stride = work_.bytesPerLine();
        drawn_.forEachRect([&](const QRect& r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(bits + y * stride + r.left() * 4, source + y * stride + r.left() * 4,
                            static_cast<std::size_t>(r.width()) * 4);
        });
    }
    sincePresent_.add(drawn_);
    drawn_.clear();
    state_ = gridState_;
}

void VectorDiagram::drawVector(int angle, int width, VectorColor color, int length,
                               const QString& label, bool arrow) {
    const VectorGeometry g = vectorGeometry(angle, length, geometry_.cx, geometry_.cy);

    state_.penColor = QColor(color.red, color.green, color.blue);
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
    presentedChange_ = sincePresent_.region();
    sincePresent_.clear();
    if (onPresent) onPresent(work_);
}

}  // namespace orvek
