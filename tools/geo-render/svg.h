// svg.h -- draws the XY view of a decoded geometry file as SVG.
//
// What is drawn: points (a small cross), segments, circles, arcs, texts,
// curve splines (exact cubic Bezier segments from their poles) and
// dimensions, drawn in full as a drafter draws them from the fields of the
// record: extension lines, dimension lines, arrowheads, values, leaders and
// arcs (docs/rendering.md gives the conventions). Profiles, families and
// groups are drawn through their members; models place the elements that
// name them. Elements whose status is 0 (dead) or 2 (hidden) are left out.
// Circles and arcs seen face on are exact SVG circles and arcs; others are
// ellipses, sampled to a tolerance the drawing's size sets. Strokes are in
// drawing units, from the size of the view, with round joins and caps.
// A file with problems gets a banner above the drawing naming the first.
//
// Y points up in the drawing: world (x, y) becomes SVG (x, -y), so that
// texts stay upright. Each element is one SVG node (or a <g> of its parts)
// with a class naming its kind ("point", "segment", "circle", "arc",
// "text", "spline", "dimension"), data-name its attribute name, data-record
// its record index and data-attr its attribute record ("missing" when the
// file lacks it: then drawn dashed), inside one <g> per layer ("layer-N",
// an element on several layers in the group of its lowest, said in a
// comment before it; "no-layer" for elements on none).
//
// The drawing is the view's (tools/view/view.h: its primitives, frame,
// strokes, palette and banner), translated into SVG elements.
#ifndef GEOEXPORT_TOOLS_GEO_RENDER_SVG_H
#define GEOEXPORT_TOOLS_GEO_RENDER_SVG_H

#include <string>

#include "geofmt.h"
#include "scene.h"
#include "text.h"

namespace georender {

struct Options {
    int layer = -1;         // draw only the elements on this layer; -1 all
    bool fragment = false;  // no XML declaration: an <svg> to put inside HTML
};

// A whole file decoded in memory, drawn with the scene's default options
// on options.layer; the banner names file.problems.
std::string Render_Svg(const geofmt::File &file, const Options &options);
// The scene, as SVG; the banner names its findings. Throws what the
// scene's source and out throw.
void Render_Svg(const scene::Scene &drawing, const Options &options, geofmt::Out &out);

}  // namespace georender

#endif
