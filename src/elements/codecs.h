// codecs.h -- the table of element kinds, and the handlers shared by the
// kinds that hold no records.
//
// The line, polyline, set and the machining and surface types are
// registered with handler slots, but nothing in this library creates their
// records, so their tables stay empty and no record layout exists for them.
#ifndef GEOEXPORT_ELEMENTS_CODECS_H
#define GEOEXPORT_ELEMENTS_CODECS_H

#include <cstdint>

#include "db/registry.h"

// Every element kind, one row each, in the order of registration.
extern const ElementKind kElementKinds[];
extern const size_t kElementKindCount;

// Sets the flag to 0 and writes nothing.
int16_t Recordless_Write(GeoFile *stream, int16_t *section_flag);
// Reads nothing: 0 for a count of 0, else 62 (no layout to read them with).
int16_t Recordless_Read(GeoFile *stream, uint16_t version, uint32_t count);

#endif
