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
// The drawing is the scene's (scene.h), translated: what is kept is
// compact, per drawn element its class, name and shapes in view
// coordinates, gathered by layer group. The SVG is written once the extent
// of the drawing, which its view box needs, is known.
//
// Colours: the attribute's colour index modulo 16 through kPalette:
//    0 black      1 red          2 green         3 blue
//    4 ochre      5 magenta      6 teal          7 dark grey (white)
//    8 grey       9 light red   10 light green  11 light blue
//   12 gold      13 pink        14 light teal   15 light grey
#ifndef GEOEXPORT_TOOLS_GEO_RENDER_SVG_H
#define GEOEXPORT_TOOLS_GEO_RENDER_SVG_H

#include <string>
#include <vector>

#include "geofmt.h"
#include "scene.h"
#include "text.h"

namespace georender {

extern const char *const kPalette[16];

struct Options {
    int layer = -1;         // draw only the elements on this layer; -1 all
    bool fragment = false;  // no XML declaration: an <svg> to put inside HTML
};

// The banner's lines for a drawing with these problems (none when there
// are none): what is wrong, then the first problems.
std::vector<std::string> Banner_Lines(const std::vector<geofmt::Problem> &problems);

// A whole file decoded in memory, drawn with the scene's default options
// on options.layer; the banner names file.problems.
std::string Render_Svg(const geofmt::File &file, const Options &options);
// The scene, as SVG; the banner names its findings. Throws what the
// scene's source and out throw.
void Render_Svg(const scene::Scene &drawing, const Options &options, geofmt::Out &out);

// The same view for another back end (raster.h): the frame, then each
// primitive in view coordinates (the SVG's user units: x right, y down).
struct View_Point {
    double x, y;
};
struct Frame {
    double x0 = 0, top = 0, w = 0, h = 0;  // the view box, banner band included
    double px_w = 0, px_h = 0;             // the picture's size in pixels
    double stroke = 0, thin = 0;           // geometry's and dimensions' stroke widths
    double dash = 0, gap = 0;              // the dashes of an element without attributes
    double cross = 0, tolerance = 0;       // a point's half cross; the chord tolerance
    double font = 0, line = 0, band = 0;   // the banner's font size, line pitch, height
    bool errors = false;                   // the banner of errors (else of warnings)
    std::vector<std::string> banner;       // its lines, already cut to fit
};
struct Pen {
    const char *colour = "#000000";
    double width = 0;
    bool dashed = false;
};
class Painter {
public:
    virtual ~Painter() = default;
    virtual void Begin(const Frame &frame) = 0;
    // A rectangle filled, and stroked unless stroke is null.
    virtual void Rect(double x, double y, double w, double h, const char *fill, const char *stroke,
                      double width) = 0;
    virtual void Polyline(const std::vector<View_Point> &pts, bool closed, bool filled, const Pen &pen) = 0;
    // Centre c, radius r, from view angle a0 over sweep (radians, positive
    // from +x towards +y of the view).
    virtual void Arc(View_Point c, double r, double a0, double sweep, const Pen &pen) = 0;
    // Cubic segments: pts[0], then three points a segment.
    virtual void Bezier(const std::vector<View_Point> &pts, const Pen &pen) = 0;
    // A text at its anchor (0 start, 1 middle, 2 end of the baseline), e
    // and up the view images of its unit writing and up directions.
    virtual void Text(View_Point at, View_Point e, View_Point up, double size, int anchor,
                      const std::string &utf8, bool bold, const char *colour) = 0;
};
// Hands the scene's view to painter, as Render_Svg writes it.
void Paint(const scene::Scene &drawing, Painter &painter);

}  // namespace georender

#endif
