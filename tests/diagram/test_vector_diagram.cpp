#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "diagram/VectorDiagram.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

using testing::firstDifference;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const VectorColor kYellow{255, 255, 0};
const VectorColor kGreen{0, 128, 0};
const VectorColor kRed{255, 0, 0};

QRgb rgbOf(VectorColor c) {
    return qRgb(c.red, c.green, c.blue);
}

QRgb at(const VectorDiagram& d, int x, int y) {
    return d.workImage().pixel(x, y) | 0xff000000u;
}

int countIn(const QImage& image, const QRect& rect, QRgb color) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += (image.pixel(x, y) | 0xff000000u) == color;
    }
    return n;
}

TEST(VectorDiagramCreation, BitmapsAndGeometry) {
    VectorDiagram d(409, 409);
    EXPECT_EQ(d.width(), 409);
    EXPECT_EQ(d.height(), 409);
    EXPECT_EQ(d.radius(), 174);
    EXPECT_EQ(d.cx(), 204);
    EXPECT_EQ(d.cy(), 204);
    EXPECT_EQ(d.workImage().size(), QSize(409, 409));
    EXPECT_EQ(d.workImage().format(), QImage::Format_RGB32);
    // The background is never drawn on: every reset starts from it blank.
    EXPECT_EQ(countIn(d.backgroundImage(), d.backgroundImage().rect(), kWhite), 409 * 409);
    // The reset that creation performs leaves the pen solid and the brush black.
    EXPECT_EQ(d.drawingState().penStyle, raster::PenStyle::Solid);
    EXPECT_EQ(d.drawingState().brushColor, QColor(Qt::black));
}

TEST(VectorDiagramGrid, BlackFieldAndCircle) {
    VectorDiagram d(409, 409);
    for (const QPoint p : {QPoint(0, 0), QPoint(408, 0), QPoint(0, 408), QPoint(408, 408),
                           QPoint(40, 40), QPoint(100, 150), QPoint(250, 300)}) {
        EXPECT_EQ(at(d, p.x(), p.y()), kBlack) << p.x() << "," << p.y();
    }
    // The circle of radius 174 in the box from (30, 30) to (378, 378), right and bottom edges
    // excluded; these points are on no axis and no ray.
    for (const QPoint p : {QPoint(203, 30), QPoint(30, 203), QPoint(377, 203), QPoint(203, 377)}) {
        EXPECT_EQ(at(d, p.x(), p.y()), kWhite) << p.x() << "," << p.y();
    }
    for (const QPoint p : {QPoint(203, 29), QPoint(29, 203), QPoint(378, 203), QPoint(203, 378),
                           QPoint(203, 31), QPoint(31, 203), QPoint(376, 203)}) {
        EXPECT_EQ(at(d, p.x(), p.y()), kBlack) << p.x() << "," << p.y();
    }
}

TEST(VectorDiagramGrid, AxesAreDashedWithOpaqueGaps) {
    VectorDiagram d(409, 409);
    // Outside the circle both axes show the pattern from their start: 18 drawn, 6 gap.
    for (int i = 0; i < 30; ++i) {
        const QRgb expected = i % 24 < 18 ? kWhite : kBlack;
        EXPECT_EQ(at(d, i, 204), expected) << "horizontal axis at x " << i;
        EXPECT_EQ(at(d, 204, i), expected) << "vertical axis at y " << i;
    }
    // The last pixel before the image edge, and 378 in a gap of the horizontal axis.
    EXPECT_EQ(at(d, 408, 204), 408 % 24 < 18 ? kWhite : kBlack);
    EXPECT_EQ(at(d, 377, 204), kWhite);
    EXPECT_EQ(at(d, 378, 204), kBlack);
}

TEST(VectorDiagramGrid, RaysAreDashedBecauseThePenStaysDashed) {
    VectorDiagram d(409, 409);
    // The rays at 90 and -90 lie over the vertical axis with their pattern starting at the
    // centre; their opaque gaps blank pixels that the axis had drawn.
    EXPECT_EQ(at(d, 204, 183), kBlack);  // 21 from the centre: a gap of the upward ray
    EXPECT_EQ(at(d, 204, 225), kBlack);  // and of the downward ray
    EXPECT_EQ(at(d, 204, 170), kWhite);
    // Along the 30-degree ray (x grows by one per step): dashes and gaps from the centre.
    int white = 0, black = 0;
    for (int x = 205; x < 355; ++x) {
        const int y = 204 - (2 * (x - 204) * 87 + 151) / 302;
        (at(d, x, y) == kWhite ? white : black) += 1;
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 30);
}

