// 4x4 transforms and 3x3 plane orientations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geom/matrix.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

void ExpectMat4Eq(const double *actual, const double *expected) {
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(actual[k], expected[k]) << "element (" << k / 4 << ", " << k % 4 << ")";
    }
}

void ExpectVectEq(const Vect3d &actual, double x, double y, double z) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
    EXPECT_EQ(actual.z, z);
}

void Fill(double *m, int n, double value) {
    for (int k = 0; k < n; ++k) m[k] = value;
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Rotation by +90 degrees about Z: (x, y) -> (-y, x).
const double kRotZ90[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A general 4x4 with determinant 1 whose inverse is all integers, so every
// step of the cofactor inverse is exact.
const double kUnimodular[16] = {1, 1, 0, 2, 2, 3, 3, 4, 0, 1, 4, 1, 1, 1, 2, 5};
const double kUnimodularInverse[16] = {34, -14, 13, -5, -23, 10, -9, 3, 7, -3, 3, -1, -5, 2, -2, 1};

TEST(Mat4Ident, OverwritesEveryElement) {
    Mat4 m;
    Fill(m, 16, 7.0);
    EXPECT_EQ(Mat4_Set_Ident(m), m);
    ExpectMat4Eq(m, kIdentity);
}

TEST(Mat3Ident, OverwritesEveryElement) {
    Mat3 m3;
    Fill(m3, 9, -3.0);
    EXPECT_EQ(Mat3_Set_Ident(m3), m3);
    const double expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m3[k], expected[k]) << "element " << k;
}

TEST(Mat4Copy, CopiesAllSixteen) {
    Mat4 dst;
    Fill(dst, 16, 0.0);
    Mat4_Copy(dst, kUnimodular);
    ExpectMat4Eq(dst, kUnimodular);
}

TEST(Mat4Apply, IdentityAndTranslation) {
    Mat4 m;
    Mat4_Set_Ident(m);
    const Vect3d p = {1.5, -2.0, 7.0};
    Vect3d out;
    Mat4_Apply_Point(&out, m, &p);
    ExpectVectEq(out, 1.5, -2.0, 7.0);

    m[3] = 1.0;
    m[7] = 2.0;
    m[11] = 3.0;
    Mat4_Apply_Point(&out, m, &p);
    ExpectVectEq(out, 2.5, 0.0, 10.0);
    Mat4_Apply_Vector(&out, m, &p);
    ExpectVectEq(out, 1.5, -2.0, 7.0);  // a direction is not moved
}

TEST(Mat4Apply, GeneralMatrixIgnoresRowThree) {
    // Row 3 is NaN: any use of it would poison the result.
    const double m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, kNaN, kNaN, kNaN, kNaN};
    const Vect3d p = {1.0, -1.0, 2.0};
    Vect3d out;
    Mat4_Apply_Point(&out, m, &p);
    ExpectVectEq(out, 9.0, 21.0, 33.0);  // e.g. x = 1 - 2 + 6 + 4
    Mat4_Apply_Vector(&out, m, &p);
    ExpectVectEq(out, 5.0, 13.0, 21.0);
}

TEST(Mat4Apply, InPlace) {
    const double m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
    Vect3d p = {1.0, -1.0, 2.0};
    Mat4_Apply_Point(&p, m, &p);
    ExpectVectEq(p, 9.0, 21.0, 33.0);

    Vect3d v = {1.0, -1.0, 2.0};
    Mat4_Apply_Vector(&v, m, &v);
    ExpectVectEq(v, 5.0, 13.0, 21.0);
}

TEST(Mat3Apply, RowsTimesVectorAndInPlace) {
    const double m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Vect3d v = {2.0, 1.0, 0.0};
    Vect3d out;
    Mat3_Apply(&out, m3, &v);
    ExpectVectEq(out, 4.0, 13.0, 22.0);

    Vect3d w = {1.0, 0.0, -1.0};
    Mat3_Apply(&w, m3, &w);
    ExpectVectEq(w, -2.0, -2.0, -2.0);
}

