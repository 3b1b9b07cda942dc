/*
 * Shows a byte log as text lines or as a hex dump, optionally with arrival times, and lets the
 * user scroll, select and copy. logChanged() compares the log with the generation, size and line
 * count last seen, brings the widths and scroll bars up to date and follows the end if the view
 * was there; a hidden view just notes that it is behind and catches up when shown. The vertical
 * bar counts rows and the horizontal one pixels, and painting and hit testing both work from them.
 * Metrics must be current before widths are measured, and widths before the scroll ranges are set.
 */
#include "app/LogView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace orvek {
namespace {

// Up to this many bytes a new log or a new font is measured byte by byte (about a millisecond);
// above it the widest line is bounded by the longest line times the widest character, so that
// opening a view on a day's log costs no more than opening it on an empty one.
constexpr qint64 kMeasureWholeUpTo = qint64(1) << 20;

// Double-click selects a value with its sign and decimals ("-120.15"), or a word.
bool isWordByte(uchar b) {
    return QChar(b).isLetterOrNumber() || b == '_' || b == '.' || b == '-' || b == '+';
}

const QString kShowTimes = QStringLiteral("Время приёма");
const QString kShowHex = QStringLiteral("Шестнадцатеричный вид");

// "17:15:16.482 ": the widest a time column's text can be, the blank after it included.
qreal timeColumnWidth(const QFontMetricsF& metrics) {
    // In a proportional font the digits may differ in width; taking the widest keeps the times
    // inside the column. "17:15:16.482" has nine digits, two colons and one point.
    qreal digit = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d) digit = std::max(digit, metrics.horizontalAdvance(d));
    return 9 * digit + 2 * metrics.horizontalAdvance(u':') + metrics.horizontalAdvance(u'.') +
           metrics.horizontalAdvance(u' ');
}

// Writes exactly `digits` characters from the right, padding with zeros, and moves `out` past
// them: 7 in three digits gives "007". Higher digits that do not fit are dropped.
void putDigits(QChar*& out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    out += digits;
}

}  // namespace

// Gives the local time of day. The string starts uninitialised at 12 characters, so the pieces
// below have to fill it exactly: 2+1+2+1+2+1+3.
QString arrivalTimeText(qint64 msSinceEpoch) {
    const QTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch).time();
    QString text(12, Qt::Uninitialized);
    QChar* out = text.data();
    putDigits(out, t.hour(), 2);
    *out++ = u':';
    putDigits(out, t.minute(), 2);
    *out++ = u':';
    putDigits(out, t.second(), 2);
    *out++ = u'.';
    putDigits(out, t.msec(), 3);
    return text;
}

// Lays out the offset, the bytes in hex with a wider gap after the eighth, then the same bytes as
// characters between bars. Missing bytes of a short row are padded with blanks, so its left bar
// stays in line with the rows above.
QString hexDumpRow(QByteArrayView bytes, qint64 offset, int offsetDigits) {
    static constexpr char kHex[] = "0123456789abcdef";
    const qsizetype n = std::min<qsizetype>(bytes.size(), ByteLog::kHexRowBytes);
    QString row;
    row.reserve(hexDumpRowLength(offsetDigits));
    for (int shift = 4 * (offsetDigits - 1); shift >= 0; shift -= 4)
        row += QLatin1Char(kHex[(offset >> shift) & 0xF]);
    row += QLatin1String("  ");
    for (qsizetype i = 0; i < ByteLog::kHexRowBytes; ++i) {
        if (i < n) {
            const auto b = static_cast<uchar>(bytes[i]);
            row += QLatin1Char(kHex[b >> 4]);
            row += QLatin1Char(kHex[b & 0xF]);
            row += QLatin1Char(' ');
        } else {
            row += QLatin1String("   ");
        }
        if (i == 7) row += QLatin1Char(' ');
    }
    row += QLatin1String(" |");
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<uchar>(bytes[i]);
        row += QLatin1Char(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
    }
    row += QLatin1Char('|');
    return row;
}

