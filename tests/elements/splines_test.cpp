// Tests of curve splines and their poles: the basis and the curve, the box
// found from the curve, creation and its refusals, file records and readers.
#include "elements/element_types.h"
#include "elements/splines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "database.h"
#include "db/registry.h"
#include "fault_heap.h"
#include "section_io.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

using Poles = std::vector<Vect3d>;

// Poles on the x axis with the given x coordinates.
Poles X_Poles(std::initializer_list<double> xs) {
    Poles out;
    for (double x : xs) out.push_back(Vect3d{x, 0, 0});
    return out;
}

// The curve written out from its definition, independently of the library:
// segment s of the poles at t, coordinate j.
double Curve(const Poles &p, size_t s, double t, int j) {
    auto c = [&](size_t k) { return j == 0 ? p[k].x : j == 1 ? p[k].y : p[k].z; };
    const double u = 1 - t;
    return (u * u * u * c(s) + (3 * t * t * t - 6 * t * t + 4) * c(s + 1) +
            (-3 * t * t * t + 3 * t * t + 3 * t + 1) * c(s + 2) + t * t * t * c(s + 3)) /
           6;
}

// The counters a spline creation moves.
struct Counters {
    uint32_t attributes, splines, spline_number, poles;
    bool operator==(const Counters &o) const {
        return attributes == o.attributes && splines == o.splines && spline_number == o.spline_number &&
               poles == o.poles;
    }
};
Counters Snapshot() {
    return Counters{TypeDescriptors[kTypeAttributes].count, TypeDescriptors[kTypeSpline].count,
                    TypeDescriptors[kTypeSpline].next_number, TypeDescriptors[kTypePole].count};
}

class SplinesTest : public FreshDatabase {
protected:
    // A host's attribute block with something in every field.
    static ElementAttributes Host_Attributes() {
        ElementAttributes a;
        std::memset(&a, 0, sizeof a);
        std::strcpy(a.name, "HOSTSPL");
        a.group_links = 3;
        a.attr_flags = 0x00002A5Du;
        for (int k = 0; k < 32; ++k) a.layers[k] = static_cast<uint8_t>(0x11 * (k % 16));
        a.user_word = 0xBEEF;
        a.user_long = -77;
        a.colour = 9;
        a.pen = 4;
        a.model = 0;
        a.spare = 12345;
        return a;
    }

    // Creates the poles one after another; the index of the first.
    static int32_t Add_Poles(const Poles &poles) {
        int32_t first = -1;
        for (const Vect3d &p : poles) {
            const double xyz[3] = {p.x, p.y, p.z};
            const int32_t i = db_Create_Pole_C_Tmp(xyz);
            EXPECT_NE(i, -1);
            if (first == -1) first = i;
        }
        return first;
    }

    // Creates the poles, then the spline over them.
    static int32_t Add_Spline(const Poles &poles, char type = 0, int32_t point_index = -1) {
        const int32_t first = Add_Poles(poles);
        const ElementAttributes a = Host_Attributes();
        return db_Create_C_Spline_Tmp(type, static_cast<int16_t>(poles.size()), first, point_index, &a);
    }

    static const SplineRecord *Spline(int32_t i) {
        return static_cast<const SplineRecord *>(Dbf_Get_Record(kTypeSpline, static_cast<uint32_t>(i)));
    }

    static Extents Box(int32_t i) {
        const SplineRecord *r = Spline(i);
        if (r == nullptr) {
            ADD_FAILURE() << "no spline " << i;
            return Extents{};
        }
        return r->extents;
    }

    static void Expect_Box(const Extents &e, float x0, float y0, float z0, float x1, float y1, float z1) {
        EXPECT_EQ(e.min_x, x0);
        EXPECT_EQ(e.min_y, y0);
        EXPECT_EQ(e.min_z, z0);
        EXPECT_EQ(e.max_x, x1);
        EXPECT_EQ(e.max_y, y1);
        EXPECT_EQ(e.max_z, z1);
    }
};

// ---- The basis and the curve ----------------------------------------------