TEST(Mat3Apply, ColumnsAreThePlaneAxes) {
    // A plane whose X axis is world Y, Y axis is world -X, normal world Z.
    const double m3[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const Vect3d local_x = {1, 0, 0}, local_y = {0, 1, 0}, local_n = {0, 0, 1};
    Vect3d out;
    Mat3_Apply(&out, m3, &local_x);
    ExpectVectEq(out, 0.0, 1.0, 0.0);
    Mat3_Apply(&out, m3, &local_y);
    ExpectVectEq(out, -1.0, 0.0, 0.0);
    Mat3_Apply(&out, m3, &local_n);
    ExpectVectEq(out, 0.0, 0.0, 1.0);
}

TEST(Mat4Mult, AppliesSecondFactorFirst) {
    Mat4 t;
    Mat4_Set_Ident(t);
    t[3] = 1.0;
    t[7] = 2.0;
    t[11] = 3.0;
    const Vect3d ex = {1, 0, 0};
    Mat4 prod;
    Vect3d out;

    Mat4_Mult(prod, t, kRotZ90);  // rotate, then translate
    Mat4_Apply_Point(&out, prod, &ex);
    ExpectVectEq(out, 1.0, 3.0, 3.0);

    Mat4_Mult(prod, kRotZ90, t);  // translate to (2, 2, 3), then rotate
    Mat4_Apply_Point(&out, prod, &ex);
    ExpectVectEq(out, -2.0, 2.0, 3.0);
}

TEST(Mat4Mult, FullFourByFourProduct) {
    const double a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The identity with 1 at (3, 0): as right factor it adds column 3 into
    // column 0, as left factor it adds row 0 into row 3.
    const double b[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    Mat4 dst;

    Mat4_Mult(dst, a, b);
    const double ab[16] = {5, 2, 3, 4, 13, 6, 7, 8, 21, 10, 11, 12, 29, 14, 15, 16};
    ExpectMat4Eq(dst, ab);

    Mat4_Mult(dst, b, a);
    const double ba[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20};
    ExpectMat4Eq(dst, ba);

    Mat4_Mult(dst, kUnimodular, kUnimodularInverse);
    ExpectMat4Eq(dst, kIdentity);
}

TEST(Mat4Mult, DestinationMayAliasEitherFactor) {
    const double a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const double b[16] = {2, 0, 1, 0, 0, 1, 0, 3, -1, 0, 1, 0, 0, 2, 0, 1};
    // a * b, worked out row by row.
    const double ab[16] = {-1, 10, 4, 10, 3, 22, 12, 26, 7, 34, 20, 42, 11, 46, 28, 58};
    const double aa[16] = {90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600};

    Mat4 separate;
    Mat4_Mult(separate, a, b);
    ExpectMat4Eq(separate, ab);

    Mat4 first;
    Mat4_Copy(first, a);
    Mat4_Mult(first, first, b);
    ExpectMat4Eq(first, ab);

    Mat4 second;
    Mat4_Copy(second, b);
    Mat4_Mult(second, a, second);
    ExpectMat4Eq(second, ab);

    Mat4 both;
    Mat4_Copy(both, a);
    Mat4_Mult(both, both, both);
    ExpectMat4Eq(both, aa);
}

TEST(Det3x3, Determinants) {
    struct Case {
        double m[9];
        double expected;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0},
        {{2, 0, 0, 0, 3, 0, 0, 0, 4}, 24.0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 10}, -3.0},
        {{4, 5, 6, 1, 2, 3, 7, 8, 10}, 3.0},  // two rows swapped: sign flips
        {{1, 2, 3, 2, 4, 6, 5, -1, 7}, 0.0},  // dependent rows
        {{0, 1, 0, 1, 0, 0, 0, 0, 1}, -1.0},  // a reflection
        {{3, 1, 4, 1, 5, 9, 2, 6, 5}, -90.0},
    };
    for (const Case &c : cases) {
        const double *m = c.m;
        SCOPED_TRACE(testing::Message()
                     << "rows (" << m[0] << "," << m[1] << "," << m[2] << ") (" << m[3] << "," << m[4] << ","
                     << m[5] << ") (" << m[6] << "," << m[7] << "," << m[8] << ")");
        EXPECT_EQ(Det3x3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]), c.expected);
    }
}

