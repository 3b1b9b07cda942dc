#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "app/Fonts.h"
#include "app/LogView.h"
#include "core/ByteLog.h"

using namespace orvek;
using namespace Qt::StringLiterals;

namespace {

// Counts the viewport's paints, to see which appends cost a repaint.
class CountingView : public LogView {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        LogView::paintEvent(event);
    }
};

QByteArray numberedLines(int from, int count) {
    QByteArray text;
    for (int i = from; i < from + count; ++i) text += "line " + QByteArray::number(i) + "\r\n";
    return text;
}

// A view the size of a frame view, in the terminal's font, over a log it does not own.
class LogViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.setFont(designFont(Face::MsSansSerif, kPx8pt));
        view.resize(300, 200);
        view.setLog(&log);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QGuiApplication::clipboard()->clear();
    }

    void append(QByteArrayView bytes) {
        log.append(bytes);
        view.logChanged();
    }

    QScrollBar* vertical() { return view.verticalScrollBar(); }
    QScrollBar* horizontal() { return view.horizontalScrollBar(); }
    // A page: the lines that fit between the margins above and below.
    int fullLines() {
        return (view.viewport()->height() - 2 * LogView::kMargin) / view.lineHeight();
    }

    // The middle of the gap before `at.column` on its line, in viewport coordinates.
    QPoint pointAt(LogCursor at) {
        const QByteArray line = log.line(at.line);
        const qreal x = LogView::kMargin - horizontal()->value() +
                        view.textWidth(QByteArrayView(line).first(at.column));
        const qint64 row = at.line - vertical()->value();
        const int top = vertical()->value() == 0 ? LogView::kMargin : 0;
        return QPoint(static_cast<int>(std::lround(x)),
                      top + static_cast<int>(row) * view.lineHeight() + view.lineHeight() / 2);
    }

    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(view.viewport(), &event);
    }

    void drag(LogCursor from, LogCursor to) {
        mouse(QEvent::MouseButtonPress, pointAt(from));
        mouse(QEvent::MouseMove, pointAt(to));
        mouse(QEvent::MouseButtonRelease, pointAt(to));
    }

    ByteLog log;  // declared first: it outlives the view
    CountingView view;
};

}  // namespace

TEST_F(LogViewTest, AReaderAtTheBottomFollowsNewTextOneScrolledUpKeepsThePlace) {
    append(numberedLines(0, 200));
    ASSERT_GT(vertical()->maximum(), 0);
    EXPECT_EQ(vertical()->value(), vertical()->maximum());  // was at the top of an empty view
    LogView::LineRange shown = view.visibleLines();
    EXPECT_EQ(shown.first + shown.count, log.lineCount());

    append(numberedLines(200, 100));
    EXPECT_EQ(vertical()->value(), vertical()->maximum());

    vertical()->setValue(50);
    const int maximumBefore = vertical()->maximum();
    append(numberedLines(300, 100));
    EXPECT_EQ(vertical()->maximum(), maximumBefore + 100);
    EXPECT_EQ(vertical()->value(), 50);
    EXPECT_EQ(view.visibleLines().first, 50);

    vertical()->setValue(vertical()->maximum());  // back at the bottom: following again
    append(numberedLines(400, 10));
    EXPECT_EQ(vertical()->value(), vertical()->maximum());
    shown = view.visibleLines();
    EXPECT_EQ(shown.first + shown.count, log.lineCount());
}