// takeFont() has to come before restart(), which measures the log with the advances and divides by
// the line height that it sets.
LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    // updateScrollRanges() silences the bars' range signals on the strength of both being always
    // shown.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    takeFont();
    restart();
}

// Keeps the pointer only, so the log has to live as long as it is set here; null shows an empty
// view. A new log opens at its end, which also makes logChanged() follow it from then on.
void LogView::setLog(const ByteLog* log) {
    log_ = log;
    restart();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// To be called after the log has changed. While the view is hidden, several calls fold into one
// flag, and catchUp() handles them together on showing.
void LogView::logChanged() {
    if (!log_) return;
    if (!isVisible()) {
        behind_ = true;
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    // Read before the ranges change: afterwards the old value could be short of the new maximum,
    // and a reader at the end would be left behind.
    const bool following = vertical->value() >= vertical->maximum();
    if (log_->generation() != seenGeneration_) {
        restart();
        // Text appended since the clear came after a reader at the end, who follows it on.
        if (following) vertical->setValue(vertical->maximum());
        return;
    }
    const qint64 size = log_->size();
    if (size == seenSize_) return;

    // The first row that may look different now, and the rows there were.
    const qint64 firstChanged = hex_ ? seenSize_ / ByteLog::kHexRowBytes : seenLines_ - 1;
    const qint64 rowsBefore = hex_ ? hexRows(seenSize_) : seenLines_;
    const int digitsBefore = hex_ ? offsetDigits() : 0;
    const qreal widestBefore = widest_;
    // A view shown again after long behind is bounded as a newly opened big log is. The lines
    // are measured in the hex view too, so that the text view is ready when it is asked for.
    if (size - seenSize_ <= kMeasureWholeUpTo)
        measure(seenSize_, size);
    else
        boundWidest();
    seenSize_ = size;
    seenLines_ = log_->lineCount();
    const bool wider = hex_ ? offsetDigits() != digitsBefore : widest_ != widestBefore;
    if (rowCount() != rowsBefore || wider) updateScrollRanges();

    if (following && vertical->value() != vertical->maximum()) {
        vertical->setValue(vertical->maximum());  // scrollContentsBy() repaints
        return;
    }
    // firstChanged allows for new bytes having continued the last row there was. If it lies below
    // the rows on screen, nothing visible has changed and no repaint is due.
    const LineRange shown = visibleLines();
    if (firstChanged < shown.first + shown.count) viewport()->update();
}

// Gives the rows at least partly on screen. The height is divided rounding up, so a row cut off at
// the bottom counts: 100 pixels of 16-pixel rows give (100 + 15) / 16 = 7. The count is held to
// the rows that exist.
LogView::LineRange LogView::visibleLines() const {
    if (!log_) return {};
    const qint64 first = verticalScrollBar()->value();
    const qint64 fits = (viewport()->height() + lineHeight_ - 1) / lineHeight_;
    return {first, std::clamp<qint64>(rowCount() - first, 0, fits)};
}

qint64 LogView::rowCount() const {
    if (!log_) return 0;
    return hex_ ? hexRows(log_->size()) : log_->lineCount();
}

qint64 LogView::hexRows(qint64 size) const {
    // An empty log is one empty row, as it is one empty line.
    return std::max<qint64>(1, (size + ByteLog::kHexRowBytes - 1) / ByteLog::kHexRowBytes);
}

int LogView::offsetDigits() const {
    // Eight digits reach 4 GiB; a longer log widens every row alike.
    int digits = 8;
    // The greatest offset is one less than the size: a log of exactly 4 GiB still has eight
    // digits, and one more byte makes nine.
    const qint64 last = log_ ? log_->size() - 1 : 0;
    while (digits < 16 && (last >> (4 * digits)) != 0) ++digits;
    return digits;
}

qreal LogView::hexRowWidth() const {
    return hexAdvance_ * hexDumpRowLength(offsetDigits());
}

QString LogView::rowText(qint64 row) const {
    if (!log_ || row < 0 || row >= rowCount()) return {};
    if (!hex_) return QString::fromLatin1(log_->line(row));
    const qint64 from = row * ByteLog::kHexRowBytes;
    return hexDumpRow(log_->bytes(from, from + ByteLog::kHexRowBytes), from, offsetDigits());
}

// Gives the arrival time of the row's first byte; empty when times are off, the row has no bytes
// yet or no time is known for it.
QString LogView::timeText(qint64 row) const {
    if (!showTimes_ || !log_ || row < 0 || row >= rowCount()) return {};
    const qint64 start = hex_ ? row * ByteLog::kHexRowBytes : log_->lineStart(row);
    // The empty line after a last break has not come yet.
    if (start >= log_->size()) return {};
    const qint64 ms = log_->arrivalAt(start);
    if (ms == ByteLog::kNoTime) return {};
    if (ms != shownMs_) {
        shownMs_ = ms;
        shownTime_ = arrivalTimeText(ms);
    }
    return shownTime_;
}

qreal LogView::textLeft() const {
    return kMargin + gutter_ - horizontalScrollBar()->value();
}

// The byte position where the top row begins means the same in both views. setHexView() takes it
// before the switch and turns it back into a row with rowOf() after it.
qint64 LogView::topPosition() const {
    if (!log_) return 0;
    const qint64 top = verticalScrollBar()->value();
    return hex_ ? top * ByteLog::kHexRowBytes : log_->lineStart(top);
}

qint64 LogView::rowOf(qint64 pos) const {
    if (!log_) return 0;
    return hex_ ? pos / ByteLog::kHexRowBytes : log_->cursorAt(pos).line;
}

void LogView::setShowTimes(bool on) {
    if (showTimes_ == on) return;
    showTimes_ = on;
    takeMetrics();
    updateScrollRanges();
    viewport()->update();
}

void LogView::setHexView(bool on) {
    if (hex_ == on) return;
    QScrollBar* vertical = verticalScrollBar();
    const bool following = vertical->value() >= vertical->maximum();
    // Both this and `following` must be read while hex_ and the bar still describe the old view.
    qint64 top = topPosition();
    // A row may hold the starts of several lines: back from the dump, unscrolled, the reader
    // finds the line the dump was opened on.
    if (!on && topBeforeHex_ >= 0 && topBeforeHex_ / ByteLog::kHexRowBytes == vertical->value())
        top = topBeforeHex_;
    topBeforeHex_ = on ? top : -1;
    hex_ = on;
    takeMetrics();
    // Columns mean something else now.
    anchor_ = cursor_ = {};
    selecting_ = false;
    updateScrollRanges();
    vertical->setValue(following ? vertical->maximum()
                                 : static_cast<int>(std::min<qint64>(rowOf(top), INT_MAX)));
    viewport()->update();
}

void LogView::addDisplayActions(QMenu& menu) {
    menu.addSeparator();
    QAction* times = menu.addAction(kShowTimes);
    times->setCheckable(true);
    times->setChecked(showTimes_);
    connect(times, &QAction::toggled, this, &LogView::setShowTimes);
    QAction* hex = menu.addAction(kShowHex);
    hex->setCheckable(true);
    hex->setChecked(hex_);
    connect(hex, &QAction::toggled, this, &LogView::setHexView);
}

qreal LogView::textWidth(QByteArrayView bytes) const {
    qreal width = 0;
    for (const char b : bytes) width += advance_[static_cast<uchar>(b)];
    return width;
}

// Turns a point into the nearest gap between characters. Points above, below or beside the text
// are held to the first or last row and to the row's ends, so a drag that leaves the viewport
// still gives a usable cursor.
LogCursor LogView::cursorAt(QPoint viewportPoint) const {
    if (!log_) return {};
    const int y = viewportPoint.y() - topMargin();
    // Rounds down for points above the text as well: with 16-pixel rows y = -1 gives -16 / 16 =
    // -1, where plain division would give 0.
    const qint64 row = y >= 0 ? y / lineHeight_ : (y - lineHeight_ + 1) / lineHeight_;
    const qint64 line = std::clamp<qint64>(verticalScrollBar()->value() + row, 0, rowCount() - 1);
    const qreal target = viewportPoint.x() - textLeft();
    if (hex_) {
        const qint64 length = rowText(line).size();
        const auto column = static_cast<qint64>(std::floor(target / hexAdvance_ + 0.5));
        return {line, std::clamp<qint64>(column, 0, length)};
    }
    const qint64 start = log_->lineStart(line);
    qint64 column = 0;
    qreal x = 0;
    bool found = false;
    log_->forEachSpan(start, start + log_->lineLength(line), [&](const char* data, qint64 n) {
        for (qint64 i = 0; i < n && !found; ++i) {
            const qreal advance = advance_[static_cast<uchar>(data[i])];
            // Left of a character's middle the cursor goes before it, otherwise after it. `found`
            // also stops the spans that follow, since leaving the loop ends only the present one.
            if (target < x + advance / 2) {
                found = true;
                break;
            }
            x += advance;
            ++column;
        }
    });
    return {line, column};
}

// The selection may have been dragged backwards, so its ends are sorted first. In the text view
// the log supplies the text between two positions; in the dump the rows are copied as displayed,
// offsets included, with a line feed between them.
QString LogView::selectedText() const {
    if (!log_ || !hasSelection()) return {};
    const auto [from, to] = std::minmax(anchor_, cursor_);
    if (!hex_) return log_->displayText(log_->position(from), log_->position(to));
    QString text;
    for (qint64 row = from.line; row <= to.line; ++row) {
        const QString shown = rowText(row);
        const qint64 start = row == from.line ? std::min<qint64>(from.column, shown.size()) : 0;
        const qint64 end =
            row == to.line ? std::min<qint64>(to.column, shown.size()) : shown.size();
        if (row > from.line) text += QLatin1Char('\n');
        text += QStringView(shown).sliced(start, std::max<qint64>(0, end - start));
    }
    return text;
}

void LogView::selectAll() {
    if (!log_) return;
    anchor_ = {};
    cursor_ = hex_ ? LogCursor{rowCount() - 1, rowText(rowCount() - 1).size()}
                   : log_->cursorAt(log_->size());
    selecting_ = false;
    viewport()->update();
}

void LogView::clearSelection() {
    anchor_ = cursor_ = {};
    selecting_ = false;
    viewport()->update();
}

void LogView::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

// Fills the selection clipboard that X11 pastes with the middle button, on platforms that have
// one.
void LogView::selectionToX11() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// The caller should delete the menu after use, as contextMenuEvent() does; otherwise it lives
// until its parent, the view, goes. menuHook_ runs last and finds the standard entries already in
// place.
QMenu* LogView::createContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copyAction = menu->addAction(QStringLiteral("Копировать"), this, [this] { copy(); });
    copyAction->setEnabled(hasSelection());
    QAction* all = menu->addAction(QStringLiteral("Выделить всё"), this, [this] { selectAll(); });
    all->setEnabled(log_ && !log_->isEmpty());
    if (menuHook_) menuHook_(*menu);
    return menu;
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (!log_) return;
    const QRect dirty = event->rect();
    if (showTimes_) {
        // Drawn before the clip is set, which would cut the times off.
        paintTimes(painter, dirty);
        // Text scrolled sideways passes beneath the times, which stay.
        painter.setClipRect(
            QRectF(clipLeft(), 0, viewport()->width() - clipLeft(), viewport()->height()));
    }
    if (hex_)
        paintHexRows(painter, dirty);
    else
        paintLines(painter, dirty);
}

void LogView::paintTimes(QPainter& painter, const QRect& dirty) {
    painter.setFont(hex_ ? hexFont_ : textFont_);
    painter.setPen(palette().color(QPalette::Text));
    const LineRange shown = visibleLines();
    for (qint64 row = 0; row < shown.count; ++row) {
        const int top = topMargin() + static_cast<int>(row) * lineHeight_;
        // Skips rows outside the dirty part. QRect::bottom() is the last row of pixels inside the
        // rectangle, hence > here and <= for the other end.
        if (top > dirty.bottom() || top + lineHeight_ <= dirty.top()) continue;
        const QString time = timeText(shown.first + row);
        if (!time.isEmpty()) painter.drawText(QPointF(kMargin, top + ascent_), time);
    }
}

// A selected row is drawn twice in the same place: whole in the normal colour, then, over the
// highlight, again with the clip set to the selected part. The characters thus keep their places
// where a selection begins or ends.
void LogView::paintHexRows(QPainter& painter, const QRect& dirty) {
    painter.setFont(hexFont_);
    const QPalette& colours = palette();
    const LineRange shown = visibleLines();
    const qreal left = textLeft();
    const auto [selectedFrom, selectedTo] = std::minmax(anchor_, cursor_);
    const bool selection = hasSelection();
    for (qint64 row = 0; row < shown.count; ++row) {
        const qint64 line = shown.first + row;
        const int top = topMargin() + static_cast<int>(row) * lineHeight_;
        if (top > dirty.bottom() || top + lineHeight_ <= dirty.top()) continue;
        const QString text = rowText(line);
        const QPointF at(left, top + ascent_);
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(at, text);
        if (!selection || line < selectedFrom.line || line > selectedTo.line) continue;
        const qint64 from = line == selectedFrom.line ? selectedFrom.column : 0;
        const qint64 to = line == selectedTo.line ? std::min<qint64>(selectedTo.column, text.size())
                                                  : text.size();
        const qreal breakWidth = line < selectedTo.line ? hexAdvance_ : 0;
        const QRectF selected(QPointF(left + from * hexAdvance_, top),
                              QPointF(left + to * hexAdvance_ + breakWidth, top + lineHeight_));
        painter.fillRect(selected, colours.color(QPalette::Highlight));
        painter.save();
        // Intersecting keeps the clip that paintEvent() sets to protect the time column.
        painter.setClipRect(selected, Qt::IntersectClip);
        painter.setPen(colours.color(QPalette::HighlightedText));
        painter.drawText(at, text);
        painter.restore();
    }
}

void LogView::paintLines(QPainter& painter, const QRect& dirty) {
    painter.setFont(textFont_);
    const QPalette& colours = palette();
    const LineRange shown = visibleLines();
    const qreal left = textLeft();
    // Nothing is drawn left of here: the viewport's edge, or the time column's.
    const qreal leftEdge = clipLeft();
    const qreal width = viewport()->width();
    const auto [selectedFrom, selectedTo] = std::minmax(anchor_, cursor_);
    const bool selection = hasSelection();
    std::vector<qreal> xs;  // x of each column from the first one shown to the last

    for (qint64 row = 0; row < shown.count; ++row) {
        const qint64 line = shown.first + row;
        const int top = topMargin() + static_cast<int>(row) * lineHeight_;
        if (top > dirty.bottom() || top + lineHeight_ <= dirty.top()) continue;
        const qint64 start = log_->lineStart(line);
        const qint64 length = log_->lineLength(line);

        // Only the columns inside the viewport are looked at past the left edge, and none past
        // the right one, so a very long line costs its visible part.
        xs.clear();
        // Finds the columns on screen. With 8-pixel characters, `left` at -20 and leftEdge at 0,
        // the first two end at -12 and -4, so firstShown becomes 2 and xs starts with -4, 4, 12.
        qint64 firstShown = -1;
        qint64 column = 0;
        qreal x = left;
        bool pastRight = false;
        log_->forEachSpan(start, start + length, [&](const char* data, qint64 n) {
            for (qint64 i = 0; i < n && !pastRight; ++i, ++column) {
                if (x >= width) {
                    pastRight = true;
                    break;
                }
                const qreal next = x + advance_[static_cast<uchar>(data[i])];
                if (firstShown < 0 && next > leftEdge) {
                    firstShown = column;
                    xs.push_back(x);
                }
                if (firstShown >= 0) xs.push_back(next);
                x = next;
            }
        });
        // Nothing of the line reaches past the left edge, or the line is empty: one x, at the
        // place reached, makes endShown equal firstShown.
        if (firstShown < 0) {
            firstShown = column;
            xs.assign(1, x);
        }
        // xs holds one x more than there are characters, the last being the right end of the last
        // one, hence the - 1.
        const qint64 endShown = firstShown + static_cast<qint64>(xs.size()) - 1;
        // Columns off screen get an x just outside the edge, so a highlight that goes on beyond
        // the visible part still covers all of it.
        auto xOf = [&](qint64 c) {
            if (c < firstShown) return leftEdge - 1;
            if (c > endShown) return width + 1;
            return xs[static_cast<std::size_t>(c - firstShown)];
        };

        QRectF selected;
        if (selection && line >= selectedFrom.line && line <= selectedTo.line) {
            const qint64 from = line == selectedFrom.line ? selectedFrom.column : 0;
            const qint64 to =
                line == selectedTo.line ? std::min(selectedTo.column, length) : length;
            // A selected line break shows as a space's width of highlight after the line.
            const qreal breakWidth = line < selectedTo.line ? advance_[' '] : 0;
            selected =
                QRectF(QPointF(xOf(from), top), QPointF(xOf(to) + breakWidth, top + lineHeight_));
            painter.fillRect(selected, colours.color(QPalette::Highlight));
        }
        // Tested only after the highlight is filled, because an empty line can still show its
        // selected break.
        if (endShown == firstShown) continue;
        const QByteArray text = log_->bytes(start + firstShown, start + endShown);
        const qreal baseline = top + ascent_;
        // Runs between tabs are drawn at their own places: a tab is a fixed gap, not a jump to a
        // tab stop, so that a line's width stays the sum of its characters.
        auto drawRuns = [&](QPalette::ColorRole role) {
            painter.setPen(colours.color(role));
            qsizetype run = 0;
            // i runs one past the end so that the last run is drawn too: "ab\tc" gives the run 0
            // to 2, then the run 3 to 4.
            for (qsizetype i = 0; i <= text.size(); ++i) {
                if (i < text.size() && text[i] != '\t') continue;
                if (i > run)
                    painter.drawText(QPointF(xs[static_cast<std::size_t>(run)], baseline),
                                     QString::fromLatin1(text.constData() + run, i - run));
                run = i + 1;
            }
        };
        drawRuns(QPalette::Text);
        if (selected.isValid()) {
            painter.save();
            painter.setClipRect(selected, Qt::IntersectClip);
            drawRuns(QPalette::HighlightedText);
            painter.restore();
        }
    }
}

void LogView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    catchUp();
}