TEST(Mat4Inverse, ExactInverses) {
    struct Case {
        const char *name;
        double m[16];
        double expected[16];
    };
    const Case cases[] = {
        {"identity",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // Rigid frame R = Rz(90), T = (1, 2, 3): inverse has R^T and -R^T T = (-2, 1, -3).
        {"rigid frame",
         {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1},
         {0, 1, 0, -2, -1, 0, 0, 1, 0, 0, 1, -3, 0, 0, 0, 1}},
        {"axis scales",
         {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1},
         {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, 1}},
        {"scale and translation",
         {2, 0, 0, 2, 0, 2, 0, 4, 0, 0, 2, 6, 0, 0, 0, 1},
         {0.5, 0, 0, -1, 0, 0.5, 0, -2, 0, 0, 0.5, -3, 0, 0, 0, 1}},
        // Determinant -1: the mirror in the plane x = 2 is its own inverse.
        {"mirror",
         {-1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {-1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // Row 3 takes part: the inverse is a full 4x4 one.
        {"projective row",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1}},
        {"unimodular",
         {1, 1, 0, 2, 2, 3, 3, 4, 0, 1, 4, 1, 1, 1, 2, 5},
         {34, -14, 13, -5, -23, 10, -9, 3, 7, -3, 3, -1, -5, 2, -2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mat4 dst;
        Fill(dst, 16, kNaN);
        EXPECT_EQ(Mat4_Inverse(dst, c.m), 1);
        ExpectMat4Eq(dst, c.expected);
    }
}

TEST(Mat4Inverse, InPlace) {
    Mat4 m;
    Mat4_Copy(m, kUnimodular);
    EXPECT_EQ(Mat4_Inverse(m, m), 1);
    ExpectMat4Eq(m, kUnimodularInverse);
}

TEST(Mat4Inverse, TinyButNonZeroDeterminantIsInverted) {
    // Singularity is an exact zero determinant, not a small one.
    const double m[16] = {1e-200, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mat4 dst;
    EXPECT_EQ(Mat4_Inverse(dst, m), 1);
    EXPECT_DOUBLE_EQ(dst[0], 1e200);
    EXPECT_EQ(dst[5], 1.0);
    EXPECT_EQ(dst[15], 1.0);
}

TEST(Mat4Inverse, SingularLeavesDestinationUntouched) {
    struct Case {
        const char *name;
        double m[16];
    };
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zero column", {1, 0, 3, 4, 5, 0, 7, 8, 9, 0, 11, 12, 0, 0, 0, 1}},
        {"proportional rows", {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // I + a cyclic shift: no zero row or column, but an eigenvalue of 0.
        {"dependent rows", {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mat4 dst;
        Fill(dst, 16, 42.0);
        EXPECT_EQ(Mat4_Inverse(dst, c.m), 0);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(dst[k], 42.0) << "element " << k;

        Mat4 self;
        Mat4_Copy(self, c.m);
        EXPECT_EQ(Mat4_Inverse(self, self), 0);
        ExpectMat4Eq(self, c.m);
    }
}

// ---- The bits of the inverse ------------------------------------------------
//
// The extents of an arc in a plane of its own are taken through the linear
// block of the inverse of its placement, and they reach the file as floats:
// each element of the inverse must come out of the same operations in the
// same order on every build, and Mat4_Inverse_Linear must match
// Mat4_Inverse to the bit.

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct NamedMatrix {
    std::string name;
    double m[16];
};

// Rotations, placements, scalings, singular and nearly singular matrices,
// special values anywhere, and pseudo-random general matrices.
std::vector<NamedMatrix> Inverse_Cases() {
    std::vector<NamedMatrix> cases;
    auto add = [&cases](const std::string &name, const double *m) {
        NamedMatrix c;
        c.name = name;
        std::memcpy(c.m, m, sizeof c.m);
        cases.push_back(c);
    };
    add("identity", kIdentity);
    add("rotation z 90", kRotZ90);
    add("unimodular", kUnimodular);
    const double angles[] = {0.1, 0.5235987755982988, 1.0, 2.5, -3.0, 1e-9};
    for (int axis = 0; axis < 3; ++axis) {
        for (double a : angles) {
            Mat4 m;
            Mat4_Set_Axis_Rotation(m, axis, a);
            m[3] = 1234.5;
            m[7] = -0.001;
            m[11] = 7e6;
            add("rotation " + std::to_string(axis) + " " + std::to_string(a), m);
            Mat4_Rotate_Axis(m, (axis + 1) % 3, a * 1.7);
            add("two rotations " + std::to_string(axis) + " " + std::to_string(a), m);
        }
    }
    {
        // A tilted arc plane placed far from the origin, as the extents build it.
        const double c = std::cos(0.7), s = std::sin(0.7);
        const double m3[9] = {1, 0, 0, 0, c, -s, 0, s, c};
        const Vect3d t = {1e5, -3.25, 2.0};
        Mat4 m;
        Mat4_From_Mat3(m, m3, &t);
        add("plane placement", m);
    }
    const double scaled[16] = {1e-150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    add("scaled", scaled);
    const double sheared[16] = {2, 0.5, 0, 1, 0, 3, 0.25, 2, 0.125, 0, 5, 3, 0, 0, 0, 1};
    add("sheared", sheared);
    const double zero_column[16] = {1, 0, 3, 4, 5, 0, 7, 8, 9, 0, 11, 12, 0, 0, 0, 1};
    add("singular: zero column", zero_column);
    const double dependent[16] = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1};
    add("singular: dependent rows", dependent);
    const double zero[16] = {};
    add("all zero", zero);
    const double near[16] = {1, 2, 3, 0, 1, 2, 3 + 1e-13, 0, 0.5, 7, 1, 0, 0, 0, 0, 1};
    add("nearly singular", near);
    const double tiny[16] = {4.9e-324, 0, 0, 0, 0, 1e-300, 0, 0, 0, 0, 1e-10, 0, 0, 0, 0, 1};
    add("subnormal", tiny);
    const double negative_zeros[16] = {1, -0.0, 0, -0.0, -0.0, 1, -0.0, 0,
                                       0, -0.0, 1, -0.0, -0.0, 0, -0.0, 1};
    add("negative zeros", negative_zeros);
    const double special[] = {kNaN, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1e308};
    for (double v : special) {
        for (int k : {0, 4, 6, 3, 11, 13, 15}) {
            Mat4 m;
            Mat4_Copy(m, kUnimodular);
            m[k] = v;
            add("special " + std::to_string(v) + " at " + std::to_string(k), m);
        }
    }
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int n = 0; n < 200; ++n) {
        Mat4 m;
        for (double &v : m) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            v = static_cast<double>(state >> 11) / 9007199254740992.0 * 20.0 - 10.0;
        }
        if (n % 2 == 0) m[12] = m[13] = m[14] = 0.0, m[15] = 1.0;  // an affine one
        add("random " + std::to_string(n), m);
    }
    return cases;
}

// What an inverse is: the matrix times it is the identity, to rounding
// (each element within a few ulps of the terms it sums); a singular matrix
// has none and its destination is left as it was.
TEST(Mat4Inverse, TimesTheMatrixGivesTheIdentity) {
    for (const NamedMatrix &c : Inverse_Cases()) {
        SCOPED_TRACE(c.name);
        const std::string &n = c.name;
        // The edge cases (near-singular, subnormal, non-finite) have no
        // inverse worth multiplying out; the linear block's test takes them.
        if (n == "nearly singular" || n == "subnormal" || n.rfind("special", 0) == 0) continue;
        Mat4 inverse;
        Fill(inverse, 16, 42.0);
        const bool singular = n.rfind("singular", 0) == 0 || n == "all zero";
        ASSERT_EQ(Mat4_Inverse(inverse, c.m), singular ? 0 : 1);
        if (singular) {
            for (int k = 0; k < 16; ++k) EXPECT_EQ(inverse[k], 42.0) << "element " << k;
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                double sum = 0.0, magnitude = 0.0;
                for (int k = 0; k < 4; ++k) {
                    sum += c.m[4 * i + k] * inverse[4 * k + j];
                    magnitude += std::fabs(c.m[4 * i + k] * inverse[4 * k + j]);
                }
                EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12 * (1.0 + magnitude)) << i << "," << j;
            }
        }
    }
}

// Inverses worked out by hand, exact in binary: a scaling with a
// translation, and the quarter turn whose inverse is its transpose.
TEST(Mat4Inverse, ExactInversesComeOutExactly) {
    const double scaled[16] = {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1};
    const double scaled_inverse[16] = {0.5, 0, 0, -0.5, 0, 0.25, 0, -0.5, 0, 0, 0.125, -0.375, 0, 0, 0, 1};
    const double quarter[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double quarter_inverse[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const struct {
        const double *m, *expected;
    } cases[] = {{scaled, scaled_inverse}, {quarter, quarter_inverse}};
    for (const auto &c : cases) {
        Mat4 inverse;
        ASSERT_EQ(Mat4_Inverse(inverse, c.m), 1);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(inverse[k], c.expected[k]) << "element " << k;
    }
}

TEST(Mat4InverseLinear, IsTheFullInversesUpperLeftBlockToTheBit) {
    int singular = 0, with_nan = 0;
    for (const NamedMatrix &c : Inverse_Cases()) {
        SCOPED_TRACE(c.name);
        Mat4 full;
        Mat3 linear;
        Fill(full, 16, 42.0);
        Fill(linear, 9, 42.0);
        const int rc = Mat4_Inverse(full, c.m);
        ASSERT_EQ(Mat4_Inverse_Linear(linear, c.m), rc);
        if (rc == 0) ++singular;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Untouched (42) in both when singular.
                EXPECT_EQ(Bits(linear[3 * i + j]), Bits(full[4 * i + j]))
                    << "element (" << i << ", " << j << ")";
                if (std::isnan(full[4 * i + j])) ++with_nan;
            }
        }
    }
    // The table does reach both the singular and the NaN paths.
    EXPECT_GE(singular, 3);
    EXPECT_GT(with_nan, 0);
}

TEST(Mat4AxisRotation, QuarterAndHalfTurnsAreExact) {
    struct Case {
        int axis;
        double angle;
        Vect3d in, expected;
    };
    const Case cases[] = {
        {2, kHalfPi, {1, 0, 0}, {0, 1, 0}},  // right-handed: X towards Y
        {2, kHalfPi, {0, 1, 0}, {-1, 0, 0}}, {2, -kHalfPi, {1, 0, 0}, {0, -1, 0}},
        {2, kPi, {1, 2, 3}, {-1, -2, 3}},    {0, kHalfPi, {0, 1, 0}, {0, 0, 1}},  // Y towards Z
        {0, kHalfPi, {0, 0, 1}, {0, -1, 0}}, {0, kPi, {1, 2, 3}, {1, -2, -3}},
        {1, kHalfPi, {0, 0, 1}, {1, 0, 0}},  // Z towards X
        {1, kHalfPi, {1, 0, 0}, {0, 0, -1}}, {1, kPi, {1, 2, 3}, {-1, 2, -3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << ", angle " << c.angle << ", (" << c.in.x
                                        << "," << c.in.y << "," << c.in.z << ")");
        Mat4 m;
        Fill(m, 16, kNaN);
        Mat4_Set_Axis_Rotation(m, c.axis, c.angle);
        Vect3d out;
        Mat4_Apply_Point(&out, m, &c.in);
        ExpectVectEq(out, c.expected.x, c.expected.y, c.expected.z);
        EXPECT_EQ(m[3], 0.0);
        EXPECT_EQ(m[7], 0.0);
        EXPECT_EQ(m[11], 0.0);
        EXPECT_EQ(m[12], 0.0);
        EXPECT_EQ(m[13], 0.0);
        EXPECT_EQ(m[14], 0.0);
        EXPECT_EQ(m[15], 1.0);
    }
}

TEST(Mat4AxisRotation, ElementLayoutAboutZ) {
    Mat4 m;
    Mat4_Set_Axis_Rotation(m, 2, kHalfPi);
    // cos(pi/2) is 6e-17 in doubles; it is cleared to an exact zero.
    ExpectMat4Eq(m, kRotZ90);

    const double s = 0.5, k = std::sqrt(3.0) / 2.0;  // 30 degrees
    Mat4_Set_Axis_Rotation(m, 2, kPi / 6.0);
    EXPECT_NEAR(m[0], k, 1e-15);
    EXPECT_NEAR(m[1], -s, 1e-15);
    EXPECT_NEAR(m[4], s, 1e-15);
    EXPECT_NEAR(m[5], k, 1e-15);
    EXPECT_EQ(m[10], 1.0);
    EXPECT_EQ(m[2], 0.0);
    EXPECT_EQ(m[6], 0.0);
    EXPECT_EQ(m[8], 0.0);
    EXPECT_EQ(m[9], 0.0);
}

TEST(Mat4AxisRotation, OnlyResiduesBelowOneFemtoAreCleared) {
    Mat4 m;
    Mat4_Set_Axis_Rotation(m, 0, 1e-16);  // sine 1e-16: cleared
    EXPECT_EQ(m[9], 0.0);
    EXPECT_EQ(m[6], 0.0);
    EXPECT_EQ(m[5], 1.0);

    Mat4_Set_Axis_Rotation(m, 0, 1e-14);  // sine 1e-14: kept
    EXPECT_EQ(m[9], 1e-14);
    EXPECT_EQ(m[6], -1e-14);
}

TEST(Mat4AxisRotation, UnknownAxisGivesIdentity) {
    for (int axis : {3, -1, 100}) {
        SCOPED_TRACE(testing::Message() << "axis " << axis);
        Mat4 m;
        Fill(m, 16, 5.0);
        Mat4_Set_Axis_Rotation(m, axis, 1.0);
        ExpectMat4Eq(m, kIdentity);
    }
}

TEST(Mat4RotateAxis, RotationActsAfterExistingTransform) {
    Mat4 m;
    Mat4_Set_Ident(m);
    m[3] = 1.0;  // translation (1, 0, 0)
    Mat4_Rotate_Axis(m, 2, kHalfPi);
    // The translation itself is turned: now (0, 1, 0), under Rz(90).
    const double expected[16] = {0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMat4Eq(m, expected);

    // X then Z quarter turns: (0, 1, 0) -> (0, 0, 1) -> (0, 0, 1); and
    // (1, 0, 0) -> (1, 0, 0) -> (0, 1, 0).
    Mat4_Set_Axis_Rotation(m, 0, kHalfPi);
    Mat4_Rotate_Axis(m, 2, kHalfPi);
    const Vect3d ey = {0, 1, 0}, ex = {1, 0, 0};
    Vect3d out;
    Mat4_Apply_Point(&out, m, &ey);
    ExpectVectEq(out, 0.0, 0.0, 1.0);
    Mat4_Apply_Point(&out, m, &ex);
    ExpectVectEq(out, 0.0, 1.0, 0.0);
}

TEST(Mat4FromMat3, PlacesOrientationAndTranslation) {
    const double m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Vect3d t = {10, 11, 12};
    Mat4 m;
    Fill(m, 16, kNaN);
    Mat4_From_Mat3(m, m3, &t);
    const double expected[16] = {1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12, 0, 0, 0, 1};
    ExpectMat4Eq(m, expected);
}

}  // namespace
