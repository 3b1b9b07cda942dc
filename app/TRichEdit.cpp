/*
 * Shows a growing text in a plain text view. Appended pieces collect in a queue, and the
 * single-shot timer or a direct flush() puts them at the document's end in one edit. A replacement
 * drops the queue, the timer and the CR state together, so nothing of the old text leaks into the
 * new one.
 */
#include "app/TRichEdit.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <memory>

namespace orvek {

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // An undo history would keep a copy of every received chunk for the whole run.
    setUndoRedoEnabled(false);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushDelayMs);
    connect(&flushTimer_, &QTimer::timeout, this, &TRichEdit::flush);
}

// A CR gives its break at once and sets crPending; an LF right behind it is dropped. So "a\r"
// followed by "\nb" gives "a\n" and "b", while "\n\n" keeps both breaks.
QString TRichEdit::forDisplay(const QString& text, bool& crPending) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\n') && crPending) {
            crPending = false;  // the LF of a CR LF: the CR has already broken the line
            continue;
        }
        crPending = ch == QLatin1Char('\r');
        out += crPending ? QChar(QLatin1Char('\n')) : ch;
    }
    return out;
}

void TRichEdit::replaceText(const QString& text) {
    flushTimer_.stop();
    queued_.clear();
    crPending_ = false;
    setPlainText(forDisplay(text, crPending_));
}

void TRichEdit::appendText(const QString& chunk) {
    if (chunk.isEmpty()) return;
    queued_ += chunk;
    // A running timer is left alone: restarting it here would put the flush off for as long as
    // chunks keep coming less than 20 ms apart.
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void TRichEdit::flush() {
    flushTimer_.stop();
    if (queued_.isEmpty()) return;
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    // Read before the insert, which can raise the maximum and make a reader at the bottom look
    // scrolled up.
    const bool following = vertical->value() >= vertical->maximum();
    const int top = vertical->value();
    const int left = horizontal->value();

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(forDisplay(queued_, crPending_));
    queued_.clear();

    vertical->setValue(following ? vertical->maximum() : top);
    horizontal->setValue(left);
}

QMenu* TRichEdit::createContextMenu() {
    QMenu* menu = createStandardContextMenu();
    if (menuHook_) menuHook_(*menu);
    return menu;
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

}  // namespace orvek
