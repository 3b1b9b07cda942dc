#pragma once

#include <QColor>
#include <QGroupBox>
#include <QImage>

#include "app/Backdrop.h"

namespace orvek {

// A group box that paints its frame and caption from a picture of itself made once. Every
// value shown inside repaints the box beneath it, and QGroupBox lays its caption out again each
// time, which costs more than the value. Given the one colour shown beneath it, the picture holds
// that too, so the box is opaque and what lies beneath is not repainted either. The picture is
// made again when anything it shows changes: size, caption, font, palette, style, enabled or
// active state.
class PictureGroupBox : public QGroupBox, public Backdrop {
    Q_OBJECT
  public:
    explicit PictureGroupBox(const QString& title, QWidget* parent = nullptr);

    // The colour beneath the box; an invalid one (the default) makes it exactly QGroupBox.
    void setBackdrop(const QColor& colour);
    const QColor& backdrop() const { return backdrop_; }
    // Off: the look is drawn anew at every paint.
    void setPictures(bool on) {
        pictures_ = on;
        picture_ = QImage();
    }
    bool pictures() const { return pictures_; }

    // The box's look with the colour beneath it, from the picture where it can be.
    void paintBeneath(QPainter& painter, const QRegion& area, QPoint origin) override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The backdrop, then what QGroupBox paints over it.
    void drawLook(QPainter& painter);
    // The picture in the format `painter` draws into; null when it draws into no image.
    const QImage* pictureFor(QPainter& painter);

    QColor backdrop_;
    bool pictures_ = true;
    QImage picture_;  // null until painted, or after a change
};

}  // namespace orvek
