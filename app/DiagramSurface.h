#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

namespace orvek {

// The diagram's drawing surface. It keeps its own copy of the last picture handed to it and paints
// from it whenever the system asks, so an expose never leaves it blank. Black until the first
// picture.
class DiagramSurface : public QWidget {
    Q_OBJECT
  public:
    explicit DiagramSurface(QWidget* parent = nullptr);

    // Replaces the whole picture; drawn at the surface's top-left, unscaled.
    void setPicture(const QImage& picture);
    // Takes only the parts of `picture` inside `changed` and repaints only the pixels there that
    // differ; the rest is known to be as before. A first picture, or one of another size, is
    // taken whole. The copy is the surface's own, so the diagram draws its next frame without
    // copying its picture.
    void setPicture(const QImage& picture, const QRegion& changed);
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace orvek
