// Single-precision bounding boxes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geom/extents.h"

namespace {

// The largest finite float. The tests write an empty box as minima at M and maxima at -M, so an
// ordinary first value lies below the one and above the other.
const float M = std::numeric_limits<float>::max();

// Copies the bytes with memcpy because reading a float through a uint32_t pointer would break the
// aliasing rules. Comparing bits is stricter than ==, which takes 0 and -0 as equal.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Compares exactly, with no tolerance, so a value that is not exact in binary must be passed as a
// float literal: 0.1f matches a stored 0.1, the double 0.1 would not. A failed field does not stop
// the others from being reported.
void ExpectBox(const Extents &e, float min_x, float min_y, float min_z, float max_x, float max_y,
               float max_z) {
    EXPECT_EQ(e.min_x, min_x);
    EXPECT_EQ(e.min_y, min_y);
    EXPECT_EQ(e.min_z, min_z);
    EXPECT_EQ(e.max_x, max_x);
    EXPECT_EQ(e.max_y, max_y);
    EXPECT_EQ(e.max_z, max_z);
}

// Stores the six values as given, without ordering or checking them, so the tests can build
// inverted and half-empty boxes.
Extents Box(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z) {
    Extents e;
    e.min_x = min_x;
    e.min_y = min_y;
    e.min_z = min_z;
    e.max_x = max_x;
    e.max_y = max_y;
    e.max_z = max_z;
    return e;
}

TEST(ExtentsLayout, SixFloatsInFileOrder) {
    // Six 4-byte floats fill the 24 bytes with no padding, which is also what lets a later test
    // compare whole boxes with memcmp.
    EXPECT_EQ(sizeof(Extents), 24u);
    EXPECT_EQ(offsetof(Extents, min_x), 0u);
    EXPECT_EQ(offsetof(Extents, min_y), 4u);
    EXPECT_EQ(offsetof(Extents, min_z), 8u);
    EXPECT_EQ(offsetof(Extents, max_x), 12u);
    EXPECT_EQ(offsetof(Extents, max_y), 16u);
    EXPECT_EQ(offsetof(Extents, max_z), 20u);
}

TEST(ExtentsInit, EmptyBitPatterns) {
    EXPECT_EQ(Bits(kExtentsEmptyBound), 0x7F7FFFFFu);
    // Starts from a box with real bounds, so a field that Extents_Init failed to write would show.
    Extents e = Box(1, 2, 3, 4, 5, 6);
    Extents_Init(&e);
    EXPECT_EQ(Bits(e.min_x), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(e.min_y), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(e.min_z), 0x7F7FFFFFu);
    // The empty maximum is -M, the same pattern with the sign bit set: 0x7F7FFFFF becomes
    // 0xFF7FFFFF.
    EXPECT_EQ(Bits(e.max_x), 0xFF7FFFFFu);
    EXPECT_EQ(Bits(e.max_y), 0xFF7FFFFFu);
    EXPECT_EQ(Bits(e.max_z), 0xFF7FFFFFu);
    EXPECT_TRUE(Extents_Is_Empty(&e));
}

TEST(ExtentsIsEmpty, DecidedByMinXAlone) {
    struct Case {
        const char *name;
        Extents e;
        bool expected;
    };
    const Case cases[] = {
        {"initialised", Box(M, M, M, -M, -M, -M), true},
        {"min_x empty, rest a real box", Box(M, 1, 2, 3, 4, 5), true},
        {"min_x real, rest empty", Box(0, M, M, -M, -M, -M), false},
        {"min_x -M", Box(-M, M, M, -M, -M, -M), false},
        {"a point", Box(1, 1, 1, 1, 1, 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extents_Is_Empty(&c.e), c.expected);
    }
}

TEST(ExtentsAddPoint, FirstPointSetsAllSixThenRepeatIsNoChange) {
    Extents e;
    Extents_Init(&e);
    EXPECT_EQ(Extents_Add_Point(&e, 1, 2, 3), 1);
    ExpectBox(e, 1, 2, 3, 1, 2, 3);
    EXPECT_FALSE(Extents_Is_Empty(&e));

    // Each coordinate now equals both of its bounds, and equality does not count as widening.
    EXPECT_EQ(Extents_Add_Point(&e, 1, 2, 3), 0);
    ExpectBox(e, 1, 2, 3, 1, 2, 3);
}

TEST(ExtentsAddPoint, FirstPointOverwritesJunkInAnEmptyBox) {
    // Widening alone would keep some of the junk: 2.5 is not below the old min_y of -7, and -1.5
    // is not above the old max_x of 12. The first point must therefore be assigned to all six
    // bounds.
    Extents e = Box(M, -7, 99, 12, -3, 0);
    EXPECT_EQ(Extents_Add_Point(&e, -1.5, 2.5, 4), 1);
    ExpectBox(e, -1.5f, 2.5f, 4, -1.5f, 2.5f, 4);
}

TEST(ExtentsAddPoint, WidensEachAxis) {
    struct Case {
        const char *name;
        double x, y, z;
        int expected;
        Extents after;
    };
    // Each case starts from the box (0..10, -5..5, 2..3).
    const Case cases[] = {
        {"inside", 5, 0, 2.5, 0, Box(0, -5, 2, 10, 5, 3)},
        {"on every bound", 10, -5, 3, 0, Box(0, -5, 2, 10, 5, 3)},
        {"below x", -1, 0, 2.5, 1, Box(-1, -5, 2, 10, 5, 3)},
        {"above x", 11, 0, 2.5, 1, Box(0, -5, 2, 11, 5, 3)},
        {"below y", 5, -6, 2.5, 1, Box(0, -6, 2, 10, 5, 3)},
        {"above y", 5, 6, 2.5, 1, Box(0, -5, 2, 10, 6, 3)},
        {"below z", 5, 0, 1, 1, Box(0, -5, 1, 10, 5, 3)},
        {"above z", 5, 0, 4, 1, Box(0, -5, 2, 10, 5, 4)},
        {"outside on all axes", -2, 8, 0, 1, Box(-2, -5, 0, 10, 8, 3)},
        {"stored rounded to float", 1e-10, 0.3, 3.1, 1, Box(0, -5, 2, 10, 5, 3.1f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Extents e = Box(0, -5, 2, 10, 5, 3);
        EXPECT_EQ(Extents_Add_Point(&e, c.x, c.y, c.z), c.expected);
        ExpectBox(e, c.after.min_x, c.after.min_y, c.after.min_z, c.after.max_x, c.after.max_y,
                  c.after.max_z);
    }
}

TEST(ExtentsAddPoint, ComparesDoubleAgainstWidenedFloat) {
    // 0.1 rounds up to the float 0.100000001490116..., so the double 0.1 is
    // below the stored minimum: it is "changed" to the very same float.
    Extents e;
    Extents_Init(&e);
    EXPECT_EQ(Extents_Add_Point(&e, 0.1, 0, 0), 1);
    EXPECT_EQ(e.min_x, 0.1f);
    EXPECT_EQ(e.max_x, 0.1f);
    // The return value reports that a comparison held, not that a stored bound moved, so repeating
    // the same point can go on returning 1.
    EXPECT_EQ(Extents_Add_Point(&e, 0.1, 0, 0), 1);
    ExpectBox(e, 0.1f, 0, 0, 0.1f, 0, 0);

    // 0.7 rounds down to 0.699999988..., so the double is above the maximum.
    Extents_Init(&e);
    EXPECT_EQ(Extents_Add_Point(&e, 0, 0.7, 0), 1);
    // The double 0.7 is not below the minimum 0.7f, so the maximum test is reached and holds.
    EXPECT_EQ(Extents_Add_Point(&e, 0, 0.7, 0), 1);
    ExpectBox(e, 0, 0.7f, 0, 0, 0.7f, 0);

    // The float's own value, widened, compares equal and changes nothing.
    EXPECT_EQ(Extents_Add_Point(&e, 0, static_cast<double>(0.7f), 0), 0);
}

TEST(ExtentsAddPoint, NewMinimumSkipsTheMaximumTest) {
    // A box that is not empty (min_x is real) but whose y and z are still at
    // the empty bounds: a value below the minimum is not also tried against
    // the maximum, so y and z keep -M as their maxima.
    Extents e = Box(1, M, M, 1, -M, -M);
    // x equals both of its bounds, so the 1 returned comes from y and z: 4 and 5 are below M and
    // become minima. Both axes stay inverted until another point arrives.
    EXPECT_EQ(Extents_Add_Point(&e, 1, 4, 5), 1);
    ExpectBox(e, 1, 4, 5, 1, -M, -M);
    // A second point then lands above the maxima.
    EXPECT_EQ(Extents_Add_Point(&e, 1, 6, 7), 1);
    ExpectBox(e, 1, 4, 5, 1, 6, 7);
}

TEST(ExtentsAddExtents, IntoEmptyCopiesVerbatim) {
    struct Case {
        const char *name;
        Extents o;
    };
    const Case cases[] = {
        {"a box", Box(-1, -2, -3, 4, 5, 6)},
        {"an empty box", Box(M, M, M, -M, -M, -M)},
        {"junk behind an empty min_x", Box(M, 1, 2, 3, 4, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Extents e;
        Extents_Init(&e);
        // The result is 1 even when o is itself empty and the copy leaves e with the same bytes.
        EXPECT_EQ(Extents_Add_Extents(&e, c.o), 1);
        EXPECT_EQ(std::memcmp(&e, &c.o, sizeof e), 0);
    }
}

TEST(ExtentsAddExtents, EmptyIntoNonEmptyChangesNothing) {
    Extents e = Box(-1, -2, -3, 4, 5, 6);
    Extents o;
    Extents_Init(&o);
    // The bounds of an empty box could not widen e in any case: M is below no minimum here, and -M
    // is above no maximum.
    EXPECT_EQ(Extents_Add_Extents(&e, o), 0);
    ExpectBox(e, -1, -2, -3, 4, 5, 6);
}

TEST(ExtentsAddExtents, EachBoundWidensOnItsOwn) {
    struct Case {
        const char *name;
        Extents o;
        int expected;
        Extents after;
    };
    // Each case starts from the box (0..10, -5..5, 2..3).
    const Case cases[] = {
        {"contained", Box(1, -4, 2, 9, 4, 3), 0, Box(0, -5, 2, 10, 5, 3)},
        {"equal", Box(0, -5, 2, 10, 5, 3), 0, Box(0, -5, 2, 10, 5, 3)},
        {"min_x only", Box(-1, 0, 2.5f, 1, 0, 2.5f), 1, Box(-1, -5, 2, 10, 5, 3)},
        {"max_x only", Box(9, 0, 2.5f, 12, 0, 2.5f), 1, Box(0, -5, 2, 12, 5, 3)},
        {"min_y only", Box(5, -9, 2.5f, 5, 0, 2.5f), 1, Box(0, -9, 2, 10, 5, 3)},
        {"max_y only", Box(5, 0, 2.5f, 5, 7, 2.5f), 1, Box(0, -5, 2, 10, 7, 3)},
        {"min_z only", Box(5, 0, -1, 5, 0, 2.5f), 1, Box(0, -5, -1, 10, 5, 3)},
        {"max_z only", Box(5, 0, 2.5f, 5, 0, 8), 1, Box(0, -5, 2, 10, 5, 8)},
        {"enclosing", Box(-1, -6, 1, 11, 6, 4), 1, Box(-1, -6, 1, 11, 6, 4)},
        {"wider in x only", Box(-3, 0, 2.5f, 20, 0, 2.5f), 1, Box(-3, -5, 2, 20, 5, 3)},
        {"inverted o: neither x test holds", Box(20, 0, 2.5f, -3, 0, 2.5f), 0, Box(0, -5, 2, 10, 5, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Extents e = Box(0, -5, 2, 10, 5, 3);
        EXPECT_EQ(Extents_Add_Extents(&e, c.o), c.expected);
        ExpectBox(e, c.after.min_x, c.after.min_y, c.after.min_z, c.after.max_x, c.after.max_y,
                  c.after.max_z);
    }
}

TEST(ExtentsAddExtents, AccumulatesAcrossCalls) {
    Extents e;
    Extents_Init(&e);
    Extents a;
    Extents_Init(&a);
    Extents_Add_Point(&a, 1, 1, 1);
    // Box a now spans 1..2, 1..3 and 1..4 in x, y and z.
    Extents_Add_Point(&a, 2, 3, 4);
    Extents b;
    Extents_Init(&b);
    Extents_Add_Point(&b, -1, 2, 0);

    EXPECT_EQ(Extents_Add_Extents(&e, a), 1);
    // Box b is the single point (-1, 2, 0): it lowers min_x to -1 and min_z to 0, while its y of 2
    // already lies within 1..3.
    EXPECT_EQ(Extents_Add_Extents(&e, b), 1);
    ExpectBox(e, -1, 1, 0, 2, 3, 4);
    // Adding a box again returns 0, since floats are compared with floats and no rounding comes
    // between, as it can with a point given in doubles.
    EXPECT_EQ(Extents_Add_Extents(&e, a), 0);
    EXPECT_EQ(Extents_Add_Extents(&e, b), 0);
}

// ---- NaN ------------------------------------------------------------------

double Double_Of(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
float Float_Of(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Every NaN a box stores is the positive quiet NaN without payload,
// 0x7FC00000, whatever the sign and payload of the NaN that came in: which
// NaN an operation yields differs between targets, the file's bytes must
// not. A NaN compares false, so only the first point of an empty box
// stores it, and the bound keeps it.
TEST(ExtentsNaN, EveryNaNIsStoredAsThePositiveQuietNaN) {
    const uint64_t nans[] = {
        0x7FF8000000000000ull,  // the positive quiet NaN
        0xFFF8000000000000ull,  // the negative one, which SSE makes of inf - inf
        0x7FF0000000000001ull,  // signalling, payload in the low bits
        0xFFF4000000000000ull,  // negative, signalling, payload in the high bits
        0x7FFC000000000123ull,  // quiet with a payload that survives rounding to float
    };
    for (const uint64_t bits : nans) {
        SCOPED_TRACE(bits);
        const double nan = Double_Of(bits);
        Extents e;
        Extents_Init(&e);
        EXPECT_EQ(Extents_Add_Point(&e, nan, 2.0, nan), 1);
        EXPECT_EQ(Bits(e.min_x), 0x7FC00000u);
        EXPECT_EQ(Bits(e.max_x), 0x7FC00000u);
        EXPECT_EQ(Bits(e.min_y), 0x40000000u);
        EXPECT_EQ(Bits(e.max_y), 0x40000000u);
        EXPECT_EQ(Bits(e.min_z), 0x7FC00000u);
        EXPECT_EQ(Bits(e.max_z), 0x7FC00000u);
        // Later points leave the NaN bounds alone and widen the others; a
        // NaN in a later point changes nothing.
        EXPECT_EQ(Extents_Add_Point(&e, -1.0, nan, 5.0), 0);
        EXPECT_EQ(Extents_Add_Point(&e, 3.0, 1.0, 3.0), 1);
        EXPECT_EQ(Bits(e.min_x), 0x7FC00000u);
        EXPECT_EQ(Bits(e.min_y), 0x3F800000u);
        EXPECT_EQ(Bits(e.max_z), 0x7FC00000u);
    }
}

TEST(ExtentsNaN, ABoxCopiedIntoAnEmptyOneTakesThePositiveQuietNaN) {
    // A box as a file may hold it: negative and payload-bearing NaNs.
    const Extents o = Box(Float_Of(0xFFC00000u), 1.0f, Float_Of(0x7FC00001u), Float_Of(0xFFE00000u), 2.0f,
                          Float_Of(0x7F800001u));
    Extents e;
    Extents_Init(&e);
    EXPECT_EQ(Extents_Add_Extents(&e, o), 1);
    const uint32_t want[6] = {0x7FC00000u, 0x3F800000u, 0x7FC00000u, 0x7FC00000u, 0x40000000u, 0x7FC00000u};
    const float got[6] = {e.min_x, e.min_y, e.min_z, e.max_x, e.max_y, e.max_z};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Bits(got[k]), want[k]) << k;
    // Into a box that is not empty a NaN bound compares false: nothing moves.
    Extents f = Box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(Extents_Add_Extents(&f, o), 1);  // y widens to 2
    ExpectBox(f, 0, 0, 0, 1, 2, 1);
}

}  // namespace
