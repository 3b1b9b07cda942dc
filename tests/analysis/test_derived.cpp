// Symmetrical components, phase sequence, totals and the currents' vector sum against rows
// worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/Derived.h"
#include "analysis/Recording.h"

namespace orvek::analysis {
namespace {

struct SequenceCase {
    const char* name;
    std::array<double, 3> u;
    std::array<double, 3> angle;
    double positive, negative, zero, u2, u0;
};

TEST(SymmetricalComponents, HandWorkedRows) {
    const double nan = std::nan("");
    const SequenceCase cases[] = {
        // a·Vb = 230∠0 and a²·Vc = 230∠0, so U1 = 230; the three sum to 0 in U2 and U0.
        {"balanced", {230, 230, 230}, {0, -120, 120}, 230, 0, 0, 0, 0},
        // Va = 0: U1 = (230∠0 + 230∠0)/3 = 153.33; U2 = (230∠120 + 230∠240)/3 = 230∠180/3 =
        // 76.67, and U0 = (230∠-120 + 230∠120)/3 = 76.67 as well: u2 = u0 = 50 %.
        {"phase A at 0 V", {0, 230, 230}, {0, -120, 120}, 460.0 / 3, 230.0 / 3, 230.0 / 3, 50, 50},
        // Vc = 207∠115 (10 % low, 5° off):
        //   a²·Vc = 207∠355 = (206.2123, -18.0412); U1 = (230 + 230 + 206.2123, -18.0412)/3
        //   = (222.0708, -6.0137), |U1| = 222.152;
        //   a²·Vb = 230∠120 = (-115, 199.1858), a·Vc = 207∠235 = (-118.7303, -169.5645);
        //   U2 = (230 − 115 − 118.7303, 199.1858 − 169.5645)/3 = (-1.2434, 9.8738), |U2| = 9.9518;
        //   U0 = (230 − 115 − 87.4820, −199.1858 + 187.6050)/3 = (9.1727, −3.8600), 9.9518;
        //   u2 = 9.9518 / 222.152 = 4.4797 %. (A deviation on one phase alone gives |U2| = |U0|.)
        {"phase C low and 5° off",
         {230, 230, 207},
         {0, -120, 115},
         222.152,
         9.9518,
         9.9518,
         4.4797,
         4.4797},
        // A set in the other order is all negative sequence: U1 = 0, U2 = 230, U0 = 0.
        {"negative sequence", {230, 230, 230}, {0, 120, -120}, 0, 230, 0, nan, nan},
    };
    for (const SequenceCase& c : cases) {
        const Sequence s = symmetricalComponents(c.u, c.angle);
        EXPECT_NEAR(s.positive, c.positive, 1e-3) << c.name;
        EXPECT_NEAR(s.negative, c.negative, 1e-3) << c.name;
        EXPECT_NEAR(s.zero, c.zero, 1e-3) << c.name;
        if (std::isnan(c.u2)) {
            EXPECT_TRUE(std::isnan(s.u2)) << c.name;
            EXPECT_TRUE(std::isnan(s.u0)) << c.name;
        } else {
            EXPECT_NEAR(s.u2, c.u2, 1e-3) << c.name;
            EXPECT_NEAR(s.u0, c.u0, 1e-3) << c.name;
        }
    }
}

TEST(PhaseSequence, FromTheVoltageAngles) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        double a, b, c;
        PhaseSequence expected;
    } cases[] = {
        {"as the simulator prints it", 0, -120, 120, PhaseSequence::Positive},
        {"B and C swapped", 0, 120, -120, PhaseSequence::Negative},
        {"turned as a whole, across ±180", 100, -20, -140, PhaseSequence::Positive},
        {"within the tolerance", 0, -95, 140, PhaseSequence::Positive},
        {"two phases together", 0, -120, -120, PhaseSequence::Undetermined},
        {"an angle missing", 0, nan, 120, PhaseSequence::Undetermined},
    };
    for (const auto& c : cases) EXPECT_EQ(phaseSequence(c.a, c.b, c.c), c.expected) << c.name;
}

TEST(Derived, TotalsAndTheCurrentsVectorSum) {
    Recording r;
    r.resize(1);
    const float p[] = {1000, 800, -300};
    const float q[] = {200, -100, 50};
    const float s[] = {1100, 850, 400};
    for (int k = 0; k < 3; ++k) {
        r.column(phaseOf(Quantity::PowerPA, k))[0] = p[k];
        r.column(phaseOf(Quantity::PowerQA, k))[0] = q[k];
        r.column(phaseOf(Quantity::PowerSA, k))[0] = s[k];
        r.column(phaseOf(Quantity::CurrentA, k))[0] = k == 2 ? 0 : 5;
        r.column(phaseOf(Quantity::AngleIA, k))[0] = static_cast<float>(-25 - 120 * k);
    }
    // P = 1000 + 800 − 300 = 1500, Q = 150, S = 2350 (the phases' sum), PF = 1500/2350.
    const PowerTotals t = powerTotals(r, 0);
    EXPECT_DOUBLE_EQ(t.p, 1500);
    EXPECT_DOUBLE_EQ(t.q, 150);
    EXPECT_DOUBLE_EQ(t.s, 2350);
    EXPECT_NEAR(t.powerFactor, 0.638298, 1e-6);
    // 5∠-25 + 5∠-145: two equal currents 120° apart sum to one of the same size, at -85°.
    EXPECT_NEAR(currentVectorSum(r, 0), 5.0, 1e-5);
    // Balanced currents return nothing through N.
    EXPECT_NEAR(currentVectorSum({5, 5, 5}, {-25, -145, 95}), 0.0, 1e-9);
}

TEST(Derived, AngleDifferenceWrapsToHalfATurn) {
    EXPECT_DOUBLE_EQ(angleDifference(-170, 170), 20);
    EXPECT_DOUBLE_EQ(angleDifference(170, -170), -20);
    EXPECT_DOUBLE_EQ(angleDifference(0, 180), 180);
    EXPECT_DOUBLE_EQ(angleDifference(540, 0), 180);
}

}  // namespace
}  // namespace orvek::analysis
