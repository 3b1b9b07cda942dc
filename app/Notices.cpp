/*
 * Hands each notice to the event loop and shows it from there, through the callback given or,
 * without one, in a warning box.
 */
#include "app/Notices.h"

#include <QMessageBox>
#include <QWidget>

namespace orvek {

Notices::Notices(QWidget* window, Show show, QObject* parent)
    : QObject(parent), window_(window), show_(std::move(show)) {}

void Notices::post(const QString& text, const QString& detail) {
    // With `this` as context, a notice still queued when the object is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, text, detail] {
            if (show_)
                show_(text, detail);
            else
                showBox(text, detail);
        },
        Qt::QueuedConnection);
}

void Notices::showBox(const QString& text, const QString& detail) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kBoxTitle), text,
                                QMessageBox::Ok, window_);
    if (!detail.isEmpty()) box->setDetailedText(detail);
    // No pointer to the box is kept, so it deletes itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace orvek
