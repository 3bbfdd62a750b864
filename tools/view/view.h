// view.h -- the XY view of a scene, for every output that draws it (SVG,
// PNG, PDF, the HTML page's canvas).
//
// The view projects the scene's shapes onto the XY plane with Y up (world
// (x, y) becomes view (x, -y), so that texts stay upright), as primitives in
// view coordinates: lines, filled arrowheads, circles and circular arcs
// where the view keeps a conic round, ellipses (sampled by the back end, to
// the tolerance the frame gives) where it does not, cubic Bezier curves,
// the cross of a point, texts. It walks the scene once, keeping what is
// drawn compact (per drawn element its class, name and primitives, gathered
// by layer group), and computes the frame from the extent of the drawing:
// the view box with its 5 % margin, the picture's size, the strokes by
// class, the palette and the banner with its lines cut to fit. A back end
// implements Painter and is handed the frame, then the banner, then each
// layer group and its elements' primitives.
//
// Colours: the attribute's colour index modulo 16 through kPalette:
//    0 black      1 red          2 green         3 blue
//    4 ochre      5 magenta      6 teal          7 dark grey (white)
//    8 grey       9 light red   10 light green  11 light blue
//   12 gold      13 pink        14 light teal   15 light grey
// An element whose attribute record is missing is drawn dashed.
#ifndef GEOEXPORT_TOOLS_VIEW_VIEW_H
#define GEOEXPORT_TOOLS_VIEW_VIEW_H

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "geofmt.h"
#include "plane.h"
#include "scene.h"

namespace view {

using scene::P2;

extern const char *const kPalette[16];

// The banner's colours: of a file with errors, and of one with warnings only.
struct Banner_Style {
    const char *fill, *edge, *ink;
};
extern const Banner_Style kErrorBanner, kWarningBanner;

// The banner's lines for a drawing with these problems (none when there
// are none): what is wrong, then the first problems.
std::vector<std::string> Banner_Lines(const std::vector<geofmt::Problem> &problems);

struct Frame {
    double x0 = 0, top = 0, w = 0, h = 0;  // the view box, banner band included
    double span = 0;                       // the larger side of the view box without the band
    double px_w = 0, px_h = 0;             // the picture's size in pixels
    double stroke = 0, thin = 0;           // geometry's and dimensions' stroke widths
    double dash = 0, gap = 0;              // the dashes of an element without attributes
    double cross = 0, tolerance = 0;       // a point's half cross; the chord tolerance
    double font = 0, line = 0, band = 0;   // the banner's font size, line pitch, height
    bool errors = false;                   // the banner of errors (else of warnings)
    size_t problems = 0;                   // the problems the banner stands for
    std::vector<std::string> banner;       // its lines, already cut to fit
    const Banner_Style &Banner_Colours() const { return errors ? kErrorBanner : kWarningBanner; }
};

// The stroke width of an element of class c.
double Stroke_Of(scene::Class c, const Frame &f);

// One primitive, in view coordinates.
//   kLine     pts[0] to pts[1]
//   kFill     a filled arrowhead: the triangle pts[0], pts[1], pts[2]
//   kCircle   centre pts[0], radius r
//   kArc      a circular arc: centre pts[0], radius r, from view angle a0
//             over sweep (radians; positive turns from +x towards +y of
//             the view)
//   kEllipse  pts[0] + cos t pts[1] + sin t pts[2], t from a0 over sweep
//   kBezier   cubic segments: pts[0], then three points per segment
//   kCross    a point's mark at pts[0], frame.cross on either side
//   kText     at pts[0] (the start of the baseline, its middle or its end
//             by anchor), pts[1] and pts[2] the view images of its unit
//             writing and up directions, size its height, r its width in
//             heights
struct Prim {
    enum class Kind : uint8_t { kLine, kFill, kCircle, kArc, kEllipse, kBezier, kCross, kText };
    Prim(Kind k, std::vector<P2> points) : kind(k), pts(std::move(points)) {}
    Kind kind;
    std::vector<P2> pts;
    double r = 0;
    double a0 = 0, sweep = 0;
    double size = 0;
    scene::Anchor anchor = scene::Anchor::kStart;
    std::string text;  // UTF-8
};

// An ellipse as points, each chord within tolerance of the curve (the
// first not repeated at the end of a whole turn).
std::vector<P2> Samples(const Prim &ellipse, double tolerance);
bool Closed(const Prim &ellipse);

// How an element's primitives are stroked: its colour, the width of its
// class, dashed when its attribute record is missing.
struct Pen {
    const char *colour = "#000000";
    double width = 0;
    bool dashed = false;
};

// A drawn element as a painter gets it.
struct Item {
    scene::Class cls = scene::Class::kPoint;
    uint64_t record = 0;
    int64_t attr = -1;    // -1: the attribute record is missing
    unsigned colour = 0;  // the index modulo 16
    std::string name;     // UTF-8; "" when it has none
    std::string note;     // of its other layers, when drawn in the group of its lowest; or ""
    int group = -1;       // its layer group: the layer it is drawn on, -1 for none
    size_t prims = 0;
    Pen pen;
};

class Painter {
public:
    virtual ~Painter() = default;
    // The frame, before anything is drawn.
    virtual void Begin(const Frame &frame) = 0;
    // The banner, when frame.banner is not empty.
    virtual void Banner(const Frame &frame) = 0;
    // A layer group (-1: the elements on no layer), before its elements.
    virtual void Group(int layer) = 0;
    virtual void End_Group(int layer) = 0;
    // An element, before its item.prims primitives, each drawn with pen.
    virtual void Element(const Item &item, const Frame &frame) = 0;
    virtual void Draw(const Prim &p, const Pen &pen) = 0;
    virtual void End_Element(const Item &item) = 0;
    virtual void End() = 0;
};

class View {
public:
    // Walks the scene once: the drawn elements of each layer group (of the
    // layer the scene is drawn on, when it is), their extent, the frame.
    explicit View(const scene::Scene &drawing);
    ~View();
    View(const View &) = delete;
    View &operator=(const View &) = delete;
    const Frame &Frame_Of() const;
    // Hands the frame, the banner and each group's elements to painter:
    // layers in ascending order, the elements on no layer last.
    void Paint(Painter &painter) const;
    // The same, the elements in the scene's order, with no calls of Group
    // and End_Group (each item names its group).
    void Paint_In_Scene_Order(Painter &painter) const;

private:
    class Store;
    std::unique_ptr<Store> store_;
};

}  // namespace view

#endif
