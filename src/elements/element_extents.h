// element_extents.h -- the bounding box of any element, by its kind.
#ifndef GEOEXPORT_ELEMENTS_ELEMENT_EXTENTS_H
#define GEOEXPORT_ELEMENTS_ELEMENT_EXTENTS_H

#include <cstdint>

#include "geom/extents.h"

// Widens e by the element (type, index): points, segments, circles, arcs
// and texts by their geometry; splines, profiles, dimensions, families and
// groups by the box stored in their record. A type outside 0 to 255, a
// type without records or a record that does not exist adds nothing.
void Element_Extents_Add(Extents *e, int16_t type, int32_t index);

#endif
