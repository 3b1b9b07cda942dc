#include "app/LogView.h"

#include <QClipboard>
#include <QContextMenuEvent>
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

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    takeFont();
    restart();
}

void LogView::setLog(const ByteLog* log) {
    log_ = log;
    restart();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::logChanged() {
    if (!log_) return;
    if (!isVisible()) {
        behind_ = true;
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    const bool following = vertical->value() >= vertical->maximum();
    if (log_->generation() != seenGeneration_) {
        restart();
        // Text appended since the clear came after a reader at the end, who follows it on.
        if (following) vertical->setValue(vertical->maximum());
        return;
    }
    const qint64 size = log_->size();
    if (size == seenSize_) return;

    const qint64 firstChanged = seenLines_ - 1;
    const qreal widestBefore = widest_;
    // A view shown again after long behind is bounded as a newly opened big log is.
    if (size - seenSize_ <= kMeasureWholeUpTo)
        measure(seenSize_, size);
    else
        boundWidest();
    seenSize_ = size;
    const qint64 lines = log_->lineCount();
    const bool moreLines = lines != seenLines_;
    seenLines_ = lines;
    if (moreLines || widest_ != widestBefore) updateScrollRanges();

    if (following && vertical->value() != vertical->maximum()) {
        vertical->setValue(vertical->maximum());  // scrollContentsBy() repaints
        return;
    }
    const LineRange shown = visibleLines();
    if (firstChanged < shown.first + shown.count) viewport()->update();
}

LogView::LineRange LogView::visibleLines() const {
    if (!log_) return {};
    const qint64 first = verticalScrollBar()->value();
    const qint64 fits = (viewport()->height() + lineHeight_ - 1) / lineHeight_;
    return {first, std::clamp<qint64>(log_->lineCount() - first, 0, fits)};
}

qreal LogView::textWidth(QByteArrayView bytes) const {
    qreal width = 0;
    for (const char b : bytes) width += advance_[static_cast<uchar>(b)];
    return width;
}

LogCursor LogView::cursorAt(QPoint viewportPoint) const {
    if (!log_) return {};
    const int y = viewportPoint.y() - topMargin();
    const qint64 row = y >= 0 ? y / lineHeight_ : (y - lineHeight_ + 1) / lineHeight_;
    const qint64 line =
        std::clamp<qint64>(verticalScrollBar()->value() + row, 0, log_->lineCount() - 1);
    const qreal target = viewportPoint.x() + horizontalScrollBar()->value() - kMargin;
    const qint64 start = log_->lineStart(line);
    qint64 column = 0;
    qreal x = 0;
    bool found = false;
    log_->forEachSpan(start, start + log_->lineLength(line), [&](const char* data, qint64 n) {
        for (qint64 i = 0; i < n && !found; ++i) {
            const qreal advance = advance_[static_cast<uchar>(data[i])];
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

QString LogView::selectedText() const {
    if (!log_ || !hasSelection()) return {};
    const auto [from, to] = std::minmax(anchor_, cursor_);
    return log_->displayText(log_->position(from), log_->position(to));
}

void LogView::selectAll() {
    if (!log_) return;
    anchor_ = {};
    cursor_ = log_->cursorAt(log_->size());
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

void LogView::selectionToX11() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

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
    painter.setFont(textFont_);
    const QPalette& colours = palette();
    const LineRange shown = visibleLines();
    const qreal left = kMargin - horizontalScrollBar()->value();
    const qreal width = viewport()->width();
    const QRect dirty = event->rect();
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
                if (firstShown < 0 && next > 0) {
                    firstShown = column;
                    xs.push_back(x);
                }
                if (firstShown >= 0) xs.push_back(next);
                x = next;
            }
        });
        if (firstShown < 0) {
            firstShown = column;
            xs.assign(1, x);
        }
        const qint64 endShown = firstShown + static_cast<qint64>(xs.size()) - 1;
        auto xOf = [&](qint64 c) {
            if (c < firstShown) return qreal(-1);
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
        if (endShown == firstShown) continue;
        const QByteArray text = log_->bytes(start + firstShown, start + endShown);
        const qreal baseline = top + ascent_;
        // Runs between tabs are drawn at their own places: a tab is a fixed gap, not a jump to a
        // tab stop, so that a line's width stays the sum of its characters.
        auto drawRuns = [&](QPalette::ColorRole role) {
            painter.setPen(colours.color(role));
            qsizetype run = 0;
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
            painter.setClipRect(selected);
            drawRuns(QPalette::HighlightedText);
            painter.restore();
        }
    }
}

void LogView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    catchUp();
}

void LogView::catchUp() {
    if (!behind_) return;
    behind_ = false;
    logChanged();
}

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

void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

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

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !log_) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const LogCursor at = cursorAt(event->position().toPoint());
    const QByteArray text = log_->line(at.line);
    auto word = [&](qint64 i) { return isWordByte(static_cast<uchar>(text[i])); };
    qint64 from = at.column;
    qint64 to = at.column;
    while (from > 0 && word(from - 1)) --from;
    while (to < text.size() && word(to)) ++to;
    if (from == to && to < text.size()) ++to;  // not in a word: the character itself
    anchor_ = {at.line, from};
    cursor_ = {at.line, to};
    selecting_ = false;
    viewport()->update();
    selectionToX11();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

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
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.ascent() + metrics.descent() +
                                                         std::max<qreal>(0, metrics.leading()))));
    ascent_ = whole.ascent();
    horizontalScrollBar()->setSingleStep(std::max(1, whole.averageCharWidth()));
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

int LogView::topMargin() const {
    return verticalScrollBar()->value() == 0 ? kMargin : 0;
}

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
    const qint64 lastTop = std::max<qint64>(0, lineCount() - shown);
    {
        const QSignalBlocker quiet(vertical);
        vertical->setRange(0, static_cast<int>(std::min<qint64>(lastTop, INT_MAX)));
    }
    vertical->setPageStep(shown);

    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    const int content = static_cast<int>(std::ceil(widest_ + 2 * kMargin));
    {
        const QSignalBlocker quiet(horizontal);
        horizontal->setRange(0, std::max(0, content - width));
    }
    horizontal->setPageStep(std::max(1, width));
}

}  // namespace orvek
