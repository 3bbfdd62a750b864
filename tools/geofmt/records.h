// records.h -- the rows of records.def as constant arrays: the table of the
// file's records that geofmt decodes by, and that tests take the section
// codes, tags and layouts from. Header only, so that a test of the library
// can read the table without linking the checker.
#ifndef GEOEXPORT_TOOLS_GEOFMT_RECORDS_H
#define GEOEXPORT_TOOLS_GEOFMT_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace geofmt {
namespace records {

// A GEO_TYPE row: an element type a database can register.
struct TypeRow {
    int type;
    uint16_t code;
    const char *tag;    // "" for none
    const char *name;   // plural noun
    const char *drawn;  // the class it is drawn as, "" for none
    int order;          // its place in the tools' order of kinds, 0 for none
    int attr;           // its records begin with attr_index
    int geo;            // the library marks it geometric
    const char *group;  // "always", "surface", "machining" or "type80"
};

// A GEO_SECTION row: a fixed section.
struct SectionRow {
    uint16_t code;
    const char *name;
    uint32_t count;
};

// A GEO_LAYOUT row: the records of a section code in files of versions
// first to last; framing "fixed", "framed" or "text"; the fields as
// "letter:name" or "letter*N:name", separated by spaces.
struct LayoutRow {
    uint16_t code;
    uint16_t first_version;
    uint16_t last_version;
    const char *framing;
    const char *fields;
};

#define GEO_SECTION(code, name, count)
#define GEO_LAYOUT(code, first, last, framing, fields)
#define GEO_TYPE(type, code, tag, name, drawn, order, attr, geo, group) \
    TypeRow{type, code, tag, name, drawn, order, attr, geo, group},
inline constexpr TypeRow kTypes[] = {
#include "records.def"
};
#undef GEO_TYPE
#define GEO_TYPE(type, code, tag, name, drawn, order, attr, geo, group)
#undef GEO_SECTION
#define GEO_SECTION(code, name, count) SectionRow{code, name, count},
inline constexpr SectionRow kSections[] = {
#include "records.def"
};
#undef GEO_SECTION
#define GEO_SECTION(code, name, count)
#undef GEO_LAYOUT
#define GEO_LAYOUT(code, first, last, framing, fields) LayoutRow{code, first, last, framing, fields},
inline constexpr LayoutRow kLayouts[] = {
#include "records.def"
};
#undef GEO_SECTION
#undef GEO_LAYOUT
#undef GEO_TYPE

// The row of an element type, or null.
inline const TypeRow *Type_Row(int type) {
    for (const TypeRow &t : kTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

}  // namespace records
}  // namespace geofmt

#endif