TEST(SplineBasisTest, TheBasisSumsToOneAndMirrorsAboutTheMiddle) {
    for (double t : {0.0, 0.1, 0.25, 0.5, 0.7, 0.9, 1.0, -0.5, 1.5}) {
        double b0, b1, b2, b3, m0, m1, m2, m3;
        C_Spline_Basis(t, &b0, &b1, &b2, &b3);
        C_Spline_Basis(1 - t, &m0, &m1, &m2, &m3);
        EXPECT_NEAR(b0 + b1 + b2 + b3, 1.0, 1e-14) << t;
        EXPECT_NEAR(b0, m3, 1e-14) << t;
        EXPECT_NEAR(b1, m2, 1e-14) << t;
    }
}

TEST(SplineBasisTest, TheBasisHasItsKnownValues) {
    struct Case {
        double t, b0, b1, b2, b3;
    };
    const Case cases[] = {
        {0.0, 1.0 / 6, 4.0 / 6, 1.0 / 6, 0.0},
        {1.0, 0.0, 1.0 / 6, 4.0 / 6, 1.0 / 6},
        {0.5, 1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48},  // (1 - 1.5 + 0.75 - 0.125) / 6, ...
        {2.0, -1.0 / 6, 4.0 / 6, -5.0 / 6, 8.0 / 6},      // outside [0, 1] the formulas still hold
    };
    for (const Case &c : cases) {
        double b0, b1, b2, b3;
        C_Spline_Basis(c.t, &b0, &b1, &b2, &b3);
        EXPECT_NEAR(b0, c.b0, 1e-15) << c.t;
        EXPECT_NEAR(b1, c.b1, 1e-15) << c.t;
        EXPECT_NEAR(b2, c.b2, 1e-15) << c.t;
        EXPECT_NEAR(b3, c.b3, 1e-15) << c.t;
    }
}

TEST_F(SplinesTest, TheCurveIsEvaluatedFromTheLoadedPoles) {
    const Poles p = {{0, 1, 2}, {3, -1, 0}, {4, 4, 1}, {-2, 5, 3}, {1, 0, -4}, {6, 2, 2}};
    const int32_t s = Add_Spline(p);
    ASSERT_EQ(s, 0);
    ASSERT_EQ(PoleBufferCount, 6);
    for (size_t k = 0; k < p.size(); ++k) {
        EXPECT_EQ(PoleBuffer[3 * k], p[k].x);
        EXPECT_EQ(PoleBuffer[3 * k + 1], p[k].y);
        EXPECT_EQ(PoleBuffer[3 * k + 2], p[k].z);
    }
    for (int16_t seg = 0; seg < 3; ++seg) {
        for (double t : {0.0, 0.3, 0.5, 0.8, 1.0}) {
            double point[3];
            C_Spline_Eval_Point(seg, t, point);
            for (int16_t j = 0; j < 3; ++j) {
                const double v = C_Spline_Eval(seg, t, j);
                EXPECT_NEAR(v, Curve(p, static_cast<size_t>(seg), t, j), 1e-12)
                    << seg << " " << t << " " << j;
                EXPECT_EQ(point[j], v);
            }
        }
    }
    // The segments join: the end of one is the start of the next.
    for (int16_t seg = 0; seg < 2; ++seg) {
        for (int16_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(C_Spline_Eval(seg, 1.0, j), C_Spline_Eval(static_cast<int16_t>(seg + 1), 0.0, j),
                        1e-12);
        }
    }
}

TEST_F(SplinesTest, EvaluationOutsideTheLoadedPolesReadsNothing) {
    ASSERT_EQ(Add_Spline({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}), 0);
    ASSERT_NE(C_Spline_Eval(1, 0.5, 0), 0.0);  // the last segment of five poles
    EXPECT_EQ(C_Spline_Eval(2, 0.5, 0), 0.0);  // would need a sixth pole
    EXPECT_EQ(C_Spline_Eval(-1, 0.5, 0), 0.0);
    EXPECT_EQ(C_Spline_Eval(5000, 0.5, 0), 0.0);
    EXPECT_EQ(C_Spline_Eval(0, 0.5, 3), 0.0);
    EXPECT_EQ(C_Spline_Eval(0, 0.5, -1), 0.0);
    double point[3] = {9, 9, 9};
    C_Spline_Eval_Point(4, 0.5, point);
    EXPECT_EQ(point[0], 0.0);
    EXPECT_EQ(point[2], 0.0);
}

