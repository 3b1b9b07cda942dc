/*
 * Fills the exposed part of a page with one colour while a valid one is set, and otherwise paints
 * nothing of its own.
 */
#include "app/TTabSheet.h"

#include <QPaintEvent>
#include <QPainter>

namespace orvek {

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {}

void TTabSheet::setBackdrop(const QColor& colour) {
    if (colour == backdrop_) return;
    backdrop_ = colour;
    // Qt does not clear behind an opaque widget, so the flag is on only while paintEvent covers
    // the exposed region.
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid());
    update();
}

void TTabSheet::paintEvent(QPaintEvent* event) {
    if (!backdrop_.isValid()) return;
    QPainter p(this);
    for (const QRect& r : event->region()) p.fillRect(r, backdrop_);
}

}  // namespace orvek
