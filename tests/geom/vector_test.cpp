// Tolerances, scalar helpers and vector operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geom/vector.h"

namespace {

// The tolerances are checked where they act: EqualTolerance by Tol_Equal
// below, AngleTolerance by the sweep test's slack (arc_test); Vect3d's
// layout by the static_assert beside it. What the turn fractions must do:
// halving and doubling pi are exact, so quarter and full turns compare
// equal however they are reached.
TEST(GeomConstants, TurnFractionsHalveAndDoubleExactly) {
    EXPECT_EQ(kHalfPi * 2.0, kPi);
    EXPECT_EQ(kTwoPi, 2.0 * kPi);
    EXPECT_EQ(kTwoPi / 4.0, kHalfPi);
    EXPECT_EQ(std::sin(kHalfPi), 1.0);
}

TEST(TolEqual, StrictlyWithinAbsoluteTolerance) {
    struct Case {
        double a, b;
        short expected;
    };
    const Case cases[] = {
        {0.0, 0.0001, 0},  // difference equals the tolerance: not equal
        {0.0001, 0.0, 0},  // either order
        {0.0, 0.00009, 1},
        {-0.00005, 0.00004, 1},  // across zero, 0.00009 apart
        {5.0, 5.0, 1},
        {-3.0, -3.00011, 0},
        // The double nearest 1.0001 lies 0.99999999999998899e-4 above 1, just
        // inside the tolerance once the difference is rounded.
        {1.0, 1.0001, 1},
        {1e6, 1e6 + 0.0002, 0},  // absolute, not relative to the magnitude
        {1e6, 1e6 + 0.0000625, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(Tol_Equal(c.a, c.b), c.expected);
    }
}

TEST(TolEqual, FloatVariantComparesInDouble) {
    // 0.0001f is 0.99999997e-4: below the double tolerance, so it counts as
    // equal to zero, unlike the double 0.0001. A comparison held in float
    // precision (against 0.0001f) would say 0.
    EXPECT_EQ(Tol_Equal_F(0.0f, 0.0001f), 1);
    EXPECT_EQ(Tol_Equal_F(0.0001f, 0.0f), 1);
    EXPECT_EQ(Tol_Equal_F(0.0f, 0.0002f), 0);
    // 0.0001f - (-3e-12f) is 1.0000000005e-4 in double, outside; rounded to
    // float it would fall back to 0.99999997e-4, inside.
    EXPECT_EQ(Tol_Equal_F(0.0001f, -3e-12f), 0);
    EXPECT_EQ(Tol_Equal_F(1.0f, 1.0f), 1);
    EXPECT_EQ(Tol_Equal_F(-2.5f, -2.5f + 0.001f), 0);
}

TEST(Dist3d, EuclideanDistance) {
    struct Case {
        double x1, y1, z1, x2, y2, z2, expected;
    };
    const Case cases[] = {
        {4.0, -2.0, 7.5, 4.0, -2.0, 7.5, 0.0},  // a point with itself
        {0, 0, 0, 1, 2, 2, 3.0},
        {1, 2, 2, 0, 0, 0, 3.0},         // order of the points is irrelevant
        {1, 1, 1, -2, 5, 1, 5.0},        // 3-4-5 in the XY plane
        {-1, -1, -1, -1, -1, 11, 12.0},  // along Z only
        {2, 3, 4, 4, 6, 10, 7.0},        // 2-3-6
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << "," << c.z1 << ") to (" << c.x2
                                        << "," << c.y2 << "," << c.z2 << ")");
        EXPECT_EQ(Dist3d(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2), c.expected);
    }
}

TEST(Dist3d, SumsSquaresInXYZOrder) {
    // dx = 1, dy = dz = 3 * 2^-28, so dy^2 = dz^2 = 0.5625 ulp(1).
    // x, y, z order: 1 + 0.5625 ulp rounds up to 1 + 1 ulp, adding 0.5625 ulp
    // more rounds to 1 + 2 ulp, whose root is 1 + 1 ulp. Summing y and z first
    // gives 1 + 1 ulp, whose root rounds to 1.
    const double d = std::ldexp(3.0, -28);
    EXPECT_EQ(Dist3d(0, 0, 0, 1, d, d), 1.0 + std::ldexp(1.0, -52));
}

TEST(DegToRad, ConvertsDegrees) {
    EXPECT_EQ(Deg_To_Rad(0.0), 0.0);
    EXPECT_EQ(Deg_To_Rad(180.0), kPi);
    EXPECT_EQ(Deg_To_Rad(-90.0), -kHalfPi);
    EXPECT_EQ(Deg_To_Rad(360.0), kTwoPi);
    EXPECT_NEAR(Deg_To_Rad(45.0), 0.78539816339744831, 1e-15);
}

TEST(DegToRad, MultipliesBeforeDividing) {
    // 19 * pi rounds to 59.69026041820607 and /180 gives ...ab3p-2; taking
    // pi / 180 first, or 19 / 180 first, lands one ulp higher, on ...ab4p-2.
    EXPECT_EQ(Deg_To_Rad(19.0), 0x1.53923e0c21ab3p-2);
}

TEST(SignD, ThreeWaySign) {
    struct Case {
        double x, expected;
    };
    const Case cases[] = {
        {2.5, 1.0},   {1e-300, 1.0},   {std::numeric_limits<double>::infinity(), 1.0},
        {-7.0, -1.0}, {-1e-300, -1.0}, {0.0, 0.0},
        {-0.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        EXPECT_EQ(Sign_D(c.x), c.expected);
    }
    // Negative zero gives a plain zero, not the argument back.
    EXPECT_FALSE(std::signbit(Sign_D(-0.0)));
}

TEST(MinMaxUpdate, WidensEachBoundIndependently) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        double v, min, max, expected_min, expected_max;
    };
    const Case cases[] = {
        {5.0, 1.0, 9.0, 1.0, 9.0},    // inside: nothing moves
        {-2.0, 1.0, 9.0, -2.0, 9.0},  // below
        {12.0, 1.0, 9.0, 1.0, 12.0},  // above
        {1.0, 1.0, 9.0, 1.0, 9.0},    // equal to min
        {9.0, 1.0, 9.0, 1.0, 9.0},    // equal to max
        {3.0, big, -big, 3.0, 3.0},   // empty range: one value sets both
        {4.0, 6.0, 2.0, 4.0, 4.0},    // inverted range: both tests hold
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "v = " << c.v << " into [" << c.min << ", " << c.max << "]");
        double lo = c.min, hi = c.max;
        Min_Max_Update(c.v, &lo, &hi);
        EXPECT_EQ(lo, c.expected_min);
        EXPECT_EQ(hi, c.expected_max);
    }
}

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The shortcut must give what this target's maths library gives, bit for
// bit: the inputs go through a volatile so that atan2 is called, not folded.
TEST(DirectionAngle, EqualsTheLibrarysAtan2BitForBit) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double values[] = {0.0, -0.0, 1.0, -1.0, 2.5e-16, -3e300, tiny, -tiny, inf, -inf, nan};
    for (double y : values) {
        for (double x : values) {
            volatile double vy = y, vx = x;
            const double expected = std::atan2(vy, vx);
            const double got = Direction_Angle(y, x);
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got)) << "atan2(" << y << ", " << x << ")";
            } else {
                EXPECT_EQ(Bits(got), Bits(expected)) << "atan2(" << y << ", " << x << ") = " << expected;
            }
        }
    }
}