// The paint draws exactly visibleLines(): the rows must be the scrolled window of the log, the
// last line must fit whole at the bottom, and a short log must not count lines it has not got.
TEST_F(LogViewTest, VisibleLinesAreTheScrolledWindowAndTheLastLineFitsAtTheBottom) {
    append(numberedLines(0, 999));
    append("last");  // 1000 lines
    const int height = view.viewport()->height();
    const int lineHeight = view.lineHeight();
    const struct {
        const char* name;
        int top;
    } rows[] = {{"top", 0},
                {"middle", 500},
                {"one above the end", vertical()->maximum() - 1},
                {"end", vertical()->maximum()}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        vertical()->setValue(r.top);
        const LogView::LineRange shown = view.visibleLines();
        EXPECT_EQ(shown.first, r.top);
        ASSERT_GT(shown.count, 0);
        EXPECT_LT((shown.count - 1) * lineHeight,
                  height);  // the last one drawn shows at least in part
        const bool toTheEnd = shown.first + shown.count == log.lineCount();
        if (!toTheEnd) {
            EXPECT_GE(shown.count * lineHeight, height);  // no gap at the bottom
        }
    }
    EXPECT_EQ(vertical()->maximum() + fullLines(), 1000);  // at the end the last line is whole
    EXPECT_LE((1000 - vertical()->maximum()) * lineHeight, height);

    log.clear();
    view.logChanged();
    append("a\r\nb\r\nc");
    EXPECT_EQ(view.visibleLines().first, 0);
    EXPECT_EQ(view.visibleLines().count, 3);
    EXPECT_EQ(vertical()->maximum(), 0);
}

TEST_F(LogViewTest, PaintsEachShownLineInItsOwnRow) {
    // Even lines are ink, odd lines empty: after scrolling by one the pattern must swap rows.
    for (int i = 0; i < 100; ++i)
        append(i % 2 == 0 ? "\xDB\xDB\xDB\xDB"
                            "WWWWMMMM\r\n"
                          : "\r\n");
    auto rowHasInk = [&](int row) {
        const QImage image = view.viewport()->grab().toImage();
        const QColor base = view.palette().color(QPalette::Base);
        for (int y = row * view.lineHeight(); y < (row + 1) * view.lineHeight(); ++y)
            for (int x = 0; x < 60; ++x)
                if (image.pixelColor(x, y) != base) return true;
        return false;
    };
    vertical()->setValue(10);
    EXPECT_TRUE(rowHasInk(0));
    EXPECT_FALSE(rowHasInk(1));
    vertical()->setValue(11);
    EXPECT_FALSE(rowHasInk(0));
    EXPECT_TRUE(rowHasInk(1));
}

// Appends come once per received chunk, far more often than the screen refreshes.
TEST_F(LogViewTest, AppendsRepaintOnceABurstAndNotAtAllWhenOffScreen) {
    append(numberedLines(0, 300));
    QCoreApplication::processEvents();
    view.paints = 0;
    for (int i = 0; i < 50; ++i) append(numberedLines(300 + i, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paints, 1);

    vertical()->setValue(0);  // scrolled up: new lines land far below the screen
    QCoreApplication::processEvents();
    view.paints = 0;
    const int maximumBefore = vertical()->maximum();
    for (int i = 0; i < 50; ++i) append("more text\r\n");
    append("and an open line");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paints, 0);
    EXPECT_EQ(vertical()->maximum(), maximumBefore + 50);
}

TEST_F(LogViewTest, HorizontalRangeReachesTheWidestLineEvenOneGrownOverSeveralAppends) {
    const QByteArray wide(150, 'W');
    auto reach = [&](QByteArrayView widest) {
        return static_cast<int>(std::ceil(view.textWidth(widest) + 2 * LogView::kMargin)) -
               view.viewport()->width();
    };
    append("short\r");
    append("\n");
    append(wide.left(100));  // a line arriving in three pieces, its break torn from it
    append(wide.mid(100));
    append("\r");
    EXPECT_EQ(horizontal()->maximum(), reach(wide));
    append("\nmmm\r\n");  // a narrower line later does not shrink the range
    EXPECT_EQ(horizontal()->maximum(), reach(wide));

    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(horizontal()->value(), horizontal()->maximum());
    // The last character of the widest line ends inside the viewport once scrolled to the end.
    const QPoint end = pointAt({1, wide.size()});
    EXPECT_LE(end.x(), view.viewport()->width());
    EXPECT_GT(end.x(), view.viewport()->width() - 2 * LogView::kMargin - 1);
}

