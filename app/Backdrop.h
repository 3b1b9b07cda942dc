#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

class QPainter;
class QWidget;

namespace orvek {

class ValueLabel;

// A widget that paints what it shows beneath its value labels itself, so a label can be opaque:
// a value changing then repaints only the label, not its parent as well. And it paints the
// labels whose text is a plain run of glyphs itself too, in its own paint: each of them would
// otherwise cost a paint of its own (a painter made and set up, the event sent through the
// widgets), which costs more than its glyphs.
class Backdrop {
  public:
    virtual ~Backdrop();
    // Paints what this widget shows in `area` (its own coordinates), its point `origin` at the
    // painter's origin.
    virtual void paintBeneath(QPainter& painter, const QRegion& area, QPoint origin) = 0;

  protected:
    // The texts of the labels it carries (ValueLabel::carried) where `area` (this widget's
    // coordinates, at the painter's origin) meets them; what waited is painted then.
    void paintCarried(QPainter& painter, const QRegion& area);

  private:
    friend class ValueLabel;
    // A carried label's pixels in `area` of `widget` (this backdrop, the label's parent) are to
    // be painted again.
    void carriedChanged(QWidget* widget, const QRect& area);

    std::vector<ValueLabel*> labels_;  // the value labels over it, in the order they came
    std::vector<QRect> waiting_;       // what carried labels changed since it last painted
};

}  // namespace orvek
