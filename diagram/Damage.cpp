/*
 * Turns drawn rectangles and lines into one span of columns per band of rows. Every addition ends
 * in addSpan, which clips it and widens the band's span, so columns between two separate additions
 * count as damaged too. The flag empty_ stays true only while all spans are empty, which lets
 * clear and the readers return early.
 */
#include "diagram/Damage.h"

#include <algorithm>
#include <cmath>

namespace orvek {

// The band count rounds up: a height of 20 gives (20 + 7) / 8 = 3 bands, the last with 4 rows.
// height_ must be declared before spans_, whose size is computed from it.
Damage::Damage(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      spans_(static_cast<std::size_t>((height_ + kBandRows - 1) / kBandRows)) {}

void Damage::clear() {
    if (empty_) return;
    for (Span& s : spans_) s = Span{};
    empty_ = true;
}

void Damage::addAll() {
    add(QRect(0, 0, width_, height_));
}

void Damage::addSpan(int band, int left, int right) {
    left = std::max(left, 0);
    right = std::min(right, width_);
    if (left >= right || band < 0 || band >= static_cast<int>(spans_.size())) return;
    Span& s = spans_[static_cast<std::size_t>(band)];
    if (s.left >= s.right) {
        s = {left, right};
    } else {
        s.left = std::min(s.left, left);
        s.right = std::max(s.right, right);
    }
    empty_ = false;
}

void Damage::add(const QRect& rect) {
    const QRect r = rect.intersected(QRect(0, 0, width_, height_));
    if (r.isEmpty()) return;
    // QRect's right and bottom are inclusive, hence the <= here and the + 1 for the half-open
    // span.
    for (int band = r.top() / kBandRows; band <= r.bottom() / kBandRows; ++band)
        addSpan(band, r.left(), r.right() + 1);
}

void Damage::addLine(QPoint a, QPoint b, int margin) {
    const double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y();
    const double top = std::max(std::min(ay, by) - margin, 0.0);
    const double bottom = std::min(std::max(ay, by) + margin, height_ - 1.0);
    if (top > bottom) return;
    for (int band = static_cast<int>(top) / kBandRows; band <= static_cast<int>(bottom) / kBandRows;
         ++band) {
        // The rows the pen can reach from inside this band, and the part of the line in them.
        const double y0 = band * kBandRows - margin;
        const double y1 = (band + 1) * kBandRows - 1 + margin;
        double x0, x1;
        if (ay == by) {
            x0 = std::min(ax, bx);
            x1 = std::max(ax, bx);
        } else {
            // From (100, 100) to (200, 20) with margin 2, band 5 has y0 = 38 and y1 = 49, so t is
            // 0.775 and 0.6375, x runs from 163.75 to 177.5, and the span becomes [161, 181).
            const double t0 = std::clamp((y0 - ay) / (by - ay), 0.0, 1.0);
            const double t1 = std::clamp((y1 - ay) / (by - ay), 0.0, 1.0);
            const double u0 = ax + t0 * (bx - ax);
            const double u1 = ax + t1 * (bx - ax);
            x0 = std::min(u0, u1);
            x1 = std::max(u0, u1);
        }
        // Clamped while still double, so that the casts to int stay in range for far-off ends.
        x0 = std::clamp(std::floor(x0) - margin, -1.0, static_cast<double>(width_));
        x1 = std::clamp(std::ceil(x1) + margin + 1, 0.0, static_cast<double>(width_) + 1);
        addSpan(band, static_cast<int>(x0), static_cast<int>(x1));
    }
}

void Damage::add(const Damage& other) {
    if (other.empty_) return;
    for (int band = 0; band < static_cast<int>(other.spans_.size()); ++band) {
        const Span& s = other.spans_[static_cast<std::size_t>(band)];
        if (s.left < s.right) addSpan(band, s.left, s.right);
    }
}

QRegion Damage::region() const {
    QRegion out;
    QRect run;  // bands of one span, joined
    forEachRect([&](const QRect& r) {
        // Joining relies on forEachRect going from top to bottom.
        if (!run.isNull() && run.left() == r.left() && run.right() == r.right() &&
            run.bottom() + 1 == r.top()) {
            run.setBottom(r.bottom());
            return;
        }
        if (!run.isNull()) out += run;
        run = r;
    });
    if (!run.isNull()) out += run;
    return out;
}

}  // namespace orvek
