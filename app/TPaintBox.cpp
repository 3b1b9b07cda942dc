#include "app/TPaintBox.h"

#include <QPaintEvent>
#include <QPainter>

namespace orvek {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    // It paints every pixel itself; without this an update here would repaint the window below
    // it, whose paint presents the diagram again, which updates this surface, and so on.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (!picture_.isNull()) p.drawImage(QPoint(0, 0), picture_);
}

}  // namespace orvek