// Opening a view on a day's log must not walk it: the view starts at the end, and the widest
// line is bounded from the longest one instead of measured, still reaching its last character.
TEST_F(LogViewTest, OpensOnABigLogAtItsEndAndReachesItsLongestLine) {
    const QByteArray widest = QByteArray(300, 'W') + "\xC6";
    log.append(widest + "\r\n");
    for (int i = 0; log.size() < 1200 * 1024; i += 1000) log.append(numberedLines(i, 1000));
    view.setLog(&log);
    EXPECT_EQ(vertical()->value(), vertical()->maximum());
    const LogView::LineRange shown = view.visibleLines();
    EXPECT_EQ(shown.first + shown.count, log.lineCount());
    const int reach = static_cast<int>(std::ceil(view.textWidth(widest) + 2 * LogView::kMargin)) -
                      view.viewport()->width();
    EXPECT_GE(horizontal()->maximum(), reach);
}

// Widths are summed per character; that is only right while the text is drawn without kerning.
TEST_F(LogViewTest, DrawnWidthOfALineIsTheSumOfItsCharacters) {
    const QByteArray sample = "AVAWAToVAYTa LT Yo 220.1,-120.15 \xC0\xC9\xD6\xE9\xFF kkkend";
    const qreal drawn =
        QFontMetricsF(view.textFont()).horizontalAdvance(QString::fromLatin1(sample));
    EXPECT_NEAR(view.textWidth(sample), drawn, 0.5);
}

// A tab drawn as a jump to the next tab stop would put the text after it somewhere else than
// where selection and scrolling think it is.
TEST_F(LogViewTest, TextAfterATabIsDrawnWhereTheColumnsSayItIs) {
    append("a\tW");
    const QImage image = view.viewport()->grab().toImage();
    const QColor base = view.palette().color(QPalette::Base);
    int firstInkAfterA = -1;
    const int afterA = pointAt({0, 1}).x() + 1;
    for (int x = afterA; x < image.width() && firstInkAfterA < 0; ++x)
        for (int y = 0; y < view.lineHeight(); ++y)
            if (image.pixelColor(x, y) != base) firstInkAfterA = x;
    EXPECT_NEAR(firstInkAfterA, pointAt({0, 2}).x(), 2);
}

TEST_F(LogViewTest, DraggedSelectionCopiesAsLatin1WithLfBreaks) {
    append("first line\r\nsecond\rth\xC9rd\nfourth");
    const struct {
        const char* name;
        LogCursor from;
        LogCursor to;
        QString copied;
    } rows[] = {
        {"across lines of every break", {0, 6}, {2, 3}, QStringLiteral("line\nsecond\nthÉ")},
        {"dragged backwards", {2, 3}, {0, 6}, QStringLiteral("line\nsecond\nthÉ")},
        {"inside one line", {1, 1}, {1, 4}, QStringLiteral("eco")},
        {"to the end of the last line", {2, 5}, {3, 6}, QStringLiteral("\nfourth")},
        {"from the start of a line, its break included",
         {1, 0},
         {2, 0},
         QStringLiteral("second\n")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        drag(r.from, r.to);
        EXPECT_EQ(view.selectedText(), r.copied);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), r.copied);
    }

    drag({0, 6}, {0, 8});
    mouse(QEvent::MouseButtonPress, pointAt({3, 2}), Qt::ShiftModifier);  // shift+click extends
    mouse(QEvent::MouseButtonRelease, pointAt({3, 2}), Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("line\nsecond\nthÉrd\nfo"));

    mouse(QEvent::MouseButtonPress, pointAt({1, 2}));  // a plain click drops the selection
    mouse(QEvent::MouseButtonRelease, pointAt({1, 2}));
    EXPECT_FALSE(view.hasSelection());
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(LogViewTest, DoubleClickSelectsAValueWithItsSign) {
    append("0.00,-120.15,119.85\r\n");
    const QPoint at = pointAt({0, 7});
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    mouse(QEvent::MouseButtonDblClick, at);
    mouse(QEvent::MouseButtonRelease, at);
    EXPECT_EQ(view.selectedText(), QStringLiteral("-120.15"));
}

