// Planar arc geometry: angles, end and mid points, side and sweep tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/arc.h"
#include "geom/vector.h"

namespace {

const double kRootHalf = std::sqrt(0.5);
const double kClose = 1e-12;

double Deg(double degrees) { return degrees * kPi / 180.0; }

TEST(AngleNormalize, BringsAngleIntoOneTurn) {
    struct Case {
        double in, expected;
    };
    const Case cases[] = {
        {-kHalfPi, 1.5 * kPi}, {5.0 * kPi, kPi},       {3.5 * kPi, 1.5 * kPi},
        {kTwoPi + 0.5, 0.5},   {-0.25, kTwoPi - 0.25}, {1.0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.in);
        double a = c.in;
        Angle_Normalize(&a);
        EXPECT_NEAR(a, c.expected, kClose);
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, kTwoPi);
    }
}

TEST(AngleNormalize, ClosedIntervalEnds) {
    struct Case {
        double in, expected;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {kPi, kPi},
        {kTwoPi, kTwoPi},      // a full turn is not folded to 0
        {-2.0 * kTwoPi, 0.0},  // -4 pi: two exact turns
        {-kTwoPi, 0.0},
        // -1e-20 + 2 pi rounds to 2 pi, which is not above 2 pi: it stays.
        {-1e-20, kTwoPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.in);
        double a = c.in;
        Angle_Normalize(&a);
        EXPECT_EQ(a, c.expected);
    }
}

TEST(ArcPointAngles, PolarAnglesAboutCentre) {
    struct Case {
        double cx, cy, x1, y1, x2, y2, a1, a2;
    };
    const Case cases[] = {
        {0, 0, 1, -1, 1, 1, 1.75 * kPi, 0.25 * kPi},
        {0, 0, -1, -1, 1, 0, 1.25 * kPi, 0.0},
        {10, 20, 13, 24, 7, 20, std::atan(4.0 / 3.0), kPi},
        {-2, 3, -2, 5.5, -3, 2, kHalfPi, 1.25 * kPi},
        // 0.0001 off the centre's x is no longer "straight above": atan2.
        {0, 0, 0.0001, 1, 0, -1, kHalfPi - 0.0001, 1.5 * kPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "centre (" << c.cx << "," << c.cy << "), points (" << c.x1 << ","
                                        << c.y1 << ") (" << c.x2 << "," << c.y2 << ")");
        double a1 = -99.0, a2 = -99.0;
        Arc_Point_Angles(c.cx, c.cy, c.x1, c.y1, c.x2, c.y2, &a1, &a2);
        EXPECT_NEAR(a1, c.a1, 1e-11);
        EXPECT_NEAR(a2, c.a2, 1e-11);
        EXPECT_GE(a1, 0.0);
        EXPECT_LT(a1, kTwoPi);
        EXPECT_GE(a2, 0.0);
        EXPECT_LT(a2, kTwoPi);
    }
}

TEST(ArcPointAngles, NearlyVerticalTakesExactQuarterTurns) {
    struct Case {
        double cx, cy, x1, y1, x2, y2, a1, a2;
    };
    const Case cases[] = {
        // Within tolerance of the centre's x: exactly pi/2 or 3 pi/2, although
        // atan2 of (0.00005, -3) would be 3 pi/2 + 1.7e-5.
        {0, 0, 0.00005, -3, -1, 0, 1.5 * kPi, kPi},
        {0, 0, -0.00009, 2, 0.00009, -2, kHalfPi, 1.5 * kPi},
        {10, 20, 10.00009, 19, 9.99995, 25, 1.5 * kPi, kHalfPi},
        // The centre itself has no angle; it falls to "below".
        {4, 4, 4, 4, 4, 4.5, 1.5 * kPi, kHalfPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "centre (" << c.cx << "," << c.cy << "), points (" << c.x1 << ","
                                        << c.y1 << ") (" << c.x2 << "," << c.y2 << ")");
        double a1 = -99.0, a2 = -99.0;
        Arc_Point_Angles(c.cx, c.cy, c.x1, c.y1, c.x2, c.y2, &a1, &a2);
        EXPECT_EQ(a1, c.a1);
        EXPECT_EQ(a2, c.a2);
    }
}