// The flag is cleared before the call, because logChanged() sets it again if the view is still
// hidden.
void LogView::catchUp() {
    if (!behind_) return;
    behind_ = false;
    logChanged();
}

// A view at its end stays there: with 100 rows and 20 shown the maximum is 80, and with 10 shown
// it becomes 90, so the old value would hide the last ten.
void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar* vertical = verticalScrollBar();
    const bool following = vertical->value() >= vertical->maximum();
    updateScrollRanges();
    if (following) vertical->setValue(vertical->maximum());
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    takeFont();
    measureAll();
    updateScrollRanges();
    viewport()->update();
}

// Repaints everything rather than shifting pixels: the time column does not move sideways, and the
// top margin exists only in the first position.
void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

// There is no caret to move, so the cursor keys scroll instead, and the start and end of a line
// are the ends of the horizontal bar. Scrolling leaves the selection as it is.
void LogView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        vertical->setValue(0);
        horizontal->setValue(0);
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        vertical->setValue(vertical->maximum());
        horizontal->setValue(0);
    } else if (event == QKeySequence::MoveToStartOfLine) {
        horizontal->setValue(0);
    } else if (event == QKeySequence::MoveToEndOfLine) {
        horizontal->setValue(horizontal->maximum());
    } else if (event == QKeySequence::MoveToPreviousPage) {
        vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event == QKeySequence::MoveToNextPage) {
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event == QKeySequence::MoveToPreviousLine) {
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event == QKeySequence::MoveToNextLine) {
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event == QKeySequence::MoveToPreviousChar) {
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event == QKeySequence::MoveToNextChar) {
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !log_) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const LogCursor at = cursorAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    cursor_ = at;
    selecting_ = true;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragging past an edge scrolls, so a selection can reach text off screen.
    const QPoint at = event->position().toPoint();
    if (at.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (at.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (at.x() < 0) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (at.x() >= viewport()->width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Looked up after the scrolling above, since cursorAt() counts from the bars' present values.
    cursor_ = cursorAt(at);
    viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    selectionToX11();
}

// Widens from the click both ways while the bytes belong to a word: in "T=-120.15 C" a click at
// column 4 selects 2 to 9, stopped by the "=" and the blank. In the dump the row as displayed is
// searched, so that its columns agree with cursorAt().
void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !log_) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const LogCursor at = cursorAt(event->position().toPoint());
    const QByteArray text = hex_ ? rowText(at.line).toLatin1() : log_->line(at.line);
    auto word = [&](qint64 i) { return isWordByte(static_cast<uchar>(text[i])); };
    qint64 from = at.column;
    qint64 to = at.column;
    while (from > 0 && word(from - 1)) --from;
    while (to < text.size() && word(to)) ++to;
    if (from == to && to < text.size()) ++to;  // not in a word: the character itself
    anchor_ = {at.line, from};
    cursor_ = {at.line, to};
    // The release that follows then does not count as the end of a drag, so the selection is
    // handed to X11 here.
    selecting_ = false;
    viewport()->update();
    selectionToX11();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

// Prepares the fonts of both views, so switching between them needs only takeMetrics(). Kerning is
// off and shaping avoided so that a character's width does not depend on its neighbours; line
// widths can then be summed from the advance_ table, which has one entry per byte value.
void LogView::takeFont() {
    textFont_ = font();
    textFont_.setKerning(false);
    textFont_.setStyleStrategy(
        QFont::StyleStrategy(textFont_.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetricsF metrics(textFont_);
    widestAdvance_ = 0;
    for (int b = 0; b < 256; ++b) {
        advance_[b] = metrics.horizontalAdvance(QString(QChar(b)));
        widestAdvance_ = std::max(widestAdvance_, advance_[b]);
    }
    const QFontMetrics whole(textFont_);
    // A line as tall as the text edits the window used to show its views in made it: its ascent
    // and descent with the leading, rounded up.
    const auto heightOf = [](const QFontMetricsF& m) {
        return std::max(1, static_cast<int>(std::ceil(m.ascent() + m.descent() +
                                                      std::max<qreal>(0, m.leading()))));
    };
    textLineHeight_ = heightOf(metrics);
    textAscent_ = whole.ascent();
    horizontalScrollBar()->setSingleStep(std::max(1, whole.averageCharWidth()));

    // The dump's columns line up only in a font of fixed pitch; it takes the text's size.
    hexFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize() is -1 for a font given in points, in which case the point size is carried over
    // instead.
    if (textFont_.pixelSize() > 0)
        hexFont_.setPixelSize(textFont_.pixelSize());
    else
        hexFont_.setPointSizeF(textFont_.pointSizeF());
    hexFont_.setKerning(false);
    hexFont_.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping));
    const QFontMetricsF hexMetrics(hexFont_);
    // What a long row of them takes, as the row is laid out when drawn.
    hexAdvance_ = hexMetrics.horizontalAdvance(QString(64, u'0')) / 64;
    hexLineHeight_ = heightOf(hexMetrics);
    hexAscent_ = QFontMetrics(hexFont_).ascent();
    takeMetrics();
}

// Has to run after a change of the fonts, hex_ or showTimes_, since painting and hit testing read
// these three fields. The gutter is measured in the font paintTimes() draws with.
void LogView::takeMetrics() {
    lineHeight_ = hex_ ? hexLineHeight_ : textLineHeight_;
    ascent_ = hex_ ? hexAscent_ : textAscent_;
    gutter_ = showTimes_ ? timeColumnWidth(QFontMetricsF(hex_ ? hexFont_ : textFont_)) : 0;
}

void LogView::restart() {
    seenGeneration_ = log_ ? log_->generation() : 0;
    seenSize_ = log_ ? log_->size() : 0;
    seenLines_ = lineCount();
    anchor_ = cursor_ = {};
    selecting_ = false;
    measureAll();
    updateScrollRanges();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// Starts the widths from zero, because measure() and boundWidest() only ever raise widest_.
// openWidth_ is the width so far of the last line, which later bytes may continue.
void LogView::measureAll() {
    widest_ = 0;
    openWidth_ = 0;
    if (!log_) return;
    if (log_->size() <= kMeasureWholeUpTo) {
        measure(0, log_->size());
        return;
    }
    boundWidest();
}

// Gives an upper bound instead of a measurement: a longest line of 200 characters at 12 pixels for
// the widest gives 2400, even if the line is really narrower. The last line is still measured by
// itself when it is short enough, because later calls of measure() go on from its width.
void LogView::boundWidest() {
    widest_ = std::max(widest_, static_cast<qreal>(log_->longestLine()) * widestAdvance_);
    const qint64 last = log_->lineCount() - 1;
    const qint64 start = log_->lineStart(last);
    const qint64 length = log_->lineLength(last);
    openWidth_ = 0;
    if (length <= kMeasureWholeUpTo)
        measure(start, start + length);
    else
        openWidth_ = static_cast<qreal>(length) * widestAdvance_;
}

// The range must begin where the last measurement ended, or at a line's start with openWidth_ at
// 0. A line split over two appends is thus summed across both: with 8-pixel characters "ab" leaves
// 16, and "c\n" brings it to 24 before the break closes it.
void LogView::measure(qint64 from, qint64 to) {
    log_->forEachSpan(from, to, [this](const char* data, qint64 n) {
        qreal open = openWidth_;
        for (qint64 i = 0; i < n; ++i) {
            const uchar b = static_cast<uchar>(data[i]);
            if (b == '\r' || b == '\n') {
                widest_ = std::max(widest_, open);
                open = 0;
            } else {
                open += advance_[b];
            }
        }
        openWidth_ = open;
    });
    widest_ = std::max(widest_, openWidth_);
}

// Only the first position has a margin; further down the rows start at the viewport's upper edge.
// Painting and cursorAt() both ask here, so they agree.
int LogView::topMargin() const {
    return verticalScrollBar()->value() == 0 ? kMargin : 0;
}

// Counts the rows that fit whole, unlike visibleLines(). The least is 1, so that a very low
// viewport still pages by a row.
int LogView::fullLinesShown() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

void LogView::updateScrollRanges() {
    // The range changes with nearly every append, and QAbstractScrollArea answers each change
    // with a queued check of whether the bars should show, which wakes the event loop: five
    // times the cost of the append itself (log_view_bench, 10 000 appends). With both bars
    // always on there is nothing to check; the bars still repaint, and every caller here
    // repaints the viewport when a shrinking range moves the value.
    QScrollBar* vertical = verticalScrollBar();
    const int shown = fullLinesShown();
    // The last top row leaves the end of the log at the bottom: 100 rows with 30 shown give 70.
    const qint64 lastTop = std::max<qint64>(0, rowCount() - shown);
    {
        const QSignalBlocker quiet(vertical);
        vertical->setRange(0, static_cast<int>(std::min<qint64>(lastTop, INT_MAX)));
    }
    vertical->setPageStep(shown);

    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    const int content =
        static_cast<int>(std::ceil((hex_ ? hexRowWidth() : widest_) + gutter_ + 2 * kMargin));
    {
        const QSignalBlocker quiet(horizontal);
        horizontal->setRange(0, std::max(0, content - width));
    }
    horizontal->setPageStep(std::max(1, width));
}

}  // namespace orvek
