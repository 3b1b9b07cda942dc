#pragma once

#include <QImage>
#include <QWidget>

namespace orvek {

// The diagram's drawing surface. It keeps the last picture handed to it and paints from it
// whenever the system asks, so an expose never leaves it blank. Black until the first picture.
class TPaintBox : public QWidget {
    Q_OBJECT
  public:
    explicit TPaintBox(QWidget* parent = nullptr);

    // Replaces the whole picture; drawn at the surface's top-left, unscaled.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace orvek
