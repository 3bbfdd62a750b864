// geometry_file.h -- the geometry file writer (open_geo, Save_Geometry and
// close_geo are declared in the public header).
#ifndef GEOEXPORT_FILEIO_GEOMETRY_FILE_H
#define GEOEXPORT_FILEIO_GEOMETRY_FILE_H

#include "fileio/binio.h"
#include "geoexport.h"

// The two kinds of record the file writer writes itself, and the loader
// reads back.
//
// A model's record: its attribute index, then its placement in its
// parent's frame, row by row.
inline constexpr char kModelLetters[] =
    "l"
    "dddd"
    "dddd"
    "dddd"
    "dddd";
constexpr int kModelFileBytes = Bin_Letters_Size(kModelLetters);

// An attribute record, after its 2-byte length: the name as a text, status,
// phys_dep, group_links, the two user bits, user_word, colour, pen, user
// codes 3, 2 and 4, the 32 layer bytes as they lie in memory, user_long and
// model.
inline constexpr char kAttributeHeadLetters[] = "sbbibbiiibbb";
inline constexpr char kAttributeLayerLetters[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
inline constexpr char kAttributeTailLetters[] = "ll";
constexpr int kAttributeLayerBytes = Bin_Letters_Size(kAttributeLayerLetters);
constexpr int kAttributeFixedBytes =
    Bin_Letters_Size(kAttributeHeadLetters) + kAttributeLayerBytes + Bin_Letters_Size(kAttributeTailLetters);
static_assert(kAttributeLayerBytes == sizeof(ElementAttributes::layers), "one byte per 8 layers");

// The stream opened by open_geo, or null.
GeoFile *Geometry_File_Current(void);

#endif