TEST(DirectionAngle, AnswersTheAxesWithoutTheLibrary) {
    // The values the shortcut stands for: the nearest doubles to pi/2, and
    // the sign of the zero kept along the positive x axis.
    EXPECT_EQ(Bits(Direction_Angle(3.0, 0.0)), Bits(kHalfPi));
    EXPECT_EQ(Bits(Direction_Angle(-3.0, -0.0)), Bits(-kHalfPi));
    EXPECT_EQ(Bits(Direction_Angle(-0.0, 7.0)), Bits(-0.0));
    EXPECT_EQ(Bits(Direction_Angle(0.0, 7.0)), Bits(0.0));
    EXPECT_EQ(Direction_Angle(0.0, -7.0), kPi);  // not an axis it answers: the call
}

TEST(MinMaxUpdate, EqualValueLeavesBoundUntouched) {
    // -0.0 equals 0.0, so a strict comparison keeps the stored +0.0 and the
    // stored -0.0; a non-strict one would swap the zeros.
    double lo = 0.0, hi = -0.0;
    Min_Max_Update(-0.0, &lo, &hi);
    EXPECT_FALSE(std::signbit(lo));
    Min_Max_Update(0.0, &lo, &hi);
    EXPECT_TRUE(std::signbit(hi));
}

TEST(InIntervalTol, InclusiveBoundsEitherOrder) {
    struct Case {
        double v, a, b, tol;
        int expected;
    };
    const Case cases[] = {
        {5.0, 10.0, 5.0, 0.0, 1},                                 // on the lower bound, bounds reversed
        {4.999, 10.0, 5.0, 0.0, 0},   {10.0, 10.0, 5.0, 0.0, 1},  // on the upper bound
        {10.0, 5.0, 10.0, 0.0, 1},    {7.0, 5.0, 10.0, 0.0, 1},
        {7.0, 10.0, 5.0, 0.0, 1},     {10.5, 5.0, 10.0, 0.5, 1},  // exactly at max + tol
        {10.5, 10.0, 5.0, 0.5, 1},    {4.5, 5.0, 10.0, 0.5, 1},   // exactly at min - tol
        {4.5, 10.0, 5.0, 0.5, 1},     {4.4, 5.0, 10.0, 0.5, 0},
        {10.75, 10.0, 5.0, 0.5, 0},   {-3.0, -3.0, -3.0, 0.0, 1},  // a degenerate interval
        {-2.75, -3.0, -3.0, 0.25, 1}, {-2.5, -3.0, -3.0, 0.25, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " in [" << c.a << ", " << c.b << "] +- " << c.tol);
        EXPECT_EQ(In_Interval_Tol(c.v, c.a, c.b, c.tol), c.expected);
    }
}