// ---- The box of the curve --------------------------------------------------

// x(t) = 6·b1(t) + 3·b2(t) = 4.5 + 1.5t − 4.5t² + 1.5t³ for the x poles 0, 6, 3, 0.
// x'(t) = 1.5 − 9t + 4.5t² = 0 gives t = 1 ± √6/3; only 1 − √6/3 ≈ 0.18350
// lies in the segment.
double Interior_Maximum_0_6_3_0() {
    const double t = 1 - std::sqrt(6.0) / 3;
    return 4.5 + 1.5 * t - 4.5 * t * t + 1.5 * t * t * t;
}

TEST_F(SplinesTest, FourPolesGiveTheBoxOfTheirOneSegment) {
    struct Case {
        const char *what;
        Poles poles;
        double min_x, max_x;
    };
    const Case cases[] = {
        // The curve runs from (1, 0, 0) to (2, 0, 0).
        {"straight poles", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1.0, 2.0},
        // Start (0 + 24 + 3) / 6 = 4.5, end (6 + 12 + 0) / 6 = 3, and a maximum inside.
        {"an interior maximum", X_Poles({0, 6, 3, 0}), 3.0, Interior_Maximum_0_6_3_0()},
        // A linear derivative: start and end 5, x(0.5) = 6·(23/48 + 23/48) = 5.75.
        {"a linear derivative", X_Poles({0, 6, 6, 0}), 5.0, 5.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t s = Add_Spline(c.poles);
        ASSERT_GE(s, 0);
        const Extents e = Box(s);
        EXPECT_FLOAT_EQ(e.min_x, static_cast<float>(c.min_x));
        EXPECT_FLOAT_EQ(e.max_x, static_cast<float>(c.max_x));
        EXPECT_EQ(e.min_y, 0.0f);
        EXPECT_EQ(e.max_y, 0.0f);
        EXPECT_EQ(e.min_z, 0.0f);
        EXPECT_EQ(e.max_z, 0.0f);
    }
    EXPECT_NEAR(Interior_Maximum_0_6_3_0(), 4.63299, 1e-5);
}

TEST_F(SplinesTest, ThreePolesGiveTheSinglePointWhereTheCurveStartsAndEnds) {
    // (P0 + 4·P1 + P2) / 6 = ((0 + 12 + 6) / 6, 24 / 6, (0 − 6 + 3) / 6).
    const int32_t s = Add_Spline({{0, 0, 0}, {3, 6, -1.5}, {6, 0, 3}});
    ASSERT_EQ(s, 0);
    Expect_Box(Box(s), 3, 4, -0.5f, 3, 4, -0.5f);
}

TEST_F(SplinesTest, ARootOnASegmentEndIsNotEvaluated) {
    // Poles chosen so that the derivative vanishes exactly at the curve's
    // start (poles a, b, a, a: K = 0) or end (poles a, c, b, c: P3 = P1),
    // and so that evaluating the curve there gives a double just across a
    // float rounding boundary from the end point (P0 + 4·P1 + P2) / 6: an
    // evaluated candidate would show in the stored float.
    struct Case {
        const char *what;
        double x[4];
        double t;
    };
    const Case cases[] = {
        {"root at t = 0", {-1.70192072862132, 2.4873960220502989, -1.70192072862132, -1.70192072862132}, 0.0},
        {"root at t = 1",
         {-1.9393765876542717, -1.5593002159433276, 2.5004240730919789, -1.5593002159433276},
         1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double *x = c.x;
        // The roots of A·t² + 2B·t + K as the derivative gives them.
        const double a = (x[3] - x[0]) + 3 * (x[1] - x[2]), b = (x[0] + x[2]) - 2 * x[1], k = x[2] - x[0];
        const double r = std::sqrt(b * b - a * k);
        const double t1 = (-b + r) / a, t2 = (-b - r) / a;
        ASSERT_TRUE(t1 == c.t || t2 == c.t);
        const double other = t1 == c.t ? t2 : t1;
        ASSERT_FALSE(other > 0 && other < 1);

        const double start = (x[0] + 4 * x[1] + x[2]) / 6, end = (x[1] + 4 * x[2] + x[3]) / 6;
        const int32_t s = Add_Spline(X_Poles({x[0], x[1], x[2], x[3]}));
        ASSERT_GE(s, 0);
        ASSERT_NE(static_cast<float>(C_Spline_Eval(0, c.t, 0)), static_cast<float>(c.t == 0 ? start : end));
        const Extents e = Box(s);
        EXPECT_EQ(e.min_x, static_cast<float>(std::min(start, end)));
        EXPECT_EQ(e.max_x, static_cast<float>(std::max(start, end)));
    }
}

TEST_F(SplinesTest, AStationaryJointBetweenSegmentsIsInTheBox) {
    // x poles 0, 0, 6, 0, 0: start and end (0 + 0 + 6) / 6 = 1, joint
    // (0 + 24 + 0) / 6 = 4 with a zero derivative (P3 − P1 = 0). The roots
    // there are t = 1 of segment 0 and t = 0 of segment 1, both left out of
    // the interior search, yet the curve reaches x = 4.
    const Poles p = X_Poles({0, 0, 6, 0, 0});
    const int32_t s = Add_Spline(p);
    ASSERT_EQ(s, 0);
    EXPECT_NEAR(Curve(p, 0, 1.0, 0), 4.0, 1e-12);
    const Extents e = Box(s);
    EXPECT_EQ(e.min_x, 1.0f);
    EXPECT_EQ(e.max_x, 4.0f);
}

TEST_F(SplinesTest, TheBoxHoldsTheWholeCurveAndNoMore) {
    // Pseudo-random poles in [-10, 10], the box checked against a dense
    // sampling of the curve written out independently.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 0xFFFF * 20 - 10;
    };
    for (size_t n : {4u, 5u, 6u, 9u, 17u, 64u, 4u, 7u, 30u, 64u}) {
        Poles p(n);
        for (Vect3d &v : p) v = Vect3d{next(), next(), next()};
        const int32_t s = Add_Spline(p);
        ASSERT_GE(s, 0);
        const Extents e = Box(s);
        const float lo[3] = {e.min_x, e.min_y, e.min_z}, hi[3] = {e.max_x, e.max_y, e.max_z};
        for (int j = 0; j < 3; ++j) {
            double seen_lo = 1e300, seen_hi = -1e300;
            for (size_t seg = 0; seg + 3 < n; ++seg) {
                for (int k = 0; k <= 1024; ++k) {
                    const double v = Curve(p, seg, k / 1024.0, j);
                    seen_lo = std::min(seen_lo, v);
                    seen_hi = std::max(seen_hi, v);
                }
            }
            EXPECT_LE(lo[j], seen_lo + 1e-5) << "spline " << s << " coordinate " << j;
            EXPECT_GE(hi[j], seen_hi - 1e-5) << "spline " << s << " coordinate " << j;
            EXPECT_NEAR(lo[j], seen_lo, 1e-3) << "spline " << s << " coordinate " << j;
            EXPECT_NEAR(hi[j], seen_hi, 1e-3) << "spline " << s << " coordinate " << j;
        }
    }
}

TEST_F(SplinesTest, TheBoxIsComputedOnceWithoutTouchingTheHeap) {
    Poles p(64);
    for (size_t k = 0; k < p.size(); ++k) {
        const double a = 0.3 * static_cast<double>(k);
        p[k] = Vect3d{std::cos(a) * 10, std::sin(a) * 10, static_cast<double>(k) / 8};
    }
    const int32_t first = Add_Poles(p);
    const ElementAttributes attrs = Host_Attributes();
    // The first spline opens the spline table's first block.
    ASSERT_EQ(db_Create_C_Spline_Tmp(0, 64, first, -1, &attrs), 0);
    int32_t second;
    {
        FaultHeapScope fail;
        second = db_Create_C_Spline_Tmp(0, 64, first, -1, &attrs);
        EXPECT_EQ(Fault_Heap_Failures(), 0);
    }
    ASSERT_EQ(second, 1);
    const Extents box = Box(0);
    EXPECT_EQ(std::memcmp(&box, &Spline(1)->extents, sizeof box), 0);

    // Nothing computes it again: moving the poles changes neither the record
    // nor the file.
    const double far[3] = {1000, 1000, 1000};
    for (uint32_t k = 0; k < 64; ++k) ASSERT_EQ(Dbf_Put(kTypePole, k, far), 0);
    DB_Confirm_All_Tmp();
    EXPECT_EQ(std::memcmp(&box, &Spline(0)->extents, sizeof box), 0);
    const WrittenSection w = Write_Section(kTypeSpline);
    ASSERT_EQ(w.result, 0);
    const Bytes expected =
        ByteBuilder().f(box.min_x).f(box.min_y).f(box.min_z).f(box.max_x).f(box.max_y).f(box.max_z).get();
    ASSERT_EQ(w.records.size(), 2u * kSplineFileBytes);
    EXPECT_EQ(Bytes(w.records.begin() + 15, w.records.begin() + 39), expected);
}

TEST_F(SplinesTest, ASplineMayUseAllTheBuffersEntries) {
    Poles p(kPoleBufferEntries);
    for (size_t k = 0; k < p.size(); ++k) p[k] = Vect3d{static_cast<double>(k), 0, 0};
    const int32_t s = Add_Spline(p);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(PoleBufferCount, kPoleBufferEntries);
    EXPECT_EQ(PoleBuffer[3 * (kPoleBufferEntries - 1)], kPoleBufferEntries - 1.0);
    // From (0 + 4 + 2) / 6 to (4093 + 4·4094 + 4095) / 6.
    Expect_Box(Box(s), 1, 0, 0, 4094, 0, 0);
}

// ---- Creation ---------------------------------------------------------------

TEST_F(SplinesTest, PolesAndSplinesAreCountedAndStored) {
    const Counters before = Snapshot();
    const Poles p = {{1, 2, 3}, {-4, 5.5, 6}, {7, -8, 9.25}, {10, 11, -12}};
    EXPECT_EQ(Add_Poles(p), 0);
    for (uint32_t k = 0; k < 4; ++k) {
        const auto *pole = static_cast<const PoleRecord *>(Dbf_Get_Record(kTypePole, k));
        ASSERT_NE(pole, nullptr);
        EXPECT_EQ(pole->point.x, p[k].x);
        EXPECT_EQ(pole->point.y, p[k].y);
        EXPECT_EQ(pole->point.z, p[k].z);
    }
    // Poles have no attribute block and no name number.
    EXPECT_EQ(TypeDescriptors[kTypePole].count, 4u);
    EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, before.attributes);
    EXPECT_EQ(TypeDescriptors[kTypePole].next_number, 1u);

    const ElementAttributes attrs = Host_Attributes();
    const int32_t s = db_Create_C_Spline_Tmp(-3, 4, 0, 17, &attrs);
    ASSERT_EQ(s, 0);
    const SplineRecord *r = Spline(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->attr_index, static_cast<int32_t>(before.attributes));
    EXPECT_EQ(r->type, -3);
    EXPECT_EQ(r->nb_pts, 4);
    EXPECT_EQ(r->first_pole, 0);
    EXPECT_EQ(r->point_index, 17);
    const void *block = Dbf_Get_Record(kTypeAttributes, static_cast<uint32_t>(r->attr_index));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, &attrs, sizeof attrs), 0);
    EXPECT_EQ(Snapshot(), (Counters{before.attributes + 1, 1, 2, 4}));

    // Splines may share poles; each takes the next attribute block.
    const int32_t again = db_Create_C_Spline_Tmp(0, 3, 1, -1, &attrs);
    ASSERT_EQ(again, 1);
    EXPECT_EQ(Spline(again)->attr_index, static_cast<int32_t>(before.attributes + 1));
    EXPECT_EQ(Spline(again)->point_index, -1);
    EXPECT_EQ(Snapshot(), (Counters{before.attributes + 2, 2, 3, 4}));
}

