#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include "app/TRichEdit.h"
#include "tests/app/WindowFixture.h"

using namespace orvek;
using orvek::testing::WindowTest;

TEST(TRichEditDisplay, LineEndsBecomeSingleBreaksEvenWhenTornBetweenChunks) {
    const struct {
        QStringList chunks;
        QString shown;
    } cases[] = {
        {{"a\r\nb"}, "a\nb"},   {{"a\rb"}, "a\nb"},
        {{"a\nb"}, "a\nb"},     {{"a\r", "\nb"}, "a\nb"},  // CR LF split across two reads
        {{"a\r", "b"}, "a\nb"}, {{"a\r\r\n"}, "a\n\n"},
        {{"a\n\r"}, "a\n\n"},   {{"\r", "\r", "\n"}, "\n\n"},
    };
    for (const auto& c : cases) {
        bool crPending = false;
        QString shown;
        for (const QString& chunk : c.chunks) shown += TRichEdit::forDisplay(chunk, crPending);
        EXPECT_EQ(shown, c.shown) << c.chunks.join('|').toStdString();
    }
}

TEST_F(WindowTest, AppendedChunksAreExactlyOldTextPlusChunkAndReachTheWidgetAtTheFlush) {
    DisplayFields& d = form->fields();
    auto* terminal = control<TRichEdit>("RichEdit4");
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
    // Appends wait for the flush, so a burst of chunks costs one repaint.
    EXPECT_TRUE(terminal->hasQueuedText());
    EXPECT_TRUE(terminal->toPlainText().isEmpty());

    form->flushViews();
    EXPECT_FALSE(terminal->hasQueuedText());
    // toPlainText() turns a no-break space into a plain one; the raw text keeps it.
    QString shown = terminal->document()->toRawText();
    shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    EXPECT_EQ(shown, QStringLiteral("###12:00:00\n230.1 ") + QString::fromLatin1("\xC0\xE9\xFF\n") +
                         bytes);
}

TEST_F(WindowTest, QueuedTextFlushesOnItsOwnShortlyAfter) {
    form->fields().appendView(View::KkkFrameView, QStringLiteral("kkk"));
    auto* view = control<TRichEdit>("RichEdit3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->hasQueuedText(); }));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("kkk"));
}

TEST_F(WindowTest, ReplacingAViewDropsWhatWasQueuedWithTheOldText) {
    DisplayFields& d = form->fields();
    d.appendView(View::TechFrameView, QStringLiteral("old"));
    d.setView(View::TechFrameView, QStringLiteral("###\r\ntechend"));
    form->flushViews();
    EXPECT_EQ(control<TRichEdit>("RichEdit2")->toPlainText(), QStringLiteral("###\ntechend"));
    EXPECT_EQ(d.view(View::TechFrameView), QStringLiteral("###\r\ntechend"));
}

TEST_F(WindowTest, AReaderAtTheBottomFollowsNewTextOneScrolledUpKeepsThePlace) {
    form->show();
    form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
    DisplayFields& d = form->fields();
    auto* terminal = control<TRichEdit>("RichEdit4");
    QScrollBar* bar = terminal->verticalScrollBar();
    auto lines = [](int from, int count) {
        QString text;
        for (int i = from; i < from + count; ++i) text += QStringLiteral("line %1\r\n").arg(i);
        return text;
    };

    d.appendView(View::TerminalView, lines(0, 200));
    form->flushViews();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());  // was at the top of an empty view: follows

    d.appendView(View::TerminalView, lines(200, 100));
    form->flushViews();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(50);
    const int maximumBefore = bar->maximum();
    d.appendView(View::TerminalView, lines(300, 100));
    form->flushViews();
    EXPECT_GT(bar->maximum(), maximumBefore);
    EXPECT_EQ(bar->value(), 50);
}
