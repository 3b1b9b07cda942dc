#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <random>

#include "diagram/Raster.h"

namespace orvek::raster {
namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xff000000u;
}

TEST(RasterFloodFill, StopsAtTheBlackBorder) {
    QImage image = blank(20, 20);
    // A closed black ring of single pixels, joined only at corners on one side.
    for (int i = 5; i <= 14; ++i) {
        image.setPixel(i, 5, kBlack);
        image.setPixel(i, 14, kBlack);
        image.setPixel(5, i, kBlack);
        image.setPixel(14, i, kBlack);
    }
    floodFillToBorder(image, QPoint(0, 0), kBlack, kRed);
    EXPECT_EQ(at(image, 0, 0), kRed);
    EXPECT_EQ(at(image, 19, 19), kRed);
    EXPECT_EQ(at(image, 15, 10), kRed);
    EXPECT_EQ(at(image, 5, 10), kBlack);
    EXPECT_EQ(at(image, 10, 10), kWhite);  // inside the ring
    EXPECT_EQ(at(image, 6, 6), kWhite);
}

TEST(RasterFloodFill, DiagonalGapDoesNotLeak) {
    QImage image = blank(10, 10);
    for (int i = 0; i < 10; ++i) image.setPixel(i, 9 - i, kBlack);  // an 8-connected diagonal
    floodFillToBorder(image, QPoint(0, 0), kBlack, kRed);
    EXPECT_EQ(at(image, 0, 0), kRed);
    EXPECT_EQ(at(image, 9, 9), kWhite);
}

TEST(RasterLine, EndPixelIsLeftOutAndZeroLengthDrawsNothing) {
    QImage image = blank(10, 10);
    drawLine(image, QPoint(2, 2), QPoint(7, 2), Pen{kRed, 1, PenStyle::Solid}, kBlack);
    for (int x = 2; x < 7; ++x) EXPECT_EQ(at(image, x, 2), kRed) << x;
    EXPECT_EQ(at(image, 7, 2), kWhite);
    EXPECT_EQ(at(image, 1, 2), kWhite);
    drawLine(image, QPoint(4, 6), QPoint(4, 6), Pen{kRed, 1, PenStyle::Solid}, kBlack);
    EXPECT_EQ(at(image, 4, 6), kWhite);
}

TEST(RasterLine, DrawnFromItsStartTowardsItsEnd) {
    // The same two points drawn in the two directions leave out different end pixels.
    QImage forward = blank(10, 10);
    QImage backward = blank(10, 10);
    drawLine(forward, QPoint(1, 1), QPoint(8, 4), Pen{kRed, 1, PenStyle::Solid}, kBlack);
    drawLine(backward, QPoint(8, 4), QPoint(1, 1), Pen{kRed, 1, PenStyle::Solid}, kBlack);
    EXPECT_EQ(at(forward, 1, 1), kRed);
    EXPECT_EQ(at(forward, 8, 4), kWhite);
    EXPECT_EQ(at(backward, 8, 4), kRed);
    EXPECT_EQ(at(backward, 1, 1), kWhite);
}

TEST(RasterLine, DashPatternRunsAlongTheMajorAxis) {
    QImage image = blank(40, 60);
    drawLine(image, QPoint(20, 55), QPoint(30, 5), Pen{kWhite, 1, PenStyle::Dash}, kBlack);
    // 50 steps upwards: 18 drawn, 6 painted in the background colour, 18 drawn, 6, then 2.
    int drawn = 0, gaps = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (at(image, x, y) == kBlack) ++gaps;
        }
    }
    for (int i = 0; i < 50; ++i) {
        const int y = 55 - i;
        const int x = 20 + (2 * i * 10 + 50) / 100;
        const QRgb expected = i % 24 < 18 ? kWhite : kBlack;
        EXPECT_EQ(at(image, x, y), expected) << "step " << i;
        drawn += expected == kWhite;
    }
    EXPECT_EQ(drawn, 38);
    EXPECT_EQ(gaps, 12);
}

