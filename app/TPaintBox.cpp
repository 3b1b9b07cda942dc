/*
 * Holds a picture and draws it from the widget's top-left corner, taking new content whole or only
 * where it changed, so a small change copies and repaints few pixels.
 */
#include "app/TPaintBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <cstring>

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

// `changed` must cover every pixel that differs from the picture held: the others keep their old
// content.
void TPaintBox::setPicture(const QImage& picture, const QRegion& changed) {
    if (picture_.isNull() || picture_.size() != picture.size() ||
        picture_.format() != picture.format() || picture.depth() % 8 != 0) {
        picture_ = picture.copy();
        update();
        return;
    }
    // Clipping keeps the row copies inside both images, which have equal size here.
    const QRegion inside = changed & picture.rect();
    if (inside.isEmpty()) return;
    // At 32 bits this is 4, so a rectangle from x = 10 starts 40 bytes into its row.
    const qsizetype pixelBytes = picture.depth() / 8;
    uchar* to = picture_.bits();
    const uchar* from = picture.constBits();
    const qsizetype toStride = picture_.bytesPerLine();
    const qsizetype fromStride = picture.bytesPerLine();
    for (const QRect& r : inside) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(to + y * toStride + r.left() * pixelBytes,
                        from + y * fromStride + r.left() * pixelBytes,
                        static_cast<std::size_t>(r.width() * pixelBytes));
    }
    update(inside);
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion& dirty = event->region();
    const QRegion covered = dirty & picture_.rect();
    for (const QRect& r : covered) p.drawImage(r.topLeft(), picture_, r);
    // Qt does not erase beneath an opaque widget, so the uncovered rest is filled here: everything
    // dirty while the picture is null.
    for (const QRect& r : dirty - covered) p.fillRect(r, Qt::black);
}

}  // namespace orvek
