#include "app/DiagramSurface.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace orvek {

DiagramSurface::DiagramSurface(QWidget* parent) : QWidget(parent) {
    // It paints every pixel itself; without this an update here would repaint the window below
    // it, whose paint presents the diagram again, which updates this surface, and so on.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DiagramSurface::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void DiagramSurface::setPicture(const QImage& picture, const QRegion& changed) {
    if (picture_.isNull() || picture_.size() != picture.size() ||
        picture_.format() != picture.format() || picture.depth() % 8 != 0) {
        picture_ = picture.copy();
        update();
        return;
    }
    const QRegion inside = changed & picture.rect();
    if (inside.isEmpty()) return;
    // The change is told in broad strokes; a frame mostly redraws the vectors where they were.
    // Only the pixels that really differ are taken and repainted, as one rectangle per stroke
    // from the first to the last differing pixel.
    const qsizetype pixelBytes = picture.depth() / 8;
    uchar* to = picture_.bits();
    const uchar* from = picture.constBits();
    const qsizetype toStride = picture_.bytesPerLine();
    const qsizetype fromStride = picture.bytesPerLine();
    QRegion differing;
    for (const QRect& r : inside) {
        int top = -1, bottom = -1;
        qsizetype left = r.width(), right = -1;
        const std::size_t rowBytes = static_cast<std::size_t>(r.width() * pixelBytes);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uchar* old = to + y * toStride + r.left() * pixelBytes;
            const uchar* now = from + y * fromStride + r.left() * pixelBytes;
            if (std::memcmp(old, now, rowBytes) == 0) continue;
            qsizetype first = 0, last = r.width() - 1;
            while (std::memcmp(old + first * pixelBytes, now + first * pixelBytes, pixelBytes) == 0)
                ++first;
            while (std::memcmp(old + last * pixelBytes, now + last * pixelBytes, pixelBytes) == 0)
                --last;
            std::memcpy(old + first * pixelBytes, now + first * pixelBytes,
                        static_cast<std::size_t>((last - first + 1) * pixelBytes));
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        if (top >= 0)
            differing += QRect(r.left() + static_cast<int>(left), top,
                               static_cast<int>(right - left + 1), bottom - top + 1);
    }
    if (!differing.isEmpty()) update(differing);
}

void DiagramSurface::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion& dirty = event->region();
    const QRegion covered = dirty & picture_.rect();
    for (const QRect& r : covered) p.drawImage(r.topLeft(), picture_, r);
    for (const QRect& r : dirty - covered) p.fillRect(r, Qt::black);
}

}  // namespace orvek
