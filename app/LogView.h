#pragma once

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QFont>
#include <array>
#include <functional>

#include "core/ByteLog.h"

class QMenu;

namespace orvek {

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

    // The line and column nearest a point of the viewport.
    LogCursor cursorAt(QPoint viewportPoint) const;

    bool hasSelection() const { return anchor_ != cursor_; }
    // The selection as Latin-1 characters, each line break as "\n".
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
    int lineHeight_ = 1;
    int ascent_ = 0;

    LogCursor anchor_;
    LogCursor cursor_;
    bool selecting_ = false;
    MenuHook menuHook_;
};

}  // namespace orvek