TEST_F(SplinesTest, UnsoundSplinesAreRefusedAndCountNothing) {
    Poles p(kPoleBufferEntries + 1);
    for (size_t k = 0; k < p.size(); ++k) p[k] = Vect3d{static_cast<double>(k % 7), 1, 2};
    ASSERT_EQ(Add_Poles(p), 0);  // 4097 poles exist
    const ElementAttributes attrs = Host_Attributes();
    struct Case {
        const char *what;
        int16_t nb_pts;
        int32_t first_pole;
        bool attributes;
    };
    const Case cases[] = {
        {"no attribute block", 4, 0, false},
        {"two poles", 2, 0, true},
        {"no poles", 0, 0, true},
        {"a negative number of poles", -4, 0, true},
        {"more poles than the buffer holds", kPoleBufferEntries + 1, 0, true},
        {"a negative first pole", 4, -1, true},
        {"the last pole not created yet", 4, kPoleBufferEntries - 2, true},
        {"a first pole far beyond the table", 4, INT32_MAX, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Counters before = Snapshot();
        EXPECT_EQ(db_Create_C_Spline_Tmp(0, c.nb_pts, c.first_pole, -1, c.attributes ? &attrs : nullptr), -1);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Dbf_Get_Record(kTypeSpline, 0), nullptr);
    }
    // The neighbouring sound spline is taken.
    EXPECT_EQ(db_Create_C_Spline_Tmp(0, 4, kPoleBufferEntries - 3, -1, &attrs), 0);
}