TEST(ArcEndPoints, PointsAtBothAnglesOnAbsoluteRadius) {
    struct Case {
        double cx, cy, r, a1, a2, x1, y1, x2, y2;
    };
    const Case cases[] = {
        {0, 0, 2, 0, kHalfPi, 2, 0, 0, 2},
        {0, 0, -2, 0, kHalfPi, 2, 0, 0, 2},  // the sign is the sense only
        {1, 1, 2, kPi, 1.5 * kPi, -1, 1, 1, -1},
        {-3, 4, -0.5, 0.25 * kPi, -0.25 * kPi, -3 + 0.5 * kRootHalf, 4 + 0.5 * kRootHalf,
         -3 + 0.5 * kRootHalf, 4 - 0.5 * kRootHalf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "centre (" << c.cx << "," << c.cy << "), r " << c.r << ", angles "
                                        << c.a1 << " " << c.a2);
        double x1, y1, x2, y2;
        Arc_End_Points(c.cx, c.cy, c.r, c.a1, c.a2, &x1, &y1, &x2, &y2);
        EXPECT_NEAR(x1, c.x1, kClose);
        EXPECT_NEAR(y1, c.y1, kClose);
        EXPECT_NEAR(x2, c.x2, kClose);
        EXPECT_NEAR(y2, c.y2, kClose);
    }
}

TEST(ArcEndPoints, SenseNeverMovesAPoint) {
    double p[4], q[4];
    Arc_End_Points(1.25, -7.5, 3.3, 0.7, 2.9, &p[0], &p[1], &p[2], &p[3]);
    Arc_End_Points(1.25, -7.5, -3.3, 0.7, 2.9, &q[0], &q[1], &q[2], &q[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], q[k]) << "coordinate " << k;
}

