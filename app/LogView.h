#pragma once

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QFont>
#include <array>
#include <functional>

#include "core/ByteLog.h"

class QMenu;

namespace orvek {

// The PC's local time of `msSinceEpoch` as the time column shows it: "17:15:16.482".
QString arrivalTimeText(qint64 msSinceEpoch);
// One row of the hex dump: the offset in `offsetDigits` hex digits, up to 16 bytes in hex in two
// groups of eight, and the printable ASCII characters between bars, any other byte as ".", as
// `hexdump -C` shows them:
//   00000000  31 32 3a 33 30 3a 34 35  0d 0a 6b 6b 6b 0d 0a 30  |12:30:45..kkk..0|
QString hexDumpRow(QByteArrayView bytes, qint64 offset, int offsetDigits);
// The characters of a whole row.
constexpr int hexDumpRowLength(int offsetDigits) {
    return offsetDigits + 2 + 3 * 16 + 1 + 2 + 16 + 1;
}

// A read-only text view over a ByteLog that lays out and paints only the lines on screen.
//
// The log is owned elsewhere and may hold every byte of a day's run; the view keeps nothing per
// line. Each appended byte is looked at once, to follow the widest line for the horizontal
// scroll bar; a line that grows over several appends has only its new part measured. Text is
// drawn in the widget's font with kerning and shaping off, so a line's width is the sum of its
// characters' advances (a tab is a fixed gap) and columns can be found without laying the line
// out.
//
// Whoever changes the log calls logChanged(): after an append it costs time in proportion to the
// bytes appended; after a clear (the log's generation moved on) the view starts over, its
// selection gone: at the end of the text appended since when the reader was following the end,
// else at the top. A replaced frame, which fits the view, shows whole either way. A view that is
// not shown only notes the change and catches up when it is shown, so a hidden view or a tab not
// looked at costs nothing while its log grows.
//
// Both scroll bars are always on, as on the window's other views; the view relies on it and
// does not ask QAbstractScrollArea to show or hide them.
//
// Two ways of showing the same log, each costing nothing while off: beside each line the PC's
// time its first byte came (the log's arrival times), in a column that stays in place while the
// text scrolls sideways and that is no part of the text; and a hex dump of the bytes, 16 a row
// with their offset and their printable characters beside, drawn from the log as it is painted.
// Either follows new text as the plain view does.
class LogView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // Text sits this far from the left edge, and the first line this far from the top while the
    // view shows it, where the window's text edits put them; a page leaves room for both edges.
    static constexpr int kMargin = 4;

    explicit LogView(QWidget* parent = nullptr);

    // Shows the end of `log`, following it; nullptr shows nothing. Costs the same for a log of
    // any size. The log must outlive the view, or be replaced here first.
    void setLog(const ByteLog* log);
    const ByteLog* log() const { return log_; }
    // Bytes were appended to the log, or it was cleared and perhaps refilled. Schedules a repaint
    // only when what is on screen changed; a reader at the bottom follows the new text, one who
    // has scrolled up keeps the place.
    void logChanged();

    // Each line shown with the time it came ("17:15:16.482"); off at first.
    void setShowTimes(bool on);
    bool showsTimes() const { return showTimes_; }
    // The bytes as a hex dump instead of as text; off at first. A reader at the end follows on,
    // one scrolled up keeps the bytes at the top in view.
    void setHexView(bool on);
    bool hexView() const { return hex_; }
    // The checkable items that switch the two on and off, for a menu of the window's own.
    void addDisplayActions(QMenu& menu);

    // What the view shows as its lines: the log's lines, or the dump's rows.
    qint64 rowCount() const;
    // The text of a row as shown, the time column apart: the line's characters, or the dump row.
    QString rowText(qint64 row) const;
    // The time column's text for a row; empty when the times are off or the row has none.
    QString timeText(qint64 row) const;