TEST_F(SplinesTest, WithoutThePoleBufferASplineIsRefused) {
    close_zarn_db();
    ASSERT_EQ(PoleBuffer, nullptr);
    // The tables outlive the database: poles can still be stored.
    ASSERT_EQ(Add_Poles(X_Poles({0, 1, 2, 3})), 0);
    const ElementAttributes attrs = Host_Attributes();
    const Counters before = Snapshot();
    EXPECT_EQ(db_Create_C_Spline_Tmp(0, 4, 0, -1, &attrs), -1);
    EXPECT_EQ(Snapshot(), before);
    // A new database brings the buffer back.
    new_zarn_db(0);
    ASSERT_NE(PoleBuffer, nullptr);
    const int32_t s = db_Create_C_Spline_Tmp(0, 4, 0, -1, &attrs);
    ASSERT_EQ(s, 0);
    Expect_Box(Box(s), 1, 0, 0, 2, 0, 0);
}

TEST_F(SplinesTest, BeforeAnyDatabaseNothingIsCreated) {
    Database_Shutdown();
    const double xyz[3] = {1, 2, 3};
    EXPECT_EQ(db_Create_Pole_C_Tmp(xyz), -1);
    const ElementAttributes attrs = Host_Attributes();
    EXPECT_EQ(db_Create_C_Spline_Tmp(0, 4, 0, -1, &attrs), -1);
}