TEST(ArcMidPoint, HalfWayAlongTheArc) {
    struct Case {
        const char *name;
        double cx, cy, r, a1, a2, mx, my;
    };
    const Case cases[] = {
        // 350 to 10 degrees: the bisector 180 lies off the arc and is flipped.
        {"ccw through 0", 0, 0, 1, Deg(350), Deg(10), 1, 0},
        {"cw through 180", 0, 0, -1, Deg(350), Deg(10), -1, 0},
        {"ccw quarter", 0, 0, 1, 0, kHalfPi, kRootHalf, kRootHalf},
        {"cw three quarters", 0, 0, -1, 0, kHalfPi, -kRootHalf, -kRootHalf},
        {"ccw three quarters, reversed angles", 0, 0, 1, kHalfPi, 0, -kRootHalf, -kRootHalf},
        {"cw quarter, reversed angles", 0, 0, -1, kHalfPi, 0, kRootHalf, kRootHalf},
        {"ccw from a negative angle", 0, 0, 1, -0.25 * kPi, 0.25 * kPi, 1, 0},
        {"ccw three quarters from 0", 0, 0, 1, 0, 1.5 * kPi, -kRootHalf, kRootHalf},
        {"ccw upper half, offset centre", 2, -1, 3, 0, kPi, 2, 2},
        {"cw lower half, offset centre", 2, -1, -3, 0, kPi, 2, -4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double mx = 99.0, my = 99.0;
        Arc_Mid_Point(c.cx, c.cy, c.r, c.a1, c.a2, &mx, &my);
        EXPECT_NEAR(mx, c.mx, kClose);
        EXPECT_NEAR(my, c.my, kClose);
    }
}

TEST(ArcSideTest, PointOnArcRatherThanRestOfCircle) {
    struct Case {
        const char *name;
        double px, py, cx, cy, a1, a2, r;
        short expected;
    };
    const double c45 = kRootHalf;
    const Case cases[] = {
        // The quarter arc 0..90 degrees about the origin, both senses.
        {"45 deg on ccw quarter", c45, c45, 0, 0, 0, kHalfPi, 1, 1},
        {"45 deg off cw three quarters", c45, c45, 0, 0, 0, kHalfPi, -1, 0},
        {"225 deg off ccw quarter", -c45, -c45, 0, 0, 0, kHalfPi, 1, 0},
        {"225 deg on cw three quarters", -c45, -c45, 0, 0, 0, kHalfPi, -1, 1},
        {"100 deg just past the end, ccw", std::cos(Deg(100)), std::sin(Deg(100)), 0, 0, 0, kHalfPi, 1, 0},
        {"100 deg just past the end, cw", std::cos(Deg(100)), std::sin(Deg(100)), 0, 0, 0, kHalfPi, -1, 1},
        // Second-quadrant arc of radius 2 about (10, -5).
        {"135 deg, offset ccw", 10 - 2 * c45, -5 + 2 * c45, 10, -5, kHalfPi, kPi, 2, 1},
        {"135 deg, offset cw", 10 - 2 * c45, -5 + 2 * c45, 10, -5, kHalfPi, kPi, -2, 0},
        {"0 deg, offset ccw", 12, -5, 10, -5, kHalfPi, kPi, 2, 0},
        {"0 deg, offset cw", 12, -5, 10, -5, kHalfPi, kPi, -2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Arc_Side_Test(c.px, c.py, c.cx, c.cy, c.a1, c.a2, c.r), c.expected);
    }
}

TEST(ArcSideTest, HoldsAtScalesWhoseSquaresOverflow) {
    // The lengths from the ends to the point: their squares pass the
    // largest double from about 1e154 on, and the test must still see the
    // turn there.
    for (const double scale : {1e160, 1e300}) {
        SCOPED_TRACE(scale);
        const double x = kRootHalf * scale, y = kRootHalf * scale;
        EXPECT_EQ(Arc_Side_Test(x, y, 0, 0, 0, kHalfPi, scale), 1);
        EXPECT_EQ(Arc_Side_Test(x, y, 0, 0, 0, kHalfPi, -scale), 0);
        EXPECT_EQ(Arc_Side_Test(-x, -y, 0, 0, 0, kHalfPi, scale), 0);
        EXPECT_EQ(Arc_Side_Test(-x, -y, 0, 0, 0, kHalfPi, -scale), 1);
    }
}

TEST(ArcSideTest, PointsOnAnEndCountWhateverTheSense) {
    struct Case {
        const char *name;
        double px, py;
        short ccw, cw;
    };
    // Quarter arc 0..90 degrees, unit radius: S = (1, 0), E = (0, 1).
    const Case cases[] = {
        {"0.00005 from S, inside", 1, 0.00005, 1, 1},
        {"0.00005 from S, outside", 1, -0.00005, 1, 1},
        {"0.00009 from E", 0.00009, 1, 1, 1},
        {"on S", 1, 0, 1, 1},
        // Exactly 0.0001 from S is not "on" it: the turn decides, and from
        // below S the turn is to the right.
        {"0.0001 below S", 1, -0.0001, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Arc_Side_Test(c.px, c.py, 0, 0, 0, kHalfPi, 1), c.ccw);
        EXPECT_EQ(Arc_Side_Test(c.px, c.py, 0, 0, 0, kHalfPi, -1), c.cw);
    }
}

// The unit-circle point at angle a about (cx, cy).
struct Dir {
    double x, y;
};
Dir At(double a, double cx = 0.0, double cy = 0.0) { return {cx + std::cos(a), cy + std::sin(a)}; }

TEST(AngleInSweep, DirectionWithinSweep) {
    struct Case {
        const char *name;
        Dir p;
        double cx, cy, a1, a2, r;
        short expected;
    };
    const Case cases[] = {
        // 270 -> 90 degrees counter-clockwise crosses 0; clockwise it passes 180.
        {"0 deg in ccw wrap", {1, 0}, 0, 0, 1.5 * kPi, kHalfPi, 1, 1},
        {"180 deg out of ccw wrap", {-1, 0}, 0, 0, 1.5 * kPi, kHalfPi, 1, 0},
        {"0 deg out of cw", {1, 0}, 0, 0, 1.5 * kPi, kHalfPi, -1, 0},
        {"180 deg in cw", {-1, 0}, 0, 0, 1.5 * kPi, kHalfPi, -1, 1},
        {"start of ccw wrap", {0, -1}, 0, 0, 1.5 * kPi, kHalfPi, 1, 1},
        {"end of ccw wrap", {0, 1}, 0, 0, 1.5 * kPi, kHalfPi, 1, 1},
        {"just below 0 in ccw wrap", At(-0.1), 0, 0, 1.5 * kPi, kHalfPi, 1, 1},
        // 45 -> 135 degrees, no wrap; clockwise it is the long way round.
        {"90 deg in upper quarter", {0, 1}, 0, 0, 0.25 * kPi, 0.75 * kPi, 1, 1},
        {"270 deg out of upper quarter", {0, -1}, 0, 0, 0.25 * kPi, 0.75 * kPi, 1, 0},
        {"90 deg out of cw long way", {0, 1}, 0, 0, 0.25 * kPi, 0.75 * kPi, -1, 0},
        {"270 deg in cw long way", {0, -1}, 0, 0, 0.25 * kPi, 0.75 * kPi, -1, 1},
        // Third quadrant: the atan2 angle is negative and moves up a turn.
        {"225 deg in third quadrant", {-1, -1}, 0, 0, kPi, 1.5 * kPi, 1, 1},
        {"45 deg out of third quadrant", {1, 1}, 0, 0, kPi, 1.5 * kPi, 1, 0},
        // Negative angles are taken a turn up.
        {"0 deg in -90..90", {1, 0}, 0, 0, -kHalfPi, kHalfPi, 1, 1},
        {"180 deg out of -90..90", {-1, 0}, 0, 0, -kHalfPi, kHalfPi, 1, 0},
        {"270 deg in -135..-45", {0, -1}, 0, 0, -0.75 * kPi, -0.25 * kPi, 1, 1},
        {"90 deg out of -135..-45", {0, 1}, 0, 0, -0.75 * kPi, -0.25 * kPi, 1, 0},
        // -45 -> -135 degrees counter-clockwise is the long way, through 0.
        {"0 deg in -45..-135", {1, 0}, 0, 0, -0.25 * kPi, -0.75 * kPi, 1, 1},
        {"270 deg out of -45..-135", {0, -1}, 0, 0, -0.25 * kPi, -0.75 * kPi, 1, 0},
        // Only the direction matters, not the distance.
        {"offset centre, above", {5, 7}, 5, 5, 0, kPi, 3, 1},
        {"offset centre, below", {5, 3}, 5, 5, 0, kPi, 3, 0},
        {"far point, shallow direction", {100, 1}, 0, 0, 0, kHalfPi, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Angle_In_Sweep(c.p.x, c.p.y, c.cx, c.cy, c.a1, c.a2, c.r), c.expected);
    }
}

TEST(AngleInSweep, SlackAtBothEnds) {
    struct Case {
        const char *name;
        double angle, a1, a2;
        short expected;
    };
    const double lo = 0.25 * kPi, hi = 0.75 * kPi;    // no wrap
    const double wlo = 1.75 * kPi, whi = 0.25 * kPi;  // crossing 0
    const Case cases[] = {
        {"5e-6 past the end", hi + 0.000005, lo, hi, 1},
        {"9e-6 past the end: within the slack", hi + 0.000009, lo, hi, 1},
        {"1.1e-5 past the end: beyond it", hi + 0.000011, lo, hi, 0},
        {"1e-4 past the end", hi + 0.0001, lo, hi, 0},
        {"5e-6 before the start", lo - 0.000005, lo, hi, 1},
        {"1e-4 before the start", lo - 0.0001, lo, hi, 0},
        {"wrap: 5e-6 past the end", whi + 0.000005, wlo, whi, 1},
        {"wrap: 1e-4 past the end", whi + 0.0001, wlo, whi, 0},
        {"wrap: 5e-6 before the start", wlo - 0.000005, wlo, whi, 1},
        {"wrap: 1e-4 before the start", wlo - 0.0001, wlo, whi, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Dir p = At(c.angle, 3.0, -2.0);
        EXPECT_EQ(Angle_In_Sweep(p.x, p.y, 3.0, -2.0, c.a1, c.a2, 1.0), c.expected);
    }
}

TEST(AngleInSweep, NoSlackBelowAStartAtZero) {
    // A direction just below the angle 0 is moved up a full turn before the
    // slack is applied, so an arc starting exactly at 0 gets none there.
    const Dir below = At(-0.000005);
    EXPECT_EQ(Angle_In_Sweep(below.x, below.y, 0, 0, 0.0, kHalfPi, 1), 0);
    // Starting a hair above 0 keeps the direction where it is.
    const Dir above = At(0.000001);
    EXPECT_EQ(Angle_In_Sweep(above.x, above.y, 0, 0, 0.000005, kHalfPi, 1), 1);
}

TEST(AngleInSweep, CentreCountsAsInside) {
    // 180 degrees would be outside the sweep 0..90; at the centre no
    // direction exists and the answer is 1.
    EXPECT_EQ(Angle_In_Sweep(0, 0, 0, 0, 0, kHalfPi, 1), 1);
    EXPECT_EQ(Angle_In_Sweep(2.00005, 3, 2, 3, 0, kHalfPi, -1), 1);
    EXPECT_EQ(Angle_In_Sweep(1.99991, 2.99991, 2, 3, 0, kHalfPi, 1), 1);
    // 0.0002 off on both axes is a direction again: 225 degrees, outside.
    EXPECT_EQ(Angle_In_Sweep(1.9998, 2.9998, 2, 3, 0, kHalfPi, 1), 0);
    // Near the centre on one axis only is not enough: 270 degrees, outside.
    EXPECT_EQ(Angle_In_Sweep(2.00005, 2.5, 2, 3, 0, kHalfPi, 1), 0);
}

}  // namespace

namespace {

// Angles no turn-by-turn loop could bring into one turn must still come
// back, and ordinary ones must keep their exact bits.
TEST(AngleNormalizeFarInput, FinishesAndStaysInOneTurn) {
    double huge = 1e300;
    Angle_Normalize(&huge);
    EXPECT_GE(huge, 0.0);
    EXPECT_LE(huge, kTwoPi);
    double big = -3e17;
    Angle_Normalize(&big);
    EXPECT_GE(big, 0.0);
    EXPECT_LE(big, kTwoPi);
    double inf = std::numeric_limits<double>::infinity();
    Angle_Normalize(&inf);
    EXPECT_TRUE(std::isnan(inf));
    double nan = std::numeric_limits<double>::quiet_NaN();
    Angle_Normalize(&nan);
    EXPECT_TRUE(std::isnan(nan));
    double ordinary = 5.0 * kPi;  // well inside the stepped range: loop as before
    Angle_Normalize(&ordinary);
    EXPECT_EQ(ordinary, 5.0 * kPi - kTwoPi - kTwoPi);
}

}  // namespace
