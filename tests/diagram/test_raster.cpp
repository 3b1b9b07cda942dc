#include <gtest/gtest.h>

#include <QImage>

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
