#include "diagram/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvek::raster {

namespace {

__extension__ typedef __int128 Wide;  // products of two 32-bit spans along a line

// The image's pixels, reached through one detach per drawing operation.
struct Surface {
    explicit Surface(QImage& image)
        : bits(image.bits()),
          stride(image.bytesPerLine()),
          width(image.width()),
          height(image.height()) {}
    QRgb& operator()(std::int64_t x, std::int64_t y) const {
        return reinterpret_cast<QRgb*>(bits + y * stride)[x];
    }
    uchar* bits;
    qsizetype stride;
    int width;
    int height;
};

void putPixel(const Surface& image, std::int64_t x, std::int64_t y, QRgb color) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    image(x, y) = color;
}

// The pixels a pen of `width` covers around the pixel it is centred on: a round dot, as offsets
// from that pixel.
std::vector<QPoint> dotOf(int width) {
    std::vector<QPoint> dot;
    const int low = -(width - 1) / 2;
    const int high = width / 2;
    const double centre = (low + high) / 2.0;
    const double radius2 = width * width / 4.0;
    for (int oy = low; oy <= high; ++oy) {
        for (int ox = low; ox <= high; ++ox) {
            const double dx = ox - centre;
            const double dy = oy - centre;
            if (dx * dx + dy * dy <= radius2) dot.emplace_back(ox, oy);
        }
    }
    return dot;
}

void putDot(const Surface& image, std::int64_t x, std::int64_t y, const std::vector<QPoint>& dot,
            QRgb color) {
    for (const QPoint& o : dot) putPixel(image, x + o.x(), y + o.y(), color);
}

// floor(a / b) for b > 0.
Wide floorDiv(Wide a, Wide b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

void drawLine(QImage& target, QPoint from, QPoint to, const Pen& pen, QRgb background) {
    if (target.isNull()) return;
    const Surface image(target);
    const std::int64_t x0 = from.x(), y0 = from.y();
    const std::int64_t dx = static_cast<std::int64_t>(to.x()) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(to.y()) - y0;
    const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const int stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
    const bool xMajor = adx >= ady;
    const std::int64_t major = xMajor ? adx : ady;
    const std::int64_t minor = xMajor ? ady : adx;
    const bool wide = pen.width > 1;
    // A wide pen covers its end as well, as a geometric pen's round cap does.
    const std::int64_t last = wide ? major : major - 1;
    if (last < 0) return;

    // Only the steps whose major coordinate can touch the image are walked, so a line running
    // far outside costs no more than one across the image.
    const std::int64_t margin = wide ? pen.width : 0;
    const std::int64_t start = xMajor ? x0 : y0;
    const std::int64_t step = xMajor ? stepX : stepY;
    const std::int64_t limit = (xMajor ? image.width : image.height) - 1;
    std::int64_t first = 0, end = last;
    if (step > 0) {
        first = std::max<std::int64_t>(first, -margin - start);
        end = std::min<std::int64_t>(end, limit + margin - start);
    } else {
        first = std::max<std::int64_t>(first, start - limit - margin);
        end = std::min<std::int64_t>(end, start + margin);
    }

    if (first > end) return;
    const std::vector<QPoint> dot = wide ? dotOf(pen.width) : std::vector<QPoint>{};
    // The minor coordinate moves by the nearest whole step; halves move on: at step i it is
    // floor((2 i minor + major) / (2 major)). The quotient is found once and then carried from
    // step to step with its remainder, which grows by 2 minor <= 2 major a step.
    const Wide denominator = 2 * static_cast<Wide>(major);
    std::int64_t offset = 0;
    std::int64_t remainder = 0;
    if (major != 0) {
        const Wide numerator = 2 * static_cast<Wide>(first) * minor + major;
        offset = static_cast<std::int64_t>(floorDiv(numerator, denominator));
        remainder = static_cast<std::int64_t>(numerator - static_cast<Wide>(offset) * denominator);
    }
    const std::int64_t carry = major == 0 ? 0 : static_cast<std::int64_t>(denominator);
    for (std::int64_t i = first; i <= end; ++i) {
        const std::int64_t x = xMajor ? x0 + stepX * i : x0 + stepX * offset;
        const std::int64_t y = xMajor ? y0 + stepY * offset : y0 + stepY * i;
        if (wide) {
            putDot(image, x, y, dot, pen.color);
        } else if (pen.style == PenStyle::Dash && i % (kDashOn + kDashOff) >= kDashOn) {
            putPixel(image, x, y, background);
        } else {
            putPixel(image, x, y, pen.color);
        }
        if (major != 0) {
            remainder += 2 * minor;
            if (remainder >= carry) {
                remainder -= carry;
                ++offset;
            }
        }
    }
}

void floodFillToBorder(QImage& target, QPoint seed, QRgb border, QRgb fill) {
    const int w = target.width(), h = target.height();
    if (seed.x() < 0 || seed.y() < 0 || seed.x() >= w || seed.y() >= h) return;
    const Surface pixel(target);
    const QRgb borderRgb = border | 0xff000000u;
    std::vector<std::uint8_t> done(static_cast<std::size_t>(w) * h, 0);
    auto open = [&](int x, int y) {
        return done[static_cast<std::size_t>(y) * w + x] == 0 &&
               (pixel(x, y) | 0xff000000u) != borderRgb;
    };
    if (!open(seed.x(), seed.y())) return;

    // Scanline fill: each span is painted once, and the rows above and below are searched for
    // the spans it touches.
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        if (!open(p.x(), y)) continue;
        int left = p.x(), right = p.x();
        while (left > 0 && open(left - 1, y)) --left;
        while (right < w - 1 && open(right + 1, y)) ++right;
        for (int x = left; x <= right; ++x) {
            pixel(x, y) = fill;
            done[static_cast<std::size_t>(y) * w + x] = 1;
        }
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h) continue;
            bool inSpan = false;
            for (int x = left; x <= right; ++x) {
                const bool o = open(x, ny);
                if (o && !inSpan) stack.emplace_back(x, ny);
                inSpan = o;
            }
        }
    }
}

