#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "app/LogView.h"
#include "tests/app/WindowFixture.h"

using namespace orvek;
using orvek::testing::WindowTest;

namespace {

// The window shown on one of its tabs, so that the views on it are shown too.
void showTab(TForm1& form, int index) {
    form.show();
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(index);
}

// What a view shows, as the user would copy it all.
QString shownText(LogView& view) {
    view.selectAll();
    const QString text = view.selectedText();
    view.clearSelection();
    return text;
}

}  // namespace

// How CR, LF and CR LF torn between reads break the lines is the byte log's own test; here the
// window's views show what the fields hold.
TEST_F(WindowTest, AppendedChunksAreExactlyOldTextPlusChunkAndReachTheWidgetAtTheRefresh) {
    showTab(*form, 3);
    DisplayFields& d = form->fields();
    auto* terminal = control<LogView>("RichEdit4");
    QString bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes += QChar(b);
    const QStringList chunks{QStringLiteral("###12:00:00\r"), QStringLiteral("\n230.1 "),
                             QString::fromLatin1("\xC0\xE9\xFF\r\n"), bytes};
    QString expected;
    for (const QString& chunk : chunks) {
        d.appendView(View::TerminalView, chunk);
        expected += chunk;
        EXPECT_EQ(d.view(View::TerminalView), expected);
    }
    // Appends wait for the screen's refresh, so a burst of chunks costs one repaint.
    EXPECT_EQ(terminal->widestLine(), 0);

    form->flushViews();
    EXPECT_GT(terminal->widestLine(), 0);
    EXPECT_EQ(shownText(*terminal), QStringLiteral("###12:00:00\n230.1 ") +
                                        QString::fromLatin1("\xC0\xE9\xFF\n") + bytes);
}

TEST_F(WindowTest, NewTextReachesAShownViewOnItsOwnShortlyAfter) {
    showTab(*form, 2);
    form->fields().appendView(View::KkkFrameView, QStringLiteral("kkk"));
    auto* view = control<LogView>("RichEdit3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->widestLine() > 0; }));
    EXPECT_EQ(shownText(*view), QStringLiteral("kkk"));
}

TEST_F(WindowTest, ReplacingAViewDropsWhatWasQueuedWithTheOldText) {
    showTab(*form, 2);
    DisplayFields& d = form->fields();
    d.appendView(View::TechFrameView, QStringLiteral("old"));
    d.setView(View::TechFrameView, QStringLiteral("###\r\ntechend"));
    form->flushViews();
    auto* view = control<LogView>("RichEdit2");
    EXPECT_EQ(shownText(*view), QStringLiteral("###\ntechend"));
    EXPECT_EQ(view->widestLine(), view->textWidth("techend"));
    EXPECT_EQ(d.view(View::TechFrameView), QStringLiteral("###\r\ntechend"));
}

// How a view follows or keeps its reader's place is the view's own test; here the window's part:
// frames replacing the other views leave the terminal's reader where they were, and the
// terminal's "Очистить" starts it over, following what comes next.
TEST_F(WindowTest, TheTerminalsReaderKeepsThePlaceThroughFramesUntilTheTerminalIsCleared) {
    showTab(*form, 3);
    DisplayFields& d = form->fields();
    auto* terminal = control<LogView>("RichEdit4");
    QScrollBar* bar = terminal->verticalScrollBar();
    auto lines = [](int from, int count) {
        QString text;
        for (int i = from; i < from + count; ++i) text += QStringLiteral("line %1\r\n").arg(i);
        return text;
    };

    d.appendView(View::TerminalView, lines(0, 300));
    form->flushViews();
    ASSERT_GT(bar->maximum(), 50);
    bar->setValue(50);
    for (int frame = 0; frame < 3; ++frame) {
        d.appendView(View::TerminalView, lines(300 + frame * 20, 20));
        d.setView(View::KkkFrameView, QStringLiteral("12:30:4%1\r\nkkk\r\nkkkend").arg(frame));
        d.setView(View::FrameLog, QStringLiteral("--------------\n\r%1").arg(frame));
        form->flushViews();
        EXPECT_EQ(bar->value(), 50) << frame;
    }

    QTest::mouseClick(control<QPushButton>("Button10"), Qt::LeftButton);
    form->flushViews();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(shownText(*terminal), QString());
    d.appendView(View::TerminalView, lines(400, 200));
    form->flushViews();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(shownText(*terminal).startsWith(QStringLiteral("line 400\n")));
}

// The hidden frame log and a tab not looked at take every frame; they must not lay anything out
// for it, only show it all once they are shown.
TEST_F(WindowTest, AViewOnATabNotShownCatchesUpWhenItsTabIs) {
    showTab(*form, 0);
    DisplayFields& d = form->fields();
    auto* terminal = control<LogView>("RichEdit4");
    const qreal widestBefore = terminal->widestLine();
    QString text;
    qreal widest = 0;
    for (int i = 0; i < 300; ++i) {
        const QString line = QStringLiteral("line %1").arg(i);
        text += line + QStringLiteral("\r\n");
        widest = std::max(widest, terminal->textWidth(line.toLatin1()));
    }
    d.appendView(View::TerminalView, text);
    form->flushViews();
    EXPECT_EQ(terminal->widestLine(), widestBefore);
    EXPECT_EQ(terminal->verticalScrollBar()->maximum(), 0);

    form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
    EXPECT_EQ(terminal->widestLine(), widest);
    EXPECT_GT(terminal->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(terminal->verticalScrollBar()->value(), terminal->verticalScrollBar()->maximum());
}
