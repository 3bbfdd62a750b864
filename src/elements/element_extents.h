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

// The extents handlers of the kinds' rows (elements/codecs.cpp): each
// widens e by one record of its kind.
void Point_Extents(Extents *e, const void *record);
void Segment_Extents(Extents *e, const void *record);
void Circle_Extents(Extents *e, const void *record);
void Arc_Extents(Extents *e, const void *record);
void Text_Extents(Extents *e, const void *record);
// A kind whose record keeps the box of its members (or of its curve).
template <class Record>
void Stored_Extents(Extents *e, const void *record) {
    Extents_Add_Extents(e, static_cast<const Record *>(record)->extents);
}

#endif