TEST_F(SplinesTest, ANullPoleIsRefused) {
    EXPECT_EQ(db_Create_Pole_C_Tmp(nullptr), -1);
    EXPECT_EQ(TypeDescriptors[kTypePole].count, 0u);
}

// ---- File records -----------------------------------------------------------

TEST_F(SplinesTest, TheSplineSectionHoldsConfirmedSplinesByteForByte) {
    // Spline 0: the straight poles, box x 1 to 2. Spline 1: four equal
    // poles, a box of zero size. Attribute records: model 0 holds 0.
    ASSERT_EQ(Add_Spline(X_Poles({0, 1, 2, 3}), 7), 0);
    ASSERT_EQ(Add_Spline({{2.5, -1, 7}, {2.5, -1, 7}, {2.5, -1, 7}, {2.5, -1, 7}}, -3, 0), 1);
    Expect_Box(Box(1), 2.5f, -1, 7, 2.5f, -1, 7);
    DB_Confirm_All_Tmp();
    ASSERT_EQ(Add_Spline(X_Poles({5, 5, 5}), 1), 2);  // temporary: not written

    const Bytes first = {
        0x01, 0x00, 0x00, 0x00,  // attr_index 1
        0x07,                    // type
        0x04, 0x00,              // nb_pts
        0x00, 0x00, 0x00, 0x00,  // first_pole 0
        0xFF, 0xFF, 0xFF, 0xFF,  // point_index -1
        0x00, 0x00, 0x80, 0x3F,  // min x 1.0f
        0x00, 0x00, 0x00, 0x00,  // min y
        0x00, 0x00, 0x00, 0x00,  // min z
        0x00, 0x00, 0x00, 0x40,  // max x 2.0f
        0x00, 0x00, 0x00, 0x00,  // max y
        0x00, 0x00, 0x00, 0x00,  // max z
    };
    ASSERT_EQ(first.size(), 39u);
    const Bytes second =
        ByteBuilder().l(2).b(0xFD).i(4).l(4).l(0).f(2.5f).f(-1.0f).f(7.0f).f(2.5f).f(-1.0f).f(7.0f).get();
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());

    const WrittenSection w = Write_Section(kTypeSpline);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.section_flag, 0);
    EXPECT_EQ(w.records, expected);
    std::remove(w.path.c_str());
}