    struct LineRange {
        qint64 first = 0;
        qint64 count = 0;
    };
    // The lines a paint draws now, the partly shown last one included.
    LineRange visibleLines() const;
    int lineHeight() const { return lineHeight_; }
    // The font the text is drawn with: the widget's font without kerning or shaping.
    const QFont& textFont() const { return textFont_; }
    // The drawn width of Latin-1 bytes, as the view measures lines.
    qreal textWidth(QByteArrayView bytes) const;
    // The widest line measured, in pixels; the horizontal scroll bar reaches its end.
    qreal widestLine() const { return widest_; }

    // The line and column nearest a point of the viewport (a dump row and its column when hex).
    LogCursor cursorAt(QPoint viewportPoint) const;

    bool hasSelection() const { return anchor_ != cursor_; }
    // The selection as Latin-1 characters, each line break as "\n"; of the dump, its rows as
    // shown. The times are not part of it.
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    // Puts the selection on the clipboard; nothing happens without one.
    void copy() const;

    // Lets the window add its own actions to the context menu just before it opens.
    using MenuHook = std::function<void(QMenu&)>;
    void setMenuHook(MenuHook hook) { menuHook_ = std::move(hook); }
    // The context menu as it would open now ("Копировать", "Выделить всё", then the hook's
    // actions); the caller owns it.
    QMenu* createContextMenu();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void takeFont();
    // The line height, ascent and time column of the way the log is shown now.
    void takeMetrics();
    void restart();
    void catchUp();
    void measureAll();
    // The widest line bounded from the log's longest, and the last line measured.
    void boundWidest();
    void measure(qint64 from, qint64 to);
    void updateScrollRanges();
    int fullLinesShown() const;
    int topMargin() const;  // above the first line shown
    qint64 lineCount() const { return log_ ? log_->lineCount() : 0; }
    qint64 hexRows(qint64 size) const;
    int offsetDigits() const;
    qreal hexRowWidth() const;
    // Where a row's text starts on the viewport, and where text may be drawn from.
    qreal textLeft() const;
    qreal clipLeft() const { return showTimes_ ? kMargin + gutter_ : 0; }
    // The byte at the top of the view, and the row that shows a byte.
    qint64 topPosition() const;
    qint64 rowOf(qint64 pos) const;
    void paintLines(QPainter& painter, const QRect& dirty);
    void paintHexRows(QPainter& painter, const QRect& dirty);
    void paintTimes(QPainter& painter, const QRect& dirty);
    void setCursorFromMouse(QPoint viewportPoint);
    void selectionToX11() const;

    const ByteLog* log_ = nullptr;
    quint64 seenGeneration_ = 0;
    qint64 seenSize_ = 0;
    qint64 seenLines_ = 0;
    qreal widest_ = 0;     // the widest line measured
    qreal openWidth_ = 0;  // the last line as far as it has come
    bool behind_ = false;  // the log changed while the view was not shown

    QFont textFont_;
    std::array<qreal, 256> advance_{};  // per byte value, in textFont_
    qreal widestAdvance_ = 0;
    int textLineHeight_ = 1;
    int textAscent_ = 0;
    QFont hexFont_;  // fixed pitch, the text font's size
    qreal hexAdvance_ = 0;
    int hexLineHeight_ = 1;
    int hexAscent_ = 0;
    // Of the way the log is shown now.
    int lineHeight_ = 1;
    int ascent_ = 0;
    qreal gutter_ = 0;  // the time column and the blank after it; 0 with the times off

    bool showTimes_ = false;
    bool hex_ = false;
    qint64 topBeforeHex_ = -1;  // the byte at the top when the dump was turned on
    // The last time column text made, for the many lines of one read.
    mutable qint64 shownMs_ = ByteLog::kNoTime;
    mutable QString shownTime_;

    LogCursor anchor_;
    LogCursor cursor_;
    bool selecting_ = false;
    MenuHook menuHook_;
};

}  // namespace orvek
