/*
 * Fills the page's dirty region with the backdrop colour, if valid, before calling paintCarried.
 */
#include "app/FilledPage.h"

#include <QPaintEvent>
#include <QPainter>

namespace orvek {

FilledPage::FilledPage(QWidget* parent) : QWidget(parent) {}

void FilledPage::setBackdrop(const QColor& colour) {
    if (colour == backdrop_) return;
    backdrop_ = colour;
    // With an invalid colour paintEvent draws nothing, so the page must stop claiming to be
    // opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid());
    update();
}

void FilledPage::paintBeneath(QPainter& painter, const QRegion& area, QPoint origin) {
    // An area starting at x 30 with origin x 20 is filled from x 10.
    for (const QRect& r : area) painter.fillRect(r.translated(-origin), backdrop_);
}

void FilledPage::paintEvent(QPaintEvent* event) {
    if (!backdrop_.isValid()) return;
    QPainter p(this);
    paintBeneath(p, event->region(), QPoint());
    paintCarried(p, event->region());
}

}  // namespace orvek
