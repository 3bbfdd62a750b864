// element_types.h -- the numbers of the element kinds this library creates
// or writes; each is also its record table's number. Their rows are in
// elements/codecs.cpp.
#ifndef GEOEXPORT_ELEMENTS_ELEMENT_TYPES_H
#define GEOEXPORT_ELEMENTS_ELEMENT_TYPES_H

#include "db/registry.h"

enum : ElementType {
    kTypePoint = 0,
    kTypeLine = 1,
    kTypeSegment = 2,
    kTypeCircle = 3,
    kTypeArc = 4,
    kTypeSpline = 5,
    kTypeProfile = 11,
    kTypeText = 13,
    kTypeDimension = 15,
    kTypeFamily = 20,
    kTypeGroup = 21,
    kTypePole = 31,
    kTypeMachining = 51,
};

#endif
