/*
 * Checks the whole-pixel geometry of the vector diagram: the square, radius and centre derived
 * from a surface's size, and an arrow's tip and two barbs derived from its angle, length and
 * centre. Results are compared to the exact pixel, so a changed rounding step fails here. Screen y
 * grows downwards, which is why an angle of 90 has its tip above the centre.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "core/VectorGeometry.h"

namespace orvek {
namespace {

// The centre and radius that diagramGeometry gives for a 409 by 409 surface; the pixel positions
// in the tests below hold only for this centre.
constexpr int kCentre = 204;
constexpr int kRadius = 174;

TEST(DiagramGeometry, FourHundredNineSquare) {
    const DiagramGeometry g = diagramGeometry(409, 409);
    EXPECT_EQ(g.r0, 409);
    EXPECT_EQ(g.r1, 348);  // 409 - round(61.35)
    EXPECT_EQ(g.r, 174);
    EXPECT_EQ(g.cx, 204);  // 204.5 goes to the even neighbour
    EXPECT_EQ(g.cy, 204);
}

// The side is the mean of width and height, (300 + 201) / 2 = 250.5, and the radius is half of r1.
// Each stage works on the already rounded result of the one before: the margin is 15 percent of
// 250, not of 250.5.
TEST(DiagramGeometry, NonSquareSurface) {
    const DiagramGeometry g = diagramGeometry(300, 201);
    EXPECT_EQ(g.r0, 250);  // 250.5 to even
    EXPECT_EQ(g.r1, 212);  // 250 - round(37.5) = 250 - 38
    EXPECT_EQ(g.r, 106);
    EXPECT_EQ(g.cx, 150);
    EXPECT_EQ(g.cy, 100);  // 100.5 to even
}

// theta is the normalised angle, phi the acute angle to the horizontal, and sx and sy the screen
// directions. An angle of -120 gives theta 240, phi 60 and signs -1 and 1, so the tip lies left of
// and below the centre.
struct GeometryRow {
    int angle;
    int length;
    int theta;
    int sx, sy;
    int phi;
    QPoint tip, barb1, barb2;
};

class VectorGeometryTable : public ::testing::TestWithParam<GeometryRow> {};

TEST_P(VectorGeometryTable, TipAndBarbs) {
    const GeometryRow& row = GetParam();
    const VectorGeometry g = vectorGeometry(row.angle, row.length, kCentre, kCentre);
    EXPECT_EQ(g.theta, row.theta);
    EXPECT_EQ(g.sx, row.sx);
    EXPECT_EQ(g.sy, row.sy);
    EXPECT_EQ(g.phi, row.phi);
    EXPECT_EQ(g.tip, row.tip);
    EXPECT_EQ(g.barb1, row.barb1);
    EXPECT_EQ(g.barb2, row.barb2);
}

// At angle 0 the barbs sit at nine tenths of the length, 204 + 156.6 = 360.6, so 361, and 5 pixels
// to each side. The uneven tip {142, 143} at 135 fits pi taken as 3.14: 87 times the cosine is
// 61.54 and times the sine 61.49, which round to different pixels.
INSTANTIATE_TEST_SUITE_P(
    FourHundredNine, VectorGeometryTable,
    ::testing::Values(
        GeometryRow{30, 174, 30, 1, -1, 30, {355, 117}, {337, 121}, {342, 130}},
        GeometryRow{135, 87, 135, -1, -1, 45, {142, 143}, {145, 152}, {152, 145}},
        GeometryRow{-120, 174, 240, -1, 1, 60, {117, 355}, {121, 337}, {130, 342}},
        GeometryRow{0, 174, 0, 1, -1, 0, {378, 204}, {361, 199}, {361, 209}},
        // 360 is not reduced to 0: the same tip, the barbs swapped.
        GeometryRow{360, 174, 360, 1, 1, 0, {378, 204}, {361, 209}, {361, 199}},
        GeometryRow{90, 174, 90, 1, -1, 90, {204, 30}, {199, 47}, {209, 47}},
        GeometryRow{-30, 174, 330, 1, 1, 30, {355, 291}, {337, 287}, {342, 278}},
        GeometryRow{725, 174, 5, 1, -1, 5, {377, 189}, {360, 185}, {360, 195}},
        // Quadrant boundaries belong to the lower quadrant.
        GeometryRow{180, 174, 180, -1, -1, 0, {30, 204}, {47, 209}, {47, 199}},
        GeometryRow{270, 174, 270, -1, 1, 90, {204, 378}, {199, 361}, {209, 361}},
        // A vector of no length: the tip at the centre, the barbs 5 pixels to either side.
        GeometryRow{0, 0, 0, 1, -1, 0, {204, 204}, {204, 199}, {204, 209}}),
    [](const auto& info) {
        // Test names may not contain a minus sign, so it is spelled out. The length is needed too,
        // because angle 0 occurs with two lengths.
        return "Angle" + std::string(info.param.angle < 0 ? "Minus" : "") +
               std::to_string(std::abs(info.param.angle)) + "Length" +
               std::to_string(info.param.length);
    });

TEST(VectorGeometry, GridRayEnds) {
    const int angles[] = {30, 60, 90, 120, 150, -30, -60, -90, -120, -150};
    const QPoint ends[] = {{355, 117}, {291, 53},  {204, 30},  {117, 53},  {53, 117},
                           {355, 291}, {291, 355}, {204, 378}, {117, 355}, {53, 291}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(vectorGeometry(angles[i], kRadius, kCentre, kCentre).tip, ends[i])
            << "ray at " << angles[i];
    }
}

TEST(VectorGeometry, NormalisationKeepsThreeSixty) {
    // Whole turns do not all end alike: -360 and 720 give 0, while 360, -720 and -1080 give 360.
    // The difference matters because the two draw their barbs in opposite order.
    const int cases[][2] = {{-360, 0}, {-361, 359}, {-720, 360}, {720, 0},     {360, 360},
                            {-1, 359}, {0, 0},      {361, 1},    {-1080, 360}, {1085, 5}};
    for (const auto& c : cases) EXPECT_EQ(normaliseAngle(c[0]), c[1]) << "angle " << c[0];
    // The most negative whole angle has no positive counterpart in 32 bits.
    EXPECT_EQ(normaliseAngle(INT_MIN), 360 - static_cast<int>(2147483648LL % 360));
    // 2147483647 is 5965232 full turns and 127 degrees, so this gives 127; the most negative angle
    // gives 360 - 128 = 232.
    EXPECT_EQ(normaliseAngle(INT_MAX), static_cast<int>(2147483647LL % 360));
}

TEST(VectorGeometry, ZeroAndThreeSixtySwapTheirBarbs) {
    // With phi 0 the sine is zero, so the opposite sy of the two angles leaves the tip alone and
    // only turns the sideways offset of the barbs.
    const VectorGeometry zero = vectorGeometry(0, 87, kCentre, kCentre);
    const VectorGeometry full = vectorGeometry(360, 87, kCentre, kCentre);
    EXPECT_EQ(zero.tip, full.tip);
    EXPECT_EQ(zero.barb1, full.barb2);
    EXPECT_EQ(zero.barb2, full.barb1);
}

}  // namespace
}  // namespace orvek
