#pragma once

#include <QPoint>
#include <QRegion>

class QPainter;

namespace orvek {

// A widget that can paint what it shows beneath one of its children, so the child can be opaque:
// a value changing then repaints only itself, not its parent as well.
class Backdrop {
  public:
    virtual ~Backdrop() = default;
    // Paints what this widget shows in `area` (its own coordinates), its point `origin` at the
    // painter's origin.
    virtual void paintBeneath(QPainter& painter, const QRegion& area, QPoint origin) = 0;
};

}  // namespace orvek