TEST(VectorDiagramGrid, RayEndPixelIsNotDrawn) {
    VectorDiagram d(409, 409);
    // The 30-degree ray ends at (355, 117), just outside the circle: its last drawn pixel is the
    // one before.
    EXPECT_EQ(at(d, 354, 118), kWhite);
    EXPECT_EQ(at(d, 355, 117), kBlack);
    // The 90-degree ray stops at (204, 31), under the circle's top at (204, 30).
    EXPECT_EQ(at(d, 204, 30), kWhite);
}

TEST(VectorDiagramVectors, VoltageVectorAfterResetIsSolid) {
    VectorDiagram d(409, 409);
    d.drawVector(0, 1, kYellow, d.radius(), QString(), true);
    // Solid over the dashed axis, from the centre up to the pixel before the tip.
    for (int x = 204; x < 378; ++x) ASSERT_EQ(at(d, x, 204), rgbOf(kYellow)) << "x " << x;
    // The barbs start at the tip; their ends (361, 199) and (361, 209) are not drawn.
    EXPECT_EQ(at(d, 378, 204), rgbOf(kYellow));
    EXPECT_EQ(at(d, 362, 199), rgbOf(kYellow));
    EXPECT_EQ(at(d, 362, 209), rgbOf(kYellow));
    EXPECT_EQ(at(d, 361, 199), kBlack);
    EXPECT_EQ(at(d, 361, 209), kBlack);
}

TEST(VectorDiagramVectors, TableVectorTipAndBarbNeighbours) {
    VectorDiagram d(409, 409);
    d.drawVector(30, 1, kRed, 174, QString(), true);
    // Tip (355, 117); barb ends (337, 121) and (342, 130), each preceded by its last pixel.
    EXPECT_EQ(at(d, 355, 117), rgbOf(kRed));
    EXPECT_EQ(at(d, 338, 121), rgbOf(kRed));
    EXPECT_EQ(at(d, 343, 129), rgbOf(kRed));
    EXPECT_NE(at(d, 337, 121), rgbOf(kRed));
    EXPECT_NE(at(d, 342, 130), rgbOf(kRed));
}

TEST(VectorDiagramVectors, CurrentVectorIsThreePixelsWideToItsBarbEnds) {
    VectorDiagram d(409, 409);
    d.drawVector(135, 3, kGreen, 87, QString(), true);
    // Tip (142, 143), barb ends (145, 152) and (152, 145): a wide pen covers its ends.
    for (const QPoint p : {QPoint(142, 143), QPoint(145, 152), QPoint(152, 145), QPoint(146, 153),
                           QPoint(153, 146)}) {
        EXPECT_EQ(at(d, p.x(), p.y()), rgbOf(kGreen)) << p.x() << "," << p.y();
    }
    // Across the shaft at x 180 (y = 180 on its centre line): three pixels.
    EXPECT_EQ(at(d, 180, 179), rgbOf(kGreen));
    EXPECT_EQ(at(d, 180, 180), rgbOf(kGreen));
    EXPECT_EQ(at(d, 180, 181), rgbOf(kGreen));
    EXPECT_EQ(at(d, 180, 183), kBlack);
}

TEST(VectorDiagramVectors, NoArrowheadWithoutArrow) {
    VectorDiagram d(409, 409);
    d.drawVector(30, 1, kRed, 174, QString(), false);
    EXPECT_EQ(at(d, 354, 118), rgbOf(kRed));  // the shaft is drawn
    EXPECT_NE(at(d, 338, 121), rgbOf(kRed));
    EXPECT_NE(at(d, 343, 129), rgbOf(kRed));
}

TEST(VectorDiagramVectors, VectorBeyondTheEdgeIsClipped) {
    VectorDiagram d(409, 409);
    d.drawVector(-45, 1, kRed, 1000000, QString("Ua"), true);
    EXPECT_EQ(at(d, 250, 250), rgbOf(kRed));
    EXPECT_EQ(at(d, 408, 408), rgbOf(kRed));
}

