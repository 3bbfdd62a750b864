// extents.h -- single-precision axis-aligned bounding boxes.
#ifndef GEOM_EXTENTS_H
#define GEOM_EXTENTS_H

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

// Sets *e to the empty box.
void Extents_Init(Extents *e);

// Widens *e to contain (x, y, z), each rounded to float where stored. Each
// coordinate is compared as a double against the stored float widened.
// Returns 1 when a field changed or *e was empty, else 0.
int Extents_Add_Point(Extents *e, double x, double y, double z);

// Widens *e to contain o. An empty *e becomes o, whatever o holds; an empty
// o changes nothing in a non-empty *e. Returns 1 when a field changed or *e
// was empty, else 0.
int Extents_Add_Extents(Extents *e, Extents o);

// True exactly when min_x holds the empty bound; the other fields are not
// looked at.
bool Extents_Is_Empty(const Extents *e);

#endif  // GEOM_EXTENTS_H
