#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLayout>
#include <QTest>

#include "app/TrendWindow.h"
#include "tests/record/TrendTesting.h"

namespace orvek {
namespace {

using testing::kGap;
using testing::kT0;
using testing::sample;

// The window as the integrator uses it, with its history filled one frame at a time.
class TrendWindowTest : public ::testing::Test {
  protected:
    TrendWindow window;

    // Pixels of phase A's colour: the legend has some, plotted values add more.
    int phaseAPixels() {
        window.layout()->activate();  // a hidden window lays out only when asked
        QImage image(window.plot()->size(), QImage::Format_RGB32);
        window.plot()->render(&image);
        int n = 0;
        const QRgb a = trendPhaseColour(0).rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == a;
        return n;
    }
};

TEST_F(TrendWindowTest, IsASeparateWindowWithASpanControl) {
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Графики — ORVEK"));
    EXPECT_FALSE(window.isModal());
    QComboBox* box = window.spanBox();
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentText(), QStringLiteral("15 мин"));
    EXPECT_EQ(box->itemText(3), QStringLiteral("60 мин"));

    box->setCurrentIndex(0);
    EXPECT_EQ(window.history().spanMinutes(), 5);
    EXPECT_TRUE(window.setSpanMinutes(60));
    EXPECT_EQ(box->currentText(), QStringLiteral("60 мин"));
    EXPECT_EQ(window.history().spanMinutes(), 60);
    EXPECT_FALSE(window.setSpanMinutes(7));
    EXPECT_EQ(window.history().spanMinutes(), 60);
}

// Empty, a single point, a series with gaps, a changed span: each paints, and values show.
TEST_F(TrendWindowTest, PaintsEmptySinglePointGappedAndAfterASpanChange) {
    window.resize(900, 600);
    const int legendOnly = phaseAPixels();

    window.addSample(sample(kT0, 230));
    const int onePoint = phaseAPixels();
    EXPECT_GT(onePoint, legendOnly) << "a lone value must be seen";

    for (int i = 1; i < 600; ++i)
        window.addSample(sample(kT0 + i * 1000, i % 50 < 10 ? kGap : 220 + i % 7));
    const int gapped = phaseAPixels();
    EXPECT_GT(gapped, onePoint);

    ASSERT_TRUE(window.setSpanMinutes(5));
    EXPECT_GT(phaseAPixels(), legendOnly);
    // Every value of series A is a gap: nothing of A beyond the legend.
    for (int i = 600; i < 1000; ++i) window.addSample(sample(kT0 + i * 1000, kGap));
    EXPECT_EQ(phaseAPixels(), legendOnly);
}

// Counts paint events reaching a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A frame asks for a repaint and the event loop merges them; a hidden window paints nothing.
TEST_F(TrendWindowTest, RepaintsAreCoalescedAndNoneWhileHidden) {
    PaintCounter counter;
    window.plot()->installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    counter.paints = 0;
    for (int i = 0; i < 20; ++i) window.addSample(sample(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    window.hide();
    QCoreApplication::processEvents();
    counter.paints = 0;
    for (int i = 20; i < 40; ++i) window.addSample(sample(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(window.history().samples().size(), 40u);
}

}  // namespace
}  // namespace orvek