TEST(VectorDiagramLabels, OpaqueBlackBoxWithWhiteText) {
    VectorDiagram plain(409, 409);
    plain.drawVector(0, 1, kYellow, 174, QString(), true);
    VectorDiagram labelled(409, 409);
    labelled.drawVector(0, 1, kYellow, 174, QStringLiteral("Ua"), true);

    // The box's top row lies on the horizontal axis and covers its dash at 384..401.
    EXPECT_EQ(at(plain, 390, 204), kWhite);
    EXPECT_EQ(at(labelled, 390, 204), kBlack);
    // The barbs are drawn after the label, over its corner.
    EXPECT_EQ(at(labelled, 378, 204), rgbOf(kYellow));
    // White bold letters below the tip, where the plain picture is black.
    const QRect letters(379, 207, 25, 16);
    EXPECT_EQ(countIn(plain.workImage(), letters, kBlack), letters.width() * letters.height());
    EXPECT_GT(countIn(labelled.workImage(), letters, kWhite), 40);
    EXPECT_EQ(countIn(labelled.workImage(), letters, kWhite) +
                  countIn(labelled.workImage(), letters, kBlack),
              letters.width() * letters.height());
}

TEST(VectorDiagramLabels, CyrillicLabelDraws) {
    VectorDiagram d(409, 409);
    d.drawVector(0, 1, kYellow, 174, QString::fromUtf8("Фа"), false);
    EXPECT_GT(countIn(d.workImage(), QRect(379, 207, 25, 16), kWhite), 40);
}

TEST(VectorDiagramLabels, EmptyLabelStillSetsTheFont) {
    VectorDiagram d(409, 409);
    const QImage before = d.workImage();
    d.drawVector(0, 1, kRed, 174, QString(), false);
    EXPECT_EQ(countIn(d.workImage(), QRect(379, 205, 29, 20), kBlack),
              countIn(before, QRect(379, 205, 29, 20), kBlack));
    EXPECT_EQ(d.drawingState().fontColor, QColor(Qt::white));
    EXPECT_TRUE(d.drawingState().fontBold);
    EXPECT_EQ(d.drawingState().fontPointSize, 14);
    EXPECT_EQ(d.drawingState().penColor.rgb(), rgbOf(kRed));
}

TEST(VectorDiagramLifecycle, ResetRestoresTheBlankGrid) {
    VectorDiagram fresh(409, 409);
    VectorDiagram d(409, 409);
    d.drawVector(17, 3, kGreen, 87, QStringLiteral("Ib"), true);
    ASSERT_NE(d.workImage(), fresh.workImage());
    d.resetDiagram();
    EXPECT_EQ(d.workImage(), fresh.workImage());
}

TEST(VectorDiagramLifecycle, PresentHandsOverTheWholePicture) {
    VectorDiagram d(409, 409);
    std::vector<QImage> shown;
    d.onPresent = [&](const QImage& image) { shown.push_back(image); };
    d.drawVector(60, 1, kRed, 174, QStringLiteral("Uc"), true);
    d.presentDiagram();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], d.workImage());
    // What was shown stays as it was while the next frame is drawn.
    const QImage kept = shown[0].copy();
    d.resetDiagram();
    d.drawVector(-60, 1, kGreen, 174, QStringLiteral("Ub"), true);
    EXPECT_EQ(shown[0], kept);
    EXPECT_NE(shown[0], d.workImage());
}