void drawEllipse(QImage& target, QPoint corner1, QPoint corner2, const Pen& pen, QRgb brush) {
    if (target.isNull()) return;
    const Surface image(target);
    const std::int64_t left = std::min(corner1.x(), corner2.x());
    const std::int64_t right = std::max(corner1.x(), corner2.x());
    const std::int64_t top = std::min(corner1.y(), corner2.y());
    const std::int64_t bottom = std::max(corner1.y(), corner2.y());
    const std::int64_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;

    // In doubled coordinates about the box's centre every pixel centre is a whole number, and
    // the pixels of a row reach from -(w - 1) to w - 1. A pixel belongs to the shape when the
    // curve passes within half a pixel of its centre across the row.
    const double a = static_cast<double>(w - 1), b = static_cast<double>(h - 1);
    auto halfSpan = [&](std::int64_t y) -> std::int64_t {  // -1: the row is empty
        if (y < top || y >= bottom) return -1;
        const double yy = static_cast<double>(2 * y - (top + bottom - 1));
        const double t = b == 0 ? 1.0 : std::max(0.0, 1.0 - yy * yy / (b * b));
        const double reach = a * std::sqrt(t) + 1;
        // The largest doubled offset of the row's parity within reach.
        std::int64_t k = static_cast<std::int64_t>(std::floor(reach));
        if ((k - (w - 1)) % 2 != 0) --k;
        return std::min<std::int64_t>(k, w - 1);
    };
    const std::vector<QPoint> dot = dotOf(std::max(1, pen.width));
    const int imageTop = 0, imageBottom = image.height - 1;
    const std::int64_t firstRow = std::max<std::int64_t>(top, imageTop - 1);
    const std::int64_t lastRow = std::min<std::int64_t>(bottom - 1, imageBottom + 1);
    // The interior first, then the outline over it, so a wide pen is not covered by the fill.
    for (const bool outlinePass : {false, true}) {
        for (std::int64_t y = firstRow; y <= lastRow; ++y) {
            const std::int64_t span = halfSpan(y);
            if (span < 0) continue;
            const std::int64_t above = halfSpan(y - 1), below = halfSpan(y + 1);
            const std::int64_t inner = std::min(above, below);  // reach of both neighbouring rows
            const std::int64_t x0 = (left + right - 1 - span) / 2;  // exact: same parity
            const std::int64_t x1 = (left + right - 1 + span) / 2;
            const std::int64_t from = std::max<std::int64_t>(x0, -1);
            const std::int64_t to = std::min<std::int64_t>(x1, image.width);
            for (std::int64_t x = from; x <= to; ++x) {
                const std::int64_t xx = 2 * x - (left + right - 1);
                // On the outline when a 4-neighbour lies outside the shape.
                const bool outline = x == x0 || x == x1 || std::llabs(xx) > inner;
                if (outline && outlinePass) {
                    putDot(image, x, y, dot, pen.color);
                } else if (!outline && !outlinePass) {
                    putPixel(image, x, y, brush);
                }
            }
        }
    }
}

}  // namespace orvek::raster
