#include "app/TComLed.h"

#include <QPainter>

namespace orvek {

TComLed::TComLed(QWidget* parent) : QWidget(parent) {}

void TComLed::setLit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    update();
}

void TComLed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF lamp = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.setBrush(lit_ ? QColor(0, 230, 0) : QColor(0, 72, 0));
    p.drawEllipse(lamp);
    // A small highlight so the lamp reads as a lamp, not a flat disc.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, lit_ ? 150 : 50));
    p.drawEllipse(QRectF(lamp.left() + lamp.width() * 0.25, lamp.top() + lamp.height() * 0.18,
                         lamp.width() * 0.3, lamp.height() * 0.22));
}

}  // namespace orvek
