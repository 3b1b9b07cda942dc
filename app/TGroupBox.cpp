#include "app/TGroupBox.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace orvek {

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void TGroupBox::setBackdrop(const QColor& colour) {
    if (colour == backdrop_) return;
    backdrop_ = colour;
    picture_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid());
    update();
}

bool TGroupBox::event(QEvent* event) {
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

void TGroupBox::paintEvent(QPaintEvent* event) {
    if (!backdrop_.isValid()) {
        QGroupBox::paintEvent(event);
        return;
    }
    // A checkable box changes with the mouse and its check; the caption and frame alone do not.
    if (isCheckable()) {
        QPainter background(this);
        for (const QRect& r : event->region()) background.fillRect(r, backdrop_);
        background.end();
        QGroupBox::paintEvent(event);
        return;
    }
    QPainter p(this);
    // The picture is made in the format it is drawn into, so the caption's edges blend exactly
    // as they would drawn there.
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (!target || target->devType() != QInternal::Image) {
        p.end();
        QPainter background(this);
        for (const QRect& r : event->region()) background.fillRect(r, backdrop_);
        background.end();
        QGroupBox::paintEvent(event);
        return;
    }
    const QImage::Format format = static_cast<const QImage*>(target)->format();
    if (picture_.isNull() || picture_.size() != size() || picture_.format() != format) {
        picture_ = QImage(size(), format);
        QPainter made(&picture_);
        // What shows beneath, then what QGroupBox paints over it, with the pen, font and
        // background a painter on the widget starts with.
        made.fillRect(picture_.rect(), backdrop_);
        made.setFont(font());
        made.setPen(QPen(palette().brush(foregroundRole()), 1));
        made.setBackground(palette().brush(backgroundRole()));
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        style()->drawComplexControl(QStyle::CC_GroupBox, &option, &made, this);
    }
    for (const QRect& r : event->region()) p.drawImage(r.topLeft(), picture_, r);
}

}  // namespace orvek
