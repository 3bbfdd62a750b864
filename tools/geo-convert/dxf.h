// dxf.h -- a geometry file as an ASCII DXF drawing (AutoCAD 2000, AC1015).
//
// What becomes what (docs/dxf.md says why):
//   point                POINT
//   segment              LINE
//   circle               CIRCLE, with the extrusion of its normal
//   arc                  ARC in the plane of its orientation (a whole turn:
//                        CIRCLE); ELLIPSE where a model's transform makes it
//                        one
//   text                 TEXT with its height and rotation, in its plane
//   spline               SPLINE of degree 3 over its poles, uniform knots
//   dimension 0 to 4     DIMENSION with its block *Dn: extension lines,
//                        dimension line or arc, arrowheads, text
//   dimension 5          LEADER from the annotated point to the text position
//   group, family,
//   profile              GROUP of the entities of its members
//   model                applied to the coordinates of its elements
// Each element goes on layer "L<n>" of its lowest layer ("0" for none), in
// the colour of its index through the palette (the layer's colour when they
// are the same), with its name in the extended data of "GEOEXPORT". Dead
// elements are left out; hidden ones are written invisible (group code 60).
//
// The scene is walked twice, one record at a time: first to find the
// layers, their colours and the extents that the header and the tables
// need, then to write. The shapes, the dimensions' drafting sizes and the
// composites are the scene's; what is kept here is a bit per element
// written.
#ifndef GEOEXPORT_TOOLS_GEO_CONVERT_DXF_H
#define GEOEXPORT_TOOLS_GEO_CONVERT_DXF_H

#include <cstdint>
#include <string>
#include <vector>

#include "geofmt.h"
#include "scene.h"
#include "text.h"

namespace geoconvert {

// The ACI colour of each colour index of the palette (index modulo 16).
extern const int kAci[16];

// What a conversion wrote and what it left out.
struct Report {
    uint64_t entities = 0;  // in the model space, blocks' contents not counted
    uint64_t blocks = 0;    // dimension blocks
    uint64_t groups = 0;
    uint64_t layers = 0;  // besides "0"
    uint64_t dead = 0;    // elements left out because they are dead
    uint64_t hidden = 0;  // written invisible
    // Elements left out for another reason, with the reason, e.g.
    // "CIR3: radius 0"; the first few only, and how many in all.
    std::vector<std::string> left_out;
    uint64_t left_out_count = 0;
};

struct Dxf_Options {
    int units = 0;  // $INSUNITS: 0 unitless, 4 millimetres, 1 inches, ...
};

// $INSUNITS of a unit's name ("mm", "cm", "m", "in", "ft", "none"), or -1.
int Units_Code(const std::string &name);

// Writes the scene of the file of this outline as DXF: its elements, and
// its composites as groups. Throws what the scene's source and out throw,
// and geofmt::Io_Error when the file changes between the reads.
Report Write_Dxf(const geofmt::Outline &outline, const scene::Scene &drawing, const Dxf_Options &options,
                 geofmt::Out &out);

}  // namespace geoconvert

#endif
