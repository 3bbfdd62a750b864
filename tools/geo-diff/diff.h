// diff.h -- two geometry files compared element by element, over geofmt.
//
// Each file is read through the tools' decoder (never the library), so a
// file no library could load is compared all the same, as long as the
// decoder reads it whole. Of a file of several saves the last is compared:
// the one a load keeps.
//
// Elements are the records of the kinds whose records have an attribute
// block. Within a kind, two elements are the same element when they have
// the same name and the name is given to one element only on each side;
// the others are paired in file order. Each pair is compared field by
// field: the record's fields (the reference lists as the elements they
// name, a spline's poles in place of its first pole's index) and the
// attribute block's (its model as the model it names). What the save
// computes from the rest is not compared: the attribute index, the extents
// blocks, the directory; nor the time stamp. The other header fields and
// the setup sections (the arguments of the save) only with
// Options::header.
//
// With Options::world the elements are compared as a drawing shows them:
// in world coordinates through their model chains, a circle and an arc as
// one kind (a conic: centre, semi-axes, normal, ends), a spline as points
// of its curve, composites by their members' names, dead elements left
// out and the models themselves not compared (docs/tools.md).
#ifndef GEOEXPORT_TOOLS_GEO_DIFF_DIFF_H
#define GEOEXPORT_TOOLS_GEO_DIFF_DIFF_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "geofmt.h"
#include "text.h"

namespace geodiff {

// A file that cannot be compared: unreadable, or damaged so that the
// decoder cannot read it whole. what() says which and where.
class Trouble : public std::runtime_error {
public:
    explicit Trouble(const std::string &what) : std::runtime_error(what) {}
};

// The last save of a file, decoded: its sections with their records.
struct Decoded {
    std::string name;  // as the messages give it
    std::vector<geofmt::Section> sections;

    const geofmt::Section *Find(uint16_t code) const;
};

// Reads the file at path (named name in messages). Throws Trouble
// "NAME: damaged: offset N: PROBLEM" when the decoder finds an error (a
// warning does not stop it), and what the source throws (geofmt::Io_Error).
Decoded Read(const std::string &path, const std::string &name);
// The same for an image in memory.
Decoded Read(const uint8_t *data, size_t size, const std::string &name);

struct Options {
    double tolerance = 1e-9;  // reals differ when further apart than this
    bool header = false;      // compare the header and the setup sections too
    bool world = false;       // compare as drawn, in world coordinates
};

// One side of a difference: the element (index -1 and no name for a
// count or a header field) and its value, as text and as JSON.
struct Side {
    bool present = false;  // false: the element is only on the other side
    std::string section;   // with world, for a conic: "circles" or "arcs"
    int64_t index = -1;
    std::string name;  // the element's name, its bytes
    std::string text;  // the value as the text output gives it
    std::string json;  // the value as JSON
};

// One difference: the kind ("segments", "header", "conics" with world),
// the field ("" when an element is on one side only, "count" for the
// numbers of elements of a kind) and the two sides.
struct Difference {
    std::string kind;
    std::string field;
    Side first, second;
};

std::vector<Difference> Compare(const Decoded &a, const Decoded &b, const Options &options);

// One line per difference:
//   KIND #I "NAME" / #J "NAME": FIELD: VALUE -> VALUE
//   KIND #I "NAME" / -: only in FIRST
//   KIND - / #J "NAME": only in SECOND
//   KIND: count: N -> M
void Write_Text(const std::vector<Difference> &diffs, const Decoded &a, const Decoded &b, geofmt::Out &out);
// One JSON object: the files, "same", and "differences", each with its
// "kind", "field" (null for an element on one side only), "first" and
// "second" (null on the side that lacks the element; else "index",
// "name" and "value").
void Write_Json(const std::vector<Difference> &diffs, const Decoded &a, const Decoded &b,
                const Options &options, geofmt::Out &out);

}  // namespace geodiff

#endif