TEST_F(LogViewTest, SelectAllCopiesTheWholeTextWithLfBreaks) {
    const QByteArray parts[] = {"###\n12345\r", "\n15.04.19 \xC0\xFF\r\n", "\r", "kkk\0end\r"_ba};
    for (const QByteArray& p : parts) append(p);
    const QString whole = QStringLiteral("###\n12345\n15.04.19 \u00C0\u00FF\n\nkkk") + QChar(0) +
                          QStringLiteral("end\n");

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
}

TEST_F(LogViewTest, ContextMenuCopiesSelectsAllAndCarriesTheWindowsOwnActions) {
    append("a\r\nb");
    view.setMenuHook([](QMenu& menu) { menu.addAction(QStringLiteral("Сохранить…")); });
    auto action = [](QMenu& menu, const QString& text) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->text() == text) return a;
        return nullptr;
    };

    std::unique_ptr<QMenu> menu(view.createContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Копировать", "Выделить всё", "Сохранить…"}));
    EXPECT_FALSE(action(*menu, "Копировать")->isEnabled());  // nothing selected yet
    action(*menu, "Выделить всё")->trigger();

    menu.reset(view.createContextMenu());
    ASSERT_TRUE(action(*menu, "Копировать")->isEnabled());
    action(*menu, "Копировать")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
}

TEST_F(LogViewTest, KeysScrollByLineAndPageAndToTheEnds) {
    append(numberedLines(0, 1000));
    append(QByteArray(300, 'W'));
    const int page = fullLines();
    const int last = vertical()->maximum();
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int top;
        bool right;
    } rows[] = {
        {"Down", Qt::Key_Down, {}, 501, false},
        {"Up", Qt::Key_Up, {}, 499, false},
        {"PageDown", Qt::Key_PageDown, {}, 500 + page, false},
        {"PageUp", Qt::Key_PageUp, {}, 500 - page, false},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, false},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, last, false},
        {"End", Qt::Key_End, {}, 500, true},
        {"Home", Qt::Key_Home, {}, 500, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        vertical()->setValue(500);
        horizontal()->setValue(horizontal()->maximum() / 2);
        QTest::keyClick(&view, static_cast<Qt::Key>(r.key), r.modifiers);
        EXPECT_EQ(vertical()->value(), r.top);
        if (r.right) {
            EXPECT_EQ(horizontal()->value(), horizontal()->maximum());
        } else if (r.key == Qt::Key_Home || r.key == Qt::Key_End) {
            EXPECT_EQ(horizontal()->value(), 0);
        }
    }
}

// A view on a tab not looked at, or never shown, takes every append without measuring or
// laying out anything; shown, it is where it would be had it watched them all: following the
// end, reaching the widest line (bounded, after more than a megabyte), or at the top of a log
// cleared meanwhile.
TEST_F(LogViewTest, AHiddenViewOnlyNotesChangesAndCatchesUpWhenShown) {
    const QByteArray wide(200, 'W');
    QByteArray big = wide + "\r\n";
    for (int i = 0; big.size() < 1200 * 1024; i += 1000) big += numberedLines(i, 1000);
    const struct {
        const char* name;
        bool clear;
        QByteArray appended;
        QByteArrayView widest;
        bool bounded;
    } rows[] = {
        {"lines and a wide one", false, numberedLines(0, 50) + wide + "\r\nopen", wide, false},
        {"more than a megabyte", false, big, wide, true},
        {"cleared and refilled", true, "###\r\ntechend", "techend", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        append(numberedLines(0, 100));
        view.hide();
        const qreal widestBefore = view.widestLine();
        const int maximumBefore = vertical()->maximum();
        if (row.clear) log.clear();
        append(row.appended);
        EXPECT_EQ(view.widestLine(), widestBefore);
        EXPECT_EQ(vertical()->maximum(), maximumBefore);

        view.show();
        if (row.bounded)
            EXPECT_GE(view.widestLine(), view.textWidth(row.widest));
        else
            EXPECT_EQ(view.widestLine(), view.textWidth(row.widest));
        const LogView::LineRange shown = view.visibleLines();
        EXPECT_EQ(shown.first + shown.count, log.lineCount());
        EXPECT_EQ(vertical()->value(), vertical()->maximum());
    }
}

// A frame view is replaced whole once a frame: it starts over at the top, with the old
// selection gone, and lays out only the new frame.
TEST_F(LogViewTest, ALogClearedAndRefilledStartsOverAtTheTop) {
    append(numberedLines(0, 500));
    view.selectAll();
    ASSERT_TRUE(view.hasSelection());

    log.clear();
    log.append(QByteArrayView("###\r\n12345\r\ntechend"));
    view.logChanged();
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(vertical()->value(), 0);
    EXPECT_EQ(vertical()->maximum(), 0);
    EXPECT_EQ(view.widestLine(), view.textWidth("techend"));
    view.selectAll();
    EXPECT_EQ(view.selectedText(), QStringLiteral("###\n12345\ntechend"));
}

// The rows of a viewport where ink starts after a blank row, at the left where every line has
// text: where its lines sit.
QList<int> lineTops(QWidget* viewport) {
    const QImage image = viewport->grab().toImage();
    QList<int> tops;
    bool inkAbove = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < 60 && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
        if (ink && !inkAbove) tops << y;
        inkAbove = ink;
    }
    return tops;
}

