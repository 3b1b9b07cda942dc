#pragma once

#include <QColor>
#include <QWidget>

#include "app/Backdrop.h"

namespace orvek {

// A page of the window's tabs. Qt paints nothing of a plain page itself: a value changing on it
// repaints the tab widget's frame and the window beneath. Given the one colour those show inside
// the frame, the page fills itself with it and is opaque, so they are left alone.
class FilledPage : public QWidget, public Backdrop {
    Q_OBJECT
  public:
    explicit FilledPage(QWidget* parent = nullptr);

    // An invalid colour: a plain page again.
    void setBackdrop(const QColor& colour);
    const QColor& backdrop() const { return backdrop_; }

    void paintBeneath(QPainter& painter, const QRegion& area, QPoint origin) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor backdrop_;
};

}  // namespace orvek