TEST_F(SplinesTest, ThePoleSectionHoldsConfirmedPolesByteForByte) {
    Add_Poles({{1, 0, -2}, {0.5, 1e10, -0.25}});
    DB_Confirm_All_Tmp();
    Add_Poles({{9, 9, 9}});  // temporary: not written
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,  // -2.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // 0.5
        0x00, 0x00, 0x00, 0x20, 0x5F, 0xA0, 0x02, 0x42,  // 1e10
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xBF,  // -0.25
    };
    const WrittenSection w = Write_Section(kTypePole);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.section_flag, 0);
    EXPECT_EQ(w.records, expected);
    std::remove(w.path.c_str());
}

// ---- Readers ----------------------------------------------------------------

TEST_F(SplinesTest, SectionsReadBackAfterTheConfirmedRecords) {
    // Three confirmed points and nine confirmed poles are already there
    // when the sections are read back; one temporary pole is not counted.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(DB_Create_Point_Tmp(k, 0, 0), k);
    const Poles p0 = X_Poles({0, 1, 2, 3});
    const Poles p1 = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 2}, {4, 0, 0}};
    ASSERT_EQ(Add_Spline(p0, 5, -1), 0);
    ASSERT_EQ(Add_Spline(p1, -2, 2), 1);
    DB_Confirm_All_Tmp();
    const SplineRecord original[2] = {*Spline(0), *Spline(1)};
    const WrittenSection splines = Write_Section(kTypeSpline);
    const WrittenSection poles = Write_Section(kTypePole);
    ASSERT_EQ(splines.result, 0);
    ASSERT_EQ(poles.result, 0);
    Add_Poles({{7, 7, 7}});
    ASSERT_EQ(TypeDescriptors[kTypePole].confirmed, 9u);

    // Every version has the same layout.
    for (uint16_t version : {uint16_t{0}, uint16_t{0x0202}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(version);
        const uint32_t at = TypeDescriptors[kTypeSpline].count;
        ASSERT_EQ(Read_Section(kTypeSpline, splines.path, version, 2), 0);
        ASSERT_EQ(TypeDescriptors[kTypeSpline].count, at + 2);
        for (uint32_t k = 0; k < 2; ++k) {
            const SplineRecord *r = Spline(static_cast<int32_t>(at + k));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->attr_index, original[k].attr_index);
            EXPECT_EQ(r->type, original[k].type);
            EXPECT_EQ(r->nb_pts, original[k].nb_pts);
            EXPECT_EQ(std::memcmp(&r->extents, &original[k].extents, sizeof(Extents)), 0);
        }
        EXPECT_EQ(Spline(static_cast<int32_t>(at))->first_pole, 0 + 9);
        EXPECT_EQ(Spline(static_cast<int32_t>(at))->point_index, -1);
        EXPECT_EQ(Spline(static_cast<int32_t>(at + 1))->first_pole, 4 + 9);
        EXPECT_EQ(Spline(static_cast<int32_t>(at + 1))->point_index, 2 + 3);

        const uint32_t pole_at = TypeDescriptors[kTypePole].count;
        ASSERT_EQ(Read_Section(kTypePole, poles.path, version, 9), 0);
        ASSERT_EQ(TypeDescriptors[kTypePole].count, pole_at + 9);
        for (uint32_t k = 0; k < 9; ++k) {
            const Vect3d want = k < 4 ? p0[k] : p1[k - 4];
            const auto *got = static_cast<const PoleRecord *>(Dbf_Get_Record(kTypePole, pole_at + k));
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->point.x, want.x);
            EXPECT_EQ(got->point.y, want.y);
            EXPECT_EQ(got->point.z, want.z);
        }
    }
    // Reading counts records but confirms and names nothing.
    EXPECT_EQ(TypeDescriptors[kTypeSpline].confirmed, 2u);
    EXPECT_EQ(TypeDescriptors[kTypeSpline].next_number, 3u);
    std::remove(splines.path.c_str());
    std::remove(poles.path.c_str());
}

