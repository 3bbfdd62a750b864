// extents.h -- single-precision axis-aligned bounding boxes.
#ifndef GEOEXPORT_GEOM_EXTENTS_H
#define GEOEXPORT_GEOM_EXTENTS_H

#include <cstdint>
#include <cstring>
#include <limits>

// Six floats in this order; the file form is the same 24 bytes.
struct Extents {
    float min_x, min_y, min_z;
    float max_x, max_y, max_z;
};
static_assert(sizeof(Extents) == 6 * sizeof(float), "Extents must be six packed floats");
static_assert(sizeof(Extents) == 24, "Extents must be 24 bytes");

// The empty box holds this in its minima and its negation in its maxima:
// the largest finite float (bit pattern 0x7F7FFFFF).
inline constexpr float kExtentsEmptyBound = 3.4028235e38f;
static_assert(kExtentsEmptyBound == std::numeric_limits<float>::max(),
              "the empty bound is the largest finite float");

// The one NaN a box ever stores: the positive quiet NaN without payload,
// bit pattern 0x7FC00000. Which NaN an operation yields is not the same on
// every target (atan2, hypot or fmod of two NaNs of opposite signs, the
// operand order of a sum the compiler chose, the quieting of a signalling
// NaN), and a reader of the file takes any NaN for the same "no number":
// so a NaN coordinate, of whatever sign and payload, is stored as this one
// and the file's bytes are the same on every target.
inline constexpr uint32_t kExtentsNaNBits = 0x7FC00000u;
inline float Extents_NaN() {
    float f;
    std::memcpy(&f, &kExtentsNaNBits, sizeof f);
    return f;
}
// A coordinate as a box stores it: rounded to float, a NaN made the one NaN.
inline float Extents_Float(double v) { return v == v ? static_cast<float>(v) : Extents_NaN(); }
inline float Extents_Float(float v) { return v == v ? v : Extents_NaN(); }

// Sets *e to the empty box.
inline void Extents_Init(Extents *e) {
    e->min_x = kExtentsEmptyBound;
    e->min_y = kExtentsEmptyBound;
    e->min_z = kExtentsEmptyBound;
    e->max_x = -kExtentsEmptyBound;
    e->max_y = -kExtentsEmptyBound;
    e->max_z = -kExtentsEmptyBound;
}

// True exactly when min_x holds the empty bound; the other fields are not
// looked at.
inline bool Extents_Is_Empty(const Extents *e) { return e->min_x == kExtentsEmptyBound; }

// Widens one axis [*lo, *hi] to v; a new minimum excludes a new maximum.
inline int Extents_Widen_Axis(double v, float *lo, float *hi) {
    if (v < static_cast<double>(*lo)) {
        *lo = static_cast<float>(v);
        return 1;
    }
    if (v > static_cast<double>(*hi)) {
        *hi = static_cast<float>(v);
        return 1;
    }
    return 0;
}

// Widens *e to contain (x, y, z), each rounded to float where stored (a NaN
// as the one NaN). Each coordinate is compared as a double against the
// stored float widened: a NaN compares false, so it is stored only by the
// first point of an empty box, and a bound that holds NaN keeps it.
// Returns 1 when a field changed or *e was empty, else 0.
inline int Extents_Add_Point(Extents *e, double x, double y, double z) {
    if (Extents_Is_Empty(e)) {
        e->min_x = e->max_x = Extents_Float(x);
        e->min_y = e->max_y = Extents_Float(y);
        e->min_z = e->max_z = Extents_Float(z);
        return 1;
    }
    int changed = 0;
    if (Extents_Widen_Axis(x, &e->min_x, &e->max_x)) changed = 1;
    if (Extents_Widen_Axis(y, &e->min_y, &e->max_y)) changed = 1;
    if (Extents_Widen_Axis(z, &e->min_z, &e->max_z)) changed = 1;
    return changed;
}

// Widens *e to contain o. An empty *e becomes o, whatever o holds (its NaNs
// as the one NaN); an empty o changes nothing in a non-empty *e. Returns 1 when a field changed or *e
// was empty, else 0.
int Extents_Add_Extents(Extents *e, Extents o);

#endif  // GEOEXPORT_GEOM_EXTENTS_H