// The views were plain text edits; a LogView puts its lines where they did, below the edit's
// margin at the top and as far down at the end, in the terminal's font and the frames' bold one.
TEST(LogViewLook, LinesSitWhereTheTextEditsPutThem) {
    const QFont fonts[] = {designFont(Face::MsSansSerif, kPx8pt),
                           designFont(Face::MsSansSerif, kPx10pt, true)};
    QByteArray text;
    for (int i = 0; i < 100; ++i) text += "L" + QByteArray::number(i) + " EEEE\r\n";
    text += "LAST";
    for (const QFont& font : fonts) {
        SCOPED_TRACE(font.pixelSize());
        QPlainTextEdit edit;
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.setFont(font);
        edit.setPlainText(QString::fromLatin1(text).replace(QStringLiteral("\r\n"), "\n"));
        ByteLog log;
        log.append(text);
        LogView view;
        view.setFont(font);
        view.setLog(&log);
        for (QWidget* w : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&view)}) {
            w->resize(441, 377);
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        EXPECT_EQ(view.verticalScrollBar()->maximum(), edit.verticalScrollBar()->maximum());
        for (const bool atEnd : {false, true}) {
            for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(&edit),
                                              static_cast<QAbstractScrollArea*>(&view)})
                area->verticalScrollBar()->setValue(atEnd ? area->verticalScrollBar()->maximum()
                                                          : 0);
            EXPECT_EQ(lineTops(view.viewport()), lineTops(edit.viewport())) << atEnd;
        }
    }
}

// --- the time column and the hex view