TEST(Vect3dOps, CopyAndAdd) {
    const Vect3d src = {1.5, -2.0, 3.25};
    Vect3d dst = {9.0, 9.0, 9.0};
    Vect3d_Copy(&dst, &src);
    EXPECT_EQ(dst.x, 1.5);
    EXPECT_EQ(dst.y, -2.0);
    EXPECT_EQ(dst.z, 3.25);

    Vect3d a = {1.0, 2.0, 3.0};
    const Vect3d b = {0.5, -2.0, 10.0};
    Vect3d_Add(&a, &b);
    EXPECT_EQ(a.x, 1.5);
    EXPECT_EQ(a.y, 0.0);
    EXPECT_EQ(a.z, 13.0);
    EXPECT_EQ(b.x, 0.5);  // the addend is left alone
    EXPECT_EQ(b.y, -2.0);
    EXPECT_EQ(b.z, 10.0);
}

TEST(Vect3dOps, CrossProduct) {
    struct Case {
        Vect3d a, b, expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},    // anticommutative
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}}, {{2, -4, 6}, {-1, 2, -3}, {0, 0, 0}},  // parallel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << "," << c.a.z << ") x (" << c.b.x
                                        << "," << c.b.y << "," << c.b.z << ")");
        Vect3d out = {99, 99, 99};
        Vect3d_Cross(&out, &c.a, &c.b);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
}

TEST(Vect3dOps, DotProductOfTriplesAndMatrixRows) {
    const Vect3d a = {1, 2, 3}, b = {4, -5, 6};
    EXPECT_EQ(Vect3d_Dot(&a, &b), 12.0);
    EXPECT_EQ(Vect3d_Dot(&b, &a), 12.0);

    // The first three doubles of a matrix row; the fourth is not read.
    const double row[4] = {2.0, 0.5, -1.0, 1000.0};
    const double v[3] = {3.0, 4.0, 5.0};
    EXPECT_EQ(Vect3d_Dot(row, v), 3.0);

    const Vect3d ex = {1, 0, 0}, ey = {0, 1, 0};
    EXPECT_EQ(Vect3d_Dot(&ex, &ey), 0.0);
}

}  // namespace