TEST_F(SplinesTest, TheBoxIsTakenFromTheFile) {
    ASSERT_EQ(Add_Poles(X_Poles({0, 1, 2, 3})), 0);
    DB_Confirm_All_Tmp();
    // A box unrelated to any poles, and indices that wrap when shifted.
    const Bytes record =
        ByteBuilder().l(41).b(2).i(4).l(INT32_MAX).l(0).f(-1).f(-2).f(-3).f(4).f(5).f(6).get();
    const std::string path = Section_File_With(record);
    ASSERT_EQ(Read_Section(kTypeSpline, path, 0, 1), 0);
    const SplineRecord *r = Spline(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->attr_index, 41);
    EXPECT_EQ(r->first_pole, INT32_MIN + 3);  // INT32_MAX + 4, as 32 bits
    EXPECT_EQ(r->point_index, 0);             // no points confirmed
    Expect_Box(r->extents, -1, -2, -3, 4, 5, 6);
    std::remove(path.c_str());
}

TEST_F(SplinesTest, ARecordWhosePolesCannotBeLoadedKeepsItsBox) {
    ASSERT_EQ(Add_Poles(X_Poles({0, 1, 2, 3})), 0);
    DB_Confirm_All_Tmp();
    // Read with a box of 7 to 8 in x: poles 0 to 3 (sound), 9000 poles, 2
    // poles, poles from 2 on (only two exist), first pole -5.
    struct Fields {
        int16_t nb_pts;
        int32_t first_pole;  // in the file; the reader adds the 4 confirmed poles
    };
    const Fields records[] = {{4, -4}, {9000, -4}, {2, -4}, {4, -2}, {4, -9}};
    ByteBuilder file;
    for (const Fields &r : records) {
        file.l(0).b(0).i(r.nb_pts).l(r.first_pole).l(-1).f(7).f(0).f(0).f(8).f(0).f(0);
    }
    const std::string path = Section_File_With(file.get());
    ASSERT_EQ(Read_Section(kTypeSpline, path, 0, 5), 0);
    for (int32_t s = 0; s < 5; ++s) C_Spline_Extents(s);
    C_Spline_Extents(-1);
    C_Spline_Extents(5);
    Expect_Box(Box(0), 1, 0, 0, 2, 0, 0);  // computed from the poles
    for (int32_t s = 1; s < 5; ++s) {
        SCOPED_TRACE(s);
        Expect_Box(Box(s), 7, 0, 0, 8, 0, 0);
    }
    std::remove(path.c_str());
}

}  // namespace
