#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <vector>

namespace orvek {

// The part of a picture that drawing may have changed, kept as bands of kBandRows rows with one
// span of columns each. A frame's vectors all start at the centre, so a band's span stays narrow
// where they run steeply and the whole is a small part of the picture; a few dozen rectangles are
// cheap to copy and to hand to the window system, where a region of every touched pixel is not.
// Always errs on the large side: a pixel drawn lies in the damage.
class Damage {
  public:
    static constexpr int kBandRows = 8;

    Damage() = default;
    Damage(int width, int height);

    bool isEmpty() const { return empty_; }
    void clear();
    void addAll();
    void add(const QRect& rect);
    // Everything a line from `a` to `b` may touch with a pen reaching `margin` pixels from it.
    void addLine(QPoint a, QPoint b, int margin);
    void add(const Damage& other);

    // The damaged rectangles, bands of equal span joined; inside the picture.
    QRegion region() const;
    // Calls fn(QRect) for each band's damaged rectangle, top to bottom.
    template <typename Fn>
    void forEachRect(Fn&& fn) const {
        if (empty_) return;
        for (int band = 0; band < static_cast<int>(spans_.size()); ++band) {
            const Span& s = spans_[static_cast<std::size_t>(band)];
            if (s.left >= s.right) continue;
            const int top = band * kBandRows;
            fn(QRect(s.left, top, s.right - s.left, std::min(kBandRows, height_ - top)));
        }
    }

  private:
    struct Span {
        int left = 0;  // columns [left, right)
        int right = 0;
    };
    void addSpan(int band, int left, int right);

    int width_ = 0;
    int height_ = 0;
    std::vector<Span> spans_;
    bool empty_ = true;
};

}  // namespace orvek