// The cached drawing (the grid copied back, labels rendered once) against the reference that
// draws everything anew, given the same calls frame after frame: a pixel left over from an
// earlier frame, a label that does not match, or a change the window would not repaint shows
// here. The rows run in order on the same two diagrams.
TEST(VectorDiagramCache, SamePicturesAsDrawingEverythingAnewFrameAfterFrame) {
    struct Vector {
        int angle;
        int width;
        VectorColor color;
        int length;
        const char* label;
        bool arrow;
    };
    const std::vector<Vector> lineToLine{
        {3, 1, kYellow, 174, "Uab", true}, {-117, 1, kGreen, 174, "Ubc", true},
        {123, 1, kRed, 174, "Uca", true},  {-22, 3, kYellow, 87, "Ia", true},
        {98, 3, kGreen, 87, "Ib", true},   {-167, 3, kRed, 87, "Ic", true}};
    const struct Row {
        const char* name;
        bool reset;      // a decoder always resets first; DrawVector by hand does not
        bool keepShown;  // the presented picture stays shared, as a paint box keeping it would
        std::vector<Vector> vectors;
    } rows[] = {
        {"three phases and their currents",
         true,
         false,
         {{0, 1, kYellow, 174, "Ua", true},
          {-120, 1, kGreen, 174, "Ub", true},
          {120, 1, kRed, 174, "Uc", true},
          {-25, 3, kYellow, 87, "Ia", true},
          {95, 3, kGreen, 87, "Ib", true},
          {-170, 3, kRed, 87, "Ic", true}}},
        {"line-to-line labels, turned a little", true, false, lineToLine},
        {"the same frame again", true, false, lineToLine},
        {"labels cut by every edge",
         true,
         true,
         {{0, 1, kYellow, 200, "Ua", true},
          {-90, 3, kGreen, 200, "Ub", true},
          {180, 1, kRed, 204, "Uc", true},
          {90, 3, kYellow, 204, "Ia", true},
          {-45, 1, kGreen, 1000000, "Ib", true}}},
        {"after a kept picture, a Cyrillic label and no arrowheads",
         true,
         false,
         {{45, 1, kRed, 174, "Фа", false}, {-135, 3, kGreen, 87, "Ib", false}}},
        {"drawn on top without a reset",
         false,
         false,
         {{200, 3, kYellow, 87, "Ic", true}, {10, 1, VectorColor{255, 255, 255}, 174, "", false}}},
        {"no vectors at all", true, false, {}},
    };

    VectorDiagram cached(409, 409);
    VectorDiagram reference(409, 409, DiagramDrawing::Uncached);
    QImage shown;  // what a surface that updates only the presented change would show
    QImage kept;
    cached.onPresent = [&](const QImage& picture) {
        if (shown.isNull()) shown = picture.copy();
        for (const QRect& r : cached.presentedChange())
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    shown.setPixel(x, y, picture.pixel(x, y));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (VectorDiagram* d : {&cached, &reference}) {
            if (row.reset) d->resetDiagram();
            for (const Vector& v : row.vectors)
                d->drawVector(v.angle, v.width, v.color, v.length, QString::fromUtf8(v.label),
                              v.arrow);
            d->presentDiagram();
        }
        EXPECT_EQ(firstDifference(cached.workImage(), reference.workImage()), QString());
        EXPECT_EQ(firstDifference(shown, cached.workImage()), QString());
        EXPECT_EQ(cached.drawingState().penStyle, reference.drawingState().penStyle);
        EXPECT_EQ(cached.drawingState().brushColor, reference.drawingState().brushColor);
        kept = row.keepShown ? cached.workImage() : QImage();
    }
    // Presenting an unchanged picture again asks the surface to update nothing.
    cached.presentDiagram();
    EXPECT_TRUE(cached.presentedChange().isEmpty());
}

// The decoders hand over each phase's angle as the reference angle, drawn or not; the diagram
// draws nothing from it: the same vectors give the same pixels whatever it is, and setting it
// alone gives a present nothing to show.
TEST(VectorDiagramLifecycle, TheReferenceAngleChangesNothingDrawn) {
    VectorDiagram plain(409, 409);
    VectorDiagram referenced(409, 409);
    for (const int reference : {-120, 0, 45, 90, 180, 359}) {
        SCOPED_TRACE(reference);
        referenced.setReferenceAngle(reference);
        for (VectorDiagram* d : {&plain, &referenced}) {
            d->resetDiagram();
            d->drawVector(30, 1, kRed, 174, QStringLiteral("Ua"), 1);
            d->drawVector(-90, 3, kGreen, 87, QStringLiteral("Ib"), 0);
            d->presentDiagram();
        }
        EXPECT_EQ(firstDifference(referenced.workImage(), plain.workImage()), QString());
        referenced.setReferenceAngle(reference + 60);
        referenced.presentDiagram();
        EXPECT_TRUE(referenced.presentedChange().isEmpty());
        EXPECT_EQ(firstDifference(referenced.workImage(), plain.workImage()), QString());
    }
}

}  // namespace
}  // namespace orvek
