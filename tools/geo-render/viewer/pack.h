// pack.h -- the scene packed for the canvas viewer: typed arrays that the
// page's script reads as they are, with no parsing.
//
// Coordinates are 32-bit floats in view coordinates (world (x, y) as
// (x, -y), as in the SVG) relative to the centre of the drawing's view box,
// so that a drawing far from the origin keeps its precision. The drawn
// elements are numbered in the SVG's order (layer groups ascending, the
// elements on no layer last, each group in the scene's order); their
// primitives are sorted into batches, one per layer group and style
// (colour, thin dimension stroke, dashed when the attribute record is
// missing), so that the page strokes a batch as one path.
//
// Columns of one value per element or per primitive (record index,
// attribute record, name, element number) are stored as runs of an
// arithmetic sequence (first index, first value, step): a drawing whose
// elements follow one another takes a few bytes for the whole column.
// Names are split into a prefix (a string) and a trailing decimal number.
//
// The layout of the binary (viewer.js reads it):
//   a table of arrays, each named, typed and aligned to 8 bytes; the
//   "meta" JSON (the view box, the batches, the layer groups, the banner)
//   comes first as UTF-8.
#ifndef GEOEXPORT_TOOLS_GEO_RENDER_VIEWER_PACK_H
#define GEOEXPORT_TOOLS_GEO_RENDER_VIEWER_PACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "geofmt.h"
#include "scene.h"
#include "text.h"

namespace viewer {

// The packed scene: bytes, little-endian.
struct Packed {
    std::vector<uint8_t> bytes;
    uint64_t elements = 0;    // drawn
    uint64_t primitives = 0;  // their lines, arcs, fills, crosses, texts, curves
};

// Packs the drawn elements of drawing. attribute_json(k) gives the fields
// of attribute record k as a JSON object without its name (empty when the
// record is unknown); the page shows it beside the element.
Packed Pack(const scene::Scene &drawing, const std::vector<std::string> &attribute_json,
            const std::vector<uint32_t> &attribute_of_record);

// The packed scene as base64 (RFC 4648, with padding), appended to out.
void Base64(const std::vector<uint8_t> &bytes, geofmt::Out &out);

}  // namespace viewer

#endif
