#include "app/PictureGroupBox.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace orvek {

PictureGroupBox::PictureGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent) {}

void PictureGroupBox::setBackdrop(const QColor& colour) {
    if (colour == backdrop_) return;
    backdrop_ = colour;
    picture_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid());
    update();
}

bool PictureGroupBox::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::ActivationChange:
        case QEvent::WindowTitleChange:
        case QEvent::LayoutDirectionChange:
            picture_ = QImage();
            break;
        default:
            break;
    }
    return QGroupBox::event(event);
}

void PictureGroupBox::drawLook(QPainter& painter) {
    // With the pen, font and background a painter on the widget starts with.
    painter.fillRect(rect(), backdrop_);
    painter.setFont(font());
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    painter.setBackground(palette().brush(backgroundRole()));
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
}

const QImage* PictureGroupBox::pictureFor(QPainter& painter) {
    // A checkable box changes with the mouse and its check; the caption and frame alone do not.
    if (isCheckable() || !pictures_) return nullptr;
    // The picture is made in the format it is drawn into, so the caption's edges blend exactly
    // as they would drawn there.
    const QPaintDevice* target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!target || target->devType() != QInternal::Image) return nullptr;
    const QImage::Format format = static_cast<const QImage*>(target)->format();
    if (picture_.isNull() || picture_.size() != size() || picture_.format() != format) {
        picture_ = QImage(size(), format);
        QPainter made(&picture_);
        drawLook(made);
    }
    return &picture_;
}

void PictureGroupBox::paintBeneath(QPainter& painter, const QRegion& area, QPoint origin) {
    if (const QImage* picture = pictureFor(painter)) {
        for (const QRect& r : area& rect()) painter.drawImage(r.topLeft() - origin, *picture, r);
        return;
    }
    painter.save();
    painter.translate(-origin);
    painter.setClipRegion(area, Qt::IntersectClip);
    drawLook(painter);
    painter.restore();
}

void PictureGroupBox::paintEvent(QPaintEvent* event) {
    if (!backdrop_.isValid()) {
        QGroupBox::paintEvent(event);
        return;
    }
    QPainter p(this);
    paintBeneath(p, event->region(), QPoint());
    paintCarried(p, event->region());
}

}  // namespace orvek
