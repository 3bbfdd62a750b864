// svg.cpp -- the XY view of a geometry file as SVG.
#include "svg.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plane.h"
#include "text.h"
#include "view.h"

namespace georender {

namespace {

using geofmt::Format;
using geofmt::kPi;
using geofmt::kTwoPi;
using scene::P2;
using view::Prim;

// UTF-8 text for XML character data or an attribute value: markup
// escaped (the scene has already replaced control characters).
std::string Xml_Utf8(const std::string &utf8) {
    // Works byte by byte, which UTF-8 allows: the bytes of a multi-byte character are 0x80 or
    // above and cannot match these four. The apostrophe is left as it is, so attribute values have
    // to stand in double quotes.
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        switch (ch) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// The point at angle t of the unit circle, exact at the quarter turns, so
// that an arc ending on an axis ends there without a rounding residue.
P2 On_Circle(double t) {
    // q is the angle in quarter turns and n the nearest whole number of them. For t = pi both are
    // 2 and the result is exactly (-1, 0), where sin(pi) in doubles would leave about 1.2e-16.
    const double q = t / (kPi / 2), n = std::round(q);
    if (std::fabs(q - n) < 1e-12) {
        // Brings n into 0..3, negative angles too: -1 becomes 3, the point (0, -1). The reduction
        // is done in double because a large n might not fit an int.
        switch (static_cast<int>(std::fmod(std::fmod(n, 4.0) + 4.0, 4.0))) {
            case 0:
                return {1, 0};
            case 1:
                return {0, 1};
            case 2:
                return {-1, 0};
            default:
                return {0, -1};
        }
    }
    return {std::cos(t), std::sin(t)};
}

std::string Num(double v) { return Format("%.9g", v == 0.0 ? 0.0 : v); }  // no "-0"
std::string Pt(P2 p) { return Num(p.x) + "," + Num(p.y); }

// The form of a points attribute: (0, 0) and (10, 5) give "0,0 10,5", and no points give an empty
// string.
std::string Points(const std::vector<P2> &pts) {
    std::string out;
    for (const P2 &q : pts) out += (out.empty() ? "" : " ") + Pt(q);
    return out;
}

// Hyphens are broken up with spaces, searching again from the same place so that longer runs are
// caught: "a--b" becomes "a- b", and "---" becomes "- -" and then gets a space at its end.
std::string Comment(const std::string &s) {
    std::string t = Xml_Utf8(s);
    // "--" may not appear inside a comment.
    for (size_t k = t.find("--"); k != std::string::npos; k = t.find("--", k)) t.replace(k, 2, "- ");
    if (!t.empty() && t.back() == '-') t += ' ';
    return "<!-- " + t + " -->";
}

// The view written as SVG, element by element as the view hands them.
class Svg_Painter : public view::Painter {
public:
    // Keeps references to both arguments, so they have to outlive the painter.
    Svg_Painter(const Options &options, geofmt::Out &out) : options_(options), out_(out) {}

    void Begin(const view::Frame &f) override {
        // Kept by address, since Element and Prim_Svg read the stroke, cross and tolerance from it
        // later. The frame has to stay alive until painting ends.
        frame_ = &f;
        // An XML declaration may stand only at the very start of a document, so a fragment goes
        // without one.
        if (!options_.fragment) out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // The viewBox is in view units and the width and height in pixels, so the viewer does the
        // scaling and coordinates are written unscaled. Fill, caps, joins and stroke width are
        // inherited from here, which is why most shapes do not repeat them.
        out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + Num(f.x0) + " " + Num(f.top) + " " +
                    Num(f.w) + " " + Num(f.h) + "\" width=\"" + Format("%.0f", f.px_w) + "\" height=\"" +
                    Format("%.0f", f.px_h) +
                    "\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke-width=\"" +
                    Num(f.stroke) + "\">\n";
        out_ << Comment(options_.layer >= 0 ? Format("XY view, Y up, layer %d only", options_.layer)
                                            : std::string("XY view, Y up; one group per layer")) +
                    "\n";
        out_ << "<rect x=\"" + Num(f.x0) + "\" y=\"" + Num(f.top) + "\" width=\"" + Num(f.w) +
                    "\" height=\"" + Num(f.h) + "\" fill=\"#ffffff\" stroke=\"none\"/>\n";
        // Starts with a space because Element appends it straight to a list of attributes.
        dashed_ = " stroke-dasharray=\"" + Num(f.dash) + " " + Num(f.gap) + "\"";
    }

    void Banner(const view::Frame &f) override {
        const view::Banner_Style &c = f.Banner_Colours();
        // The count is the frame's number of problems, not the number of banner lines written
        // below.
        out_ << Format("<g id=\"banner\" data-problems=\"%zu\">\n", f.problems);
        out_ << "  <rect x=\"" + Num(f.x0) + "\" y=\"" + Num(f.top) + "\" width=\"" + Num(f.w) +
                    "\" height=\"" + Num(f.band) + "\" fill=\"" + c.fill + "\" stroke=\"" + c.edge + "\"/>\n";
        for (size_t k = 0; k < f.banner.size(); ++k) {
            // Line k has its baseline k + 1 line heights below the top of the frame, and the first
            // is bold, as in the cairo banner.
            out_ << "  <text x=\"" + Num(f.x0 + 0.5 * f.font) + "\" y=\"" +
                        Num(f.top + f.line * static_cast<double>(k + 1)) + "\" font-size=\"" + Num(f.font) +
                        "\" font-family=\"sans-serif\"" + (k == 0 ? " font-weight=\"bold\"" : "") +
                        " fill=\"" + c.ink + "\" stroke=\"none\">" + geofmt::Xml_Escape(f.banner[k]) +
                        "</text>\n";
        }
        out_ << "</g>\n";
    }

    // A negative layer stands for elements without one. Layer 7 opens a group with the id layer-7,
    // while the others go under no-layer.
    void Group(int layer) override {
        out_ << (layer >= 0 ? Format("<g id=\"layer-%d\" data-layer=\"%d\">\n", layer, layer)
                            : std::string("<g id=\"no-layer\">\n"));
    }
    void End_Group(int) override { out_ << "</g>\n"; }

    // Writes nothing yet: it prepares the attributes in head_ and starts text_, which Draw extends
    // and End_Element writes out.
    void Element(const view::Item &item, const view::Frame &) override {
        const char *cls = scene::kClassNames[static_cast<size_t>(item.cls)];
        std::string name = item.name;
        // An unnamed element is called by its class name followed by its record number, so
        // data-name is not left empty.
        if (name.empty()) name = Format("%s%llu", cls, static_cast<unsigned long long>(item.record));
        colour_ = item.pen.colour;
        // Starts with a space so that it can follow a tag name directly, both on a shape and on a
        // group.
        head_ = std::string(" class=\"") + cls + "\" data-name=\"" + Xml_Utf8(name) + "\" data-record=\"" +
                Format("%llu", static_cast<unsigned long long>(item.record)) + "\"";
        // An element whose attribute record is missing: drawn dashed, in
        // black, whatever its status was.
        head_ += item.attr >= 0 ? Format(" data-attr=\"%u\"", static_cast<unsigned>(item.attr))
                                : " data-attr=\"missing\"" + dashed_;
        // The svg element's stroke width is the geometry's: another is said.
        if (item.pen.width != frame_->stroke) head_ += " stroke-width=\"" + Num(item.pen.width) + "\"";
        text_.clear();
        if (!item.note.empty()) text_ += "  " + Comment(name + " " + item.note) + "\n";
        // With one primitive the attributes go on the shape itself; otherwise a group carries
        // them, even around nothing. item.prims therefore has to agree with the number of Draw
        // calls that follow: if it said 1 and two came, both shapes would carry the same
        // attributes.
        single_ = item.prims == 1;
        if (!single_) text_ += "  <g" + head_ + ">\n";
    }

    // The pen is not used: the colour was kept by Element, while width and dashes are in head_.
    // Inside a group the shape gets an empty head and inherits those two from the group.
    void Draw(const Prim &p, const view::Pen &) override {
        text_ +=
            single_ ? "  " + Prim_Svg(p, head_, colour_) + "\n" : "    " + Prim_Svg(p, "", colour_) + "\n";
    }

    // The element goes out in one piece, its group closed first if Element opened one.
    void End_Element(const view::Item &) override {
        if (!single_) text_ += "  </g>\n";
        out_ << text_;
    }

    void End() override { out_ << "</svg>\n"; }

private:
    // Returns one shape as a complete tag. head is either empty or begins with a space. The
    // coordinates are the view's own, with no scale applied.
    std::string Prim_Svg(const Prim &p, const std::string &head, const std::string &colour) const {
        const double cross = frame_->cross, tolerance = frame_->tolerance;
        const std::string stroke = " stroke=\"" + colour + "\"";
        switch (p.kind) {
            case Prim::Kind::kLine:
                return "<line" + head + " x1=\"" + Num(p.pts[0].x) + "\" y1=\"" + Num(p.pts[0].y) +
                       "\" x2=\"" + Num(p.pts[1].x) + "\" y2=\"" + Num(p.pts[1].y) + "\"" + stroke + "/>";
            case Prim::Kind::kFill:
                return "<polygon" + head + " points=\"" + Points(p.pts) + "\"" + stroke + " fill=\"" +
                       colour + "\"/>";
            case Prim::Kind::kCircle:
                return "<circle" + head + " cx=\"" + Num(p.pts[0].x) + "\" cy=\"" + Num(p.pts[0].y) +
                       "\" r=\"" + Num(p.r) + "\"" + stroke + "/>";
            case Prim::Kind::kArc: {
                // A whole turn in two halves: an SVG arc joins two distinct points.
                const P2 c = p.pts[0];
                // Goes through On_Circle so that arcs meeting an axis get exact end points.
                const auto at = [&](double t) { return c + p.r * On_Circle(t); };
                const std::string radii = " A" + Num(p.r) + "," + Num(p.r) + " 0 ";
                const std::string turn = p.sweep > 0 ? "1 " : "0 ";  // 1: the view's positive angles
                std::string d = "M" + Pt(at(p.a0));
                // Renderers leave out an arc whose ends coincide, hence the stop halfway round.
                // The second half returns to the point at a0 itself, not at a0 + sweep, so the
                // path closes on the very coordinates it started from.
                if (std::fabs(p.sweep) >= kTwoPi) {
                    d +=
                        radii + "0," + turn + Pt(at(p.a0 + p.sweep / 2)) + radii + "0," + turn + Pt(at(p.a0));
                } else {
                    // Two points and a radius fit a short and a long arc, and the first flag asks
                    // for the long one beyond half a turn. Radius 10 about the origin from 0 over
                    // 3pi/2 gives "M10,0 A10,10 0 1,1 0,-10".
                    d += radii + (std::fabs(p.sweep) > kPi ? "1," : "0,") + turn + Pt(at(p.a0 + p.sweep));
                }
                return "<path" + head + " d=\"" + d + "\"" + stroke + "/>";
            }
            case Prim::Kind::kEllipse: {
                // Sampled to the frame's tolerance, not written as an SVG ellipse. A polygon draws
                // the closing side itself, while a polyline leaves a partial ellipse open.
                return std::string(view::Closed(p) ? "<polygon" : "<polyline") + head + " points=\"" +
                       Points(view::Samples(p, tolerance)) + "\"" + stroke + "/>";
            }
            case Prim::Kind::kBezier: {
                std::string d = "M" + Pt(p.pts[0]);
                // Two controls and an end point per curve, after the start point: four points give
                // one C command, seven give two. Points short of a full group are left out.
                for (size_t k = 1; k + 2 < p.pts.size(); k += 3) {
                    d += " C" + Pt(p.pts[k]) + " " + Pt(p.pts[k + 1]) + " " + Pt(p.pts[k + 2]);
                }
                return "<path" + head + " d=\"" + d + "\"" + stroke + "/>";
            }
            case Prim::Kind::kCross: {
                const P2 q = p.pts[0];
                // Two strokes in one path: a cross of half-size 1 at (5, 5) is "M4,5 H6 M5,4 V6".
                return "<path" + head + " d=\"M" + Num(q.x - cross) + "," + Num(q.y) + " H" +
                       Num(q.x + cross) + " M" + Num(q.x) + "," + Num(q.y - cross) + " V" + Num(q.y + cross) +
                       "\"" + stroke + "/>";
            }
            case Prim::Kind::kText: {
                const P2 q = p.pts[0];
                std::string out = "<text" + head + " x=\"" + Num(q.x) + "\" y=\"" + Num(q.y) +
                                  "\" font-size=\"" + Num(p.size) + "\" font-family=\"sans-serif\" fill=\"" +
                                  colour + "\" stroke=\"none\"";
                if (p.anchor != scene::Anchor::kStart) {
                    out += std::string(" text-anchor=\"") +
                           (p.anchor == scene::Anchor::kMiddle ? "middle" : "end") + "\"";
                }
                // Upright: the up direction a quarter turn from the writing,
                // both of unit length; written as a turn about the anchor.
                // Else (a plane seen askew, a stretch, a mirror) the text's
                // frame as a matrix.
                const P2 e = p.pts[1], up = p.pts[2];
                // With y growing downwards, the upright partner of e is (e.y, -e.x): e = (1, 0)
                // goes with up = (0, -1). Mirrored text has up = (0, 1) there and fails the last
                // test, so it takes the matrix branch.
                const bool upright = std::fabs(Length(e) - 1) <= 1e-9 && std::fabs(up.x - e.y) <= 1e-9 &&
                                     std::fabs(up.y + e.x) <= 1e-9;
                if (upright) {
                    // In degrees, as rotate expects, positive from +x towards +y of the view. e =
                    // (0, -1) gives -90, text that reads upwards. Level text gets no transform.
                    const double angle = std::atan2(e.y, e.x) * 180.0 / kPi;
                    if (angle != 0.0) {
                        out += " transform=\"rotate(" + Num(angle) + " " + Num(q.x) + " " + Num(q.y) + ")\"";
                    }
                } else {
                    // Starts the tag again with x and y at 0, because the matrix carries the
                    // position: an anchor left in x and y would be stretched and turned as well.
                    out = "<text" + head + " x=\"0\" y=\"0\" font-size=\"" + Num(p.size) +
                          "\" font-family=\"sans-serif\" fill=\"" + colour + "\" stroke=\"none\"";
                    if (p.anchor != scene::Anchor::kStart) {
                        out += std::string(" text-anchor=\"") +
                               (p.anchor == scene::Anchor::kMiddle ? "middle" : "end") + "\"";
                    }
                    // The columns are e, the negated up and the anchor. SVG glyphs have y
                    // downwards, hence the negation: mirrored text with e = (1, 0) and up = (0, 1)
                    // gets 1 0 0 -1 and then its position.
                    out += " transform=\"matrix(" + Num(e.x) + " " + Num(e.y) + " " + Num(-up.x) + " " +
                           Num(-up.y) + " " + Num(q.x) + " " + Num(q.y) + ")\"";
                }
                return out + ">" + Xml_Utf8(p.text) + "</text>";
            }
        }
        return "";
    }

    const Options &options_;
    geofmt::Out &out_;
    // Null until Begin has run, and read without a test by Element and Prim_Svg.
    const view::Frame *frame_ = nullptr;
    // dashed_ is made once in Begin and holds for the whole drawing. The other three belong to the
    // current element and are set anew by Element.
    std::string dashed_, head_, colour_, text_;
    bool single_ = false;
};

}  // namespace

// Builds the scene itself and returns the SVG as a string. Only the layer is passed on from
// options; the remaining scene options keep their defaults, so a caller that needs others has to
// build the scene and use the overload below.
std::string Render_Svg(const geofmt::File &file, const Options &options) {
    scene::Options so;
    so.layer = options.layer;
    const scene::Scene drawing(file, so);
    geofmt::Out out;
    Render_Svg(drawing, options, out);
    return out.Text();
}

void Render_Svg(const scene::Scene &drawing, const Options &options, geofmt::Out &out) {
    Options o = options;
    // The scene has already chosen its elements, so its layer replaces the caller's and the
    // comment at the head of the SVG names what was really drawn. The copy is a local declared
    // before the painter, which keeps a reference to it.
    o.layer = drawing.Opts().layer;
    const view::View v(drawing);
    Svg_Painter painter(o, out);
    v.Paint(painter);
}

}  // namespace georender