// The line rule written out the plain way, one division per step: the minor coordinate moves by
// the nearest whole step, halves moving on; a wide pen stamps a round dot at every step and
// covers its end. Lines far past the image must give the same pixels as ones inside it.
void referenceLine(QImage& image, QPoint from, QPoint to, const Pen& pen, QRgb background) {
    const std::int64_t dx = std::int64_t(to.x()) - from.x(), dy = std::int64_t(to.y()) - from.y();
    const std::int64_t major = std::max(std::llabs(dx), std::llabs(dy));
    const std::int64_t minor = std::min(std::llabs(dx), std::llabs(dy));
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const bool wide = pen.width > 1;
    auto put = [&](std::int64_t x, std::int64_t y, QRgb c) {
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
            image.setPixel(static_cast<int>(x), static_cast<int>(y), c);
    };
    for (std::int64_t i = 0; i <= (wide ? major : major - 1); ++i) {
        __extension__ typedef __int128 Wide;  // the product may pass 64 bits far off the image
        const Wide n = 2 * static_cast<Wide>(i) * minor + major;
        const Wide d = 2 * static_cast<Wide>(major);
        const std::int64_t offset = major == 0 ? 0 : static_cast<std::int64_t>(n / d);
        const std::int64_t x = from.x() + (dx < 0 ? -1 : 1) * (xMajor ? i : offset);
        const std::int64_t y = from.y() + (dy < 0 ? -1 : 1) * (xMajor ? offset : i);
        if (!wide) {
            const bool gap = pen.style == PenStyle::Dash && i % (kDashOn + kDashOff) >= kDashOn;
            put(x, y, gap ? background : pen.color);
            continue;
        }
        const int low = -(pen.width - 1) / 2, high = pen.width / 2;
        const double centre = (low + high) / 2.0, radius2 = pen.width * pen.width / 4.0;
        for (int oy = low; oy <= high; ++oy)
            for (int ox = low; ox <= high; ++ox)
                if ((ox - centre) * (ox - centre) + (oy - centre) * (oy - centre) <= radius2)
                    put(x + ox, y + oy, pen.color);
    }
}

TEST(RasterLine, EveryLineLandsOnThePixelsOfThePlainRule) {
    std::mt19937 random(20190403);
    std::uniform_int_distribution<int> near(-20, 80);
    std::uniform_int_distribution<int> far(-4000, 4000);
    const int widths[] = {1, 2, 3, 5};
    for (int n = 0; n < 2000; ++n) {
        const bool reachFar = n % 5 == 0;
        const QPoint from(near(random), near(random));
        const QPoint to =
            reachFar ? QPoint(far(random), far(random)) : QPoint(near(random), near(random));
        const Pen pen{kRed, widths[n % 4], n % 3 == 0 ? PenStyle::Dash : PenStyle::Solid};
        QImage drawn = blank(60, 60);
        QImage expected = blank(60, 60);
        drawLine(drawn, from, to, pen, kBlack);
        referenceLine(expected, from, to, pen, kBlack);
        ASSERT_EQ(drawn, expected) << from.x() << "," << from.y() << " to " << to.x() << ","
                                   << to.y() << " width " << pen.width;
    }
}

TEST(RasterEllipse, CornersInEitherOrderGiveTheSameCircle) {
    QImage a = blank(30, 30);
    QImage b = blank(30, 30);
    drawEllipse(a, QPoint(5, 25), QPoint(25, 5), Pen{kRed, 1, PenStyle::Solid}, kBlack);
    drawEllipse(b, QPoint(5, 5), QPoint(25, 25), Pen{kRed, 1, PenStyle::Solid}, kBlack);
    EXPECT_EQ(a, b);
    // Right and bottom edges excluded: the shape spans 5..24 both ways.
    EXPECT_EQ(at(a, 14, 5), kRed);
    EXPECT_EQ(at(a, 15, 24), kRed);
    EXPECT_EQ(at(a, 5, 14), kRed);
    EXPECT_EQ(at(a, 24, 15), kRed);
    EXPECT_EQ(at(a, 15, 25), kWhite);
    EXPECT_EQ(at(a, 25, 15), kWhite);
    EXPECT_EQ(at(a, 15, 15), kBlack);  // filled with the brush
    EXPECT_EQ(at(a, 6, 6), kWhite);    // the corner stays outside
}

}  // namespace
}  // namespace orvek::raster