TEST(ArrivalTimeText, IsThePcsLocalTimeToTheMillisecond) {
    const QDate day(2026, 12, 16);
    const struct {
        QTime time;
        const char* shown;
    } rows[] = {
        {QTime(17, 15, 16, 482), "17:15:16.482"},
        {QTime(0, 0, 0, 0), "00:00:00.000"},
        {QTime(9, 5, 7, 7), "09:05:07.007"},
        {QTime(23, 59, 59, 999), "23:59:59.999"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(arrivalTimeText(QDateTime(day, r.time).toMSecsSinceEpoch()),
                  QString::fromLatin1(r.shown));
}

TEST(HexDumpRow, ShowsTheOffsetTheBytesAndTheirPrintableCharacters) {
    using namespace Qt::StringLiterals;
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 offset;
        int digits;
        const char* row;
    } rows[] = {
        {"a whole row", "12:30:45\r\nkkk\r\n0", 0, 8,
         "00000000  31 32 3a 33 30 3a 34 35  0d 0a 6b 6b 6b 0d 0a 30  |12:30:45..kkk..0|"},
        {"the last row, short", "end", 0x1230, 8,
         "00001230  65 6e 64                                          |end|"},
        {"control and high bytes are dots", "\0\x7f\xc0\xff ~"_ba, 16, 8,
         "00000010  00 7f c0 ff 20 7e                                 |.... ~|"},
        {"exactly eight", "abcdefgh", 32, 8,
         "00000020  61 62 63 64 65 66 67 68                           |abcdefgh|"},
        {"past 4 GiB the offset widens", "x", 0x100000010LL, 9,
         "100000010  78                                                |x|"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(hexDumpRow(r.bytes, r.offset, r.digits), QString::fromLatin1(r.row));
    }
    // The view's horizontal reach is a whole row's length.
    for (const int digits : {8, 9})
        EXPECT_EQ(hexDumpRow(QByteArray(16, 'x'), 0, digits).size(), hexDumpRowLength(digits));
}

namespace {

// A read every 100 ms from a fixed instant, one numbered line each.
constexpr qint64 kFirstReadMs = 1'555'000'000'000;

void appendTimedLines(ByteLog& log, int from, int count) {
    for (int i = from; i < from + count; ++i)
        log.append(numberedLines(i, 1), kFirstReadMs + 100 * i);
}

}  // namespace

// The times sit in a column of their own: beside each line the time of the read that brought
// its start, nothing beside a line that came without one or has not begun, and the text, as
// copied, is still only what came.
TEST_F(LogViewTest, TheTimeColumnShowsWhenEachLineCameAndIsNoPartOfTheText) {
    appendTimedLines(log, 0, 3);
    log.append(QByteArrayView("untimed "), ByteLog::kNoTime);  // a line that came without one...
    log.append(QByteArrayView("goes on\r\n"), kFirstReadMs + 900);  // ...keeps that
    log.append(QByteArray(60, 'W'), kFirstReadMs + 1000);           // wider than the view
    view.logChanged();
    const int rangeBefore = horizontal()->maximum();
    EXPECT_EQ(view.timeText(0), QString());  // off at first

    view.setShowTimes(true);
    QStringList times;
    for (qint64 row = 0; row < view.rowCount(); ++row) times << view.timeText(row);
    EXPECT_EQ(times,
              (QStringList{arrivalTimeText(kFirstReadMs), arrivalTimeText(kFirstReadMs + 100),
                           arrivalTimeText(kFirstReadMs + 200), QString(),
                           arrivalTimeText(kFirstReadMs + 1000)}));
    EXPECT_GT(horizontal()->maximum(), rangeBefore);  // the column takes room beside the text
    view.selectAll();
    EXPECT_EQ(view.selectedText(),
              QStringLiteral("line 0\nline 1\nline 2\nuntimed goes on\n") + QString(60, u'W'));

    // The first ink of the text is right of the column's.
    const auto firstInkAfter = [&](int from) {
        const QImage image = view.viewport()->grab().toImage();
        const QColor base = view.palette().color(QPalette::Base);
        for (int x = from; x < image.width(); ++x)
            for (int y = LogView::kMargin; y < LogView::kMargin + view.lineHeight(); ++y)
                if (image.pixelColor(x, y) != base) return x;
        return -1;
    };
    view.clearSelection();
    vertical()->setValue(0);
    const QFontMetricsF metrics(view.textFont());
    const qreal timeEnd = LogView::kMargin + metrics.horizontalAdvance(times[0]);
    EXPECT_LT(firstInkAfter(0), LogView::kMargin + 2);  // the time, at the left
    // The line's text begins a blank's width after the time.
    const int textInk = firstInkAfter(static_cast<int>(std::ceil(timeEnd)) + 1);
    EXPECT_GE(textInk, timeEnd + metrics.horizontalAdvance(u' ') - 1);
    EXPECT_LT(textInk, timeEnd + 4 * metrics.horizontalAdvance(u' '));

    view.setShowTimes(false);
    EXPECT_EQ(horizontal()->maximum(), rangeBefore);
    EXPECT_EQ(view.timeText(0), QString());
}

// The dump holds every byte, 16 a row: a reader at the end follows new bytes, one scrolled up
// keeps the place, and what is copied is the dump as shown.
TEST_F(LogViewTest, TheHexViewShowsSixteenBytesARowAndFollowsNewOnes) {
    append(numberedLines(0, 300));
    view.setHexView(true);
    EXPECT_EQ(view.rowCount(), (log.size() + 15) / 16);
    EXPECT_EQ(vertical()->value(), vertical()->maximum());
    EXPECT_EQ(view.rowText(0), hexDumpRow(log.bytes(0, 16), 0, 8));
    const qint64 lastRow = view.rowCount() - 1;
    EXPECT_EQ(view.rowText(lastRow),
              hexDumpRow(log.bytes(lastRow * 16, log.size()), lastRow * 16, 8));

    append(numberedLines(300, 100));
    EXPECT_EQ(vertical()->value(), vertical()->maximum());
    const LogView::LineRange shown = view.visibleLines();
    EXPECT_EQ(shown.first + shown.count, view.rowCount());

    vertical()->setValue(20);
    append(numberedLines(400, 100));
    EXPECT_EQ(vertical()->value(), 20);

    view.setHexView(false);
    view.setHexView(true);
    log.clear();
    append("12:30:45\r\nkkk\r\n0123");
    view.selectAll();
    EXPECT_EQ(view.selectedText(),
              hexDumpRow("12:30:45\r\nkkk\r\n0", 0, 8) + u'\n' + hexDumpRow("123", 16, 8));
    // The horizontal range reaches the end of a row.
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_GT(horizontal()->maximum(), 0);
}

// Turning the dump on or off keeps in view the bytes the reader was looking at.
TEST_F(LogViewTest, SwitchingToTheHexViewAndBackKeepsTheReadersPlace) {
    append(numberedLines(0, 2000));
    vertical()->setValue(500);
    const qint64 top = log.lineStart(500);
    view.setHexView(true);
    EXPECT_EQ(vertical()->value(), top / 16);
    view.setHexView(false);
    EXPECT_EQ(vertical()->value(), 500);
    vertical()->setValue(vertical()->maximum());
    view.setHexView(true);
    EXPECT_EQ(vertical()->value(), vertical()->maximum());  // following, it follows on
}

// In the dump each row has the time of the read that brought its first byte, also inside a line.
TEST_F(LogViewTest, TheHexViewShowsEachRowsTime) {
    log.append(QByteArrayView(QByteArray(20, 'a')), kFirstReadMs);
    log.append(QByteArrayView(QByteArray(20, 'b')), kFirstReadMs + 300);
    view.logChanged();
    view.setHexView(true);
    view.setShowTimes(true);
    EXPECT_EQ(view.rowCount(), 3);
    EXPECT_EQ(view.timeText(0), arrivalTimeText(kFirstReadMs));
    EXPECT_EQ(view.timeText(1), arrivalTimeText(kFirstReadMs));  // bytes 16..31 start in read one
    EXPECT_EQ(view.timeText(2), arrivalTimeText(kFirstReadMs + 300));
}

// The menu items say what is on, and switch the view.
TEST_F(LogViewTest, TheDisplayItemsAreCheckableAndSwitchTheView) {
    append("a\r\nb");
    view.setMenuHook([this](QMenu& menu) { view.addDisplayActions(menu); });
    auto item = [](QMenu& menu, const QString& text) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->text() == text) return a;
        return nullptr;
    };
    std::unique_ptr<QMenu> menu(view.createContextMenu());
    QAction* times = item(*menu, QStringLiteral("Время приёма"));
    QAction* hex = item(*menu, QStringLiteral("Шестнадцатеричный вид"));
    ASSERT_TRUE(times && hex);
    EXPECT_TRUE(times->isCheckable() && hex->isCheckable());
    EXPECT_FALSE(times->isChecked() || hex->isChecked());
    times->trigger();
    hex->trigger();
    EXPECT_TRUE(view.showsTimes());
    EXPECT_TRUE(view.hexView());
    menu.reset(view.createContextMenu());
    EXPECT_TRUE(item(*menu, QStringLiteral("Время приёма"))->isChecked());
    item(*menu, QStringLiteral("Шестнадцатеричный вид"))->trigger();
    EXPECT_FALSE(view.hexView());
}
