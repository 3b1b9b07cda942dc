#include "core/VectorGeometry.h"

#include <cmath>
#include <cstdint>

#include "core/ValueRules.h"

namespace orvek {

int normaliseAngle(int angle) {
    // 64-bit arithmetic, so that even the most negative angle has a magnitude.
    std::int64_t a = angle;
    if (a < 0) {
        const std::int64_t n = -a;
        a = n > 360 ? 360 - n % 360 : a + 360;
    }
    if (a > 360) a %= 360;
    return static_cast<int>(a);
}

VectorGeometry vectorGeometry(int angle, int length, int cx, int cy) {
    VectorGeometry g;
    g.theta = normaliseAngle(angle);
    // Each range is closed at its upper end, so the boundaries belong to the lower quadrant.
    if (g.theta <= 90) {
        g.sx = 1, g.sy = -1, g.phi = g.theta;
    } else if (g.theta <= 180) {
        g.sx = -1, g.sy = -1, g.phi = 180 - g.theta;
    } else if (g.theta <= 270) {
        g.sx = -1, g.sy = 1, g.phi = g.theta - 180;
    } else {
        g.sx = 1, g.sy = 1, g.phi = 360 - g.theta;
    }

    const Extended a = InstrumentRadians(g.phi);
    const Extended c = std::cos(a);
    const Extended s = std::sin(a);
    const std::int64_t lx = static_cast<std::int64_t>(length) * g.sx;
    const std::int64_t ly = static_cast<std::int64_t>(length) * g.sy;
    g.tip = QPoint(RoundHalfEven(c * static_cast<Extended>(lx) + cx),
                   RoundHalfEven(s * static_cast<Extended>(ly) + cy));

    // The barbs stand on the perpendicular through the point at 0.9 of the length.
    const Extended base = static_cast<Extended>(length) - static_cast<Extended>(length) * 0.1L;
    const Extended bx = c * (base * g.sx) + cx;
    const Extended by = s * (base * g.sy) + cy;
    const Extended dy = g.sx != g.sy ? -5 * c : 5 * c;
    g.barb1 = QPoint(RoundHalfEven(bx - 5 * s), RoundHalfEven(by + dy));
    g.barb2 = QPoint(RoundHalfEven(bx + 5 * s), RoundHalfEven(by - dy));
    return g;
}

DiagramGeometry diagramGeometry(int width, int height) {
    DiagramGeometry g;
    g.r0 = RoundHalfEven((static_cast<Extended>(height) + width) / 2);
    g.r1 = g.r0 - RoundHalfEven(static_cast<Extended>(g.r0) * 0.15L);
    g.r = RoundHalfEven(static_cast<Extended>(g.r1) / 2);
    g.cx = RoundHalfEven(static_cast<Extended>(width) / 2);
    g.cy = RoundHalfEven(static_cast<Extended>(height) / 2);
    return g;
}

}  // namespace orvek
