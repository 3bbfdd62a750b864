// raster_cairo.cpp -- the scene through cairo: the view (view.h) painted on
// a picture or a PDF page.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cairo_fonts.h"
#include "raster.h"
#include "text.h"
#include "view.h"

namespace georender {

namespace {

// The closure handed to cairo's stream functions. The FILE is not closed here, only written to. A
// failed write leaves its errno value in error, which Draw reads after painting to report the
// system's reason instead of cairo's general status.
struct Sink {
    std::FILE *to;
    int error = 0;
};

// Has the signature cairo asks of a stream writer, and serves the PNG and the PDF alike. A short
// fwrite counts as a failure, and returning the error status makes cairo put it on the surface or
// the call that wrote.
cairo_status_t Write(void *closure, const unsigned char *data, unsigned int length) {
    Sink &sink = *static_cast<Sink *>(closure);
    if (length > 0 && std::fwrite(data, 1, length, sink.to) != length) {
        // fwrite may fail without setting errno. EIO then keeps error non-zero, which is what Draw
        // tests.
        sink.error = errno != 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Reads "#rrggbb" and scales each channel to 0..1: "#ff8000" gives 1, 128/255 and 0. A null or
// malformed colour becomes black, and the three are reset together because sscanf may have stored
// some of them before it stopped.
void Set_Colour(cairo_t *cr, const char *hex) {
    unsigned r = 0, g = 0, b = 0;
    if (hex == nullptr || std::sscanf(hex, "#%2x%2x%2x", &r, &g, &b) != 3) r = g = b = 0;
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

using scene::P2;
using view::Prim;

// Draws in pixels: every view point is mapped here, so that no matrix of
// cairo's holds the drawing's own scale (which may be far from 1).
class Cairo_Painter : public view::Painter {
public:
    // Round caps and joins match those the SVG sets on its root element. The context keeps its own
    // copy of the font options, so they are destroyed at once.
    explicit Cairo_Painter(cairo_t *cr) : cr_(cr) {
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_font_options_t *o = fonts::Unhinted();
        cairo_set_font_options(cr_, o);
        cairo_font_options_destroy(o);
    }
    // Sets the mapping that At uses, so it has to run before anything is drawn. k_ is pixels per
    // view unit, one scale for both axes: a frame 50 units wide and 1000 pixels across gives 20.
    void Begin(const view::Frame &f) override {
        x0_ = f.x0;
        top_ = f.top;
        k_ = f.px_w / f.w;
        dash_[0] = f.dash * k_;
        dash_[1] = f.gap * k_;
        // These two stay in view units, unlike the dashes: the cross's arms are added to view
        // points before At maps them, and the tolerance goes to view::Samples together with an
        // unmapped primitive.
        cross_ = f.cross;
        tolerance_ = f.tolerance;
        // Comes last because Rect needs the mapping set above. An ARGB32 picture starts out
        // transparent, so this is what makes its background white.
        Rect(f.x0, f.top, f.w, f.h, "#ffffff", nullptr, 0);
    }
    void Banner(const view::Frame &f) override {
        const view::Banner_Style &c = f.Banner_Colours();
        Rect(f.x0, f.top, f.w, f.band, c.fill, c.edge, f.stroke);
        for (size_t k = 0; k < f.banner.size(); ++k) {
            // The baseline of line k lies k + 1 line heights below the frame's top, so the first
            // line fits under the edge. The text starts half a font size in, level, and the first
            // line alone is bold.
            Text({f.x0 + 0.5 * f.font, f.top + f.line * static_cast<double>(k + 1)}, {1, 0}, {0, -1}, f.font,
                 scene::Anchor::kStart, f.banner[k], k == 0, c.ink);
        }
    }
    // A picture keeps no structure, so groups and elements leave no trace here. Nothing is lost by
    // it, since Draw gets its pen with the primitive.
    void Group(int) override {}
    void End_Group(int) override {}
    void Element(const view::Item &, const view::Frame &) override {}
    void End_Element(const view::Item &) override {}
    void End() override {}

    void Draw(const Prim &p, const view::Pen &pen) override {
        switch (p.kind) {
            case Prim::Kind::kLine:
                Polyline(p.pts, false, false, pen);
                return;
            case Prim::Kind::kFill:
                // Filled and then stroked in the same colour, so the area also covers half a pen's
                // width outside its outline, as the SVG's polygon does.
                Polyline(p.pts, true, true, pen);
                return;
            case Prim::Kind::kCircle:
                Arc(p.pts[0], p.r, 0, geofmt::kTwoPi, pen);
                return;
            case Prim::Kind::kArc:
                Arc(p.pts[0], p.r, p.a0, p.sweep, pen);
                return;
            case Prim::Kind::kEllipse:
                // Drawn as a chain of sampled points, closed only if view::Closed says so. The SVG
                // takes its points from the same function.
                Polyline(view::Samples(p, tolerance_), view::Closed(p), false, pen);
                return;
            case Prim::Kind::kBezier:
                Bezier(p.pts, pen);
                return;
            case Prim::Kind::kCross: {
                const P2 q = p.pts[0];
                Polyline({{q.x - cross_, q.y}, {q.x + cross_, q.y}}, false, false, pen);
                Polyline({{q.x, q.y - cross_}, {q.x, q.y + cross_}}, false, false, pen);
                return;
            }
            case Prim::Kind::kText:
                Text(p.pts[0], p.pts[1], p.pts[2], p.size, p.anchor, p.text, false, pen.colour);
                return;
        }
    }

private:
    // A rectangle filled, and stroked unless stroke is null.
    void Rect(double x, double y, double w, double h, const char *fill, const char *stroke, double width) {
        // Only the corner is a position and goes through At. Width and height are lengths and take
        // the scale alone, without the offset.
        const P2 a = At({x, y});
        cairo_rectangle(cr_, a.x, a.y, w * k_, h * k_);
        Set_Colour(cr_, fill);
        if (stroke == nullptr) {
            cairo_fill(cr_);
            return;
        }
        // Keeps the path, which a plain fill would clear, so that Stroke can draw the edge along
        // it.
        cairo_fill_preserve(cr_);
        view::Pen pen;
        pen.colour = stroke;
        pen.width = width;
        Stroke(pen);
    }
    // A filled shape is closed even when closed is false. The path is kept through the fill
    // because Stroke needs it, and Stroke then clears it, so the next shape starts from an empty
    // path.
    void Polyline(const std::vector<P2> &pts, bool closed, bool filled, const view::Pen &pen) {
        if (pts.empty()) return;
        Move(pts[0]);
        for (size_t k = 1; k < pts.size(); ++k) Line(pts[k]);
        if (closed || filled) cairo_close_path(cr_);
        if (filled) {
            Set_Colour(cr_, pen.colour);
            cairo_fill_preserve(cr_);
        }
        Stroke(pen);
    }
    // Centre c, radius r, from view angle a0 over sweep (radians, positive
    // from +x towards +y of the view).
    void Arc(P2 c, double r, double a0, double sweep, const view::Pen &pen) {
        const P2 p = At(c);
        // Without a new sub-path cairo would join the current point, if there is one, to the start
        // of the arc with a straight line.
        cairo_new_sub_path(cr_);
        // The sign of the sweep has to choose the function. cairo_arc raises an end angle below
        // the start by whole turns, so from 0 over -pi/2 it would end at 3pi/2 and draw the other
        // three quarters.
        if (sweep >= 0) {
            cairo_arc(cr_, p.x, p.y, r * k_, a0, a0 + sweep);
        } else {
            cairo_arc_negative(cr_, p.x, p.y, r * k_, a0, a0 + sweep);
        }
        Stroke(pen);
    }
    void Bezier(const std::vector<P2> &pts, const view::Pen &pen) {
        if (pts.empty()) return;
        Move(pts[0]);
        // After the start point the points come in threes: two controls and an end, which starts
        // the next curve. Seven points give two curves, at k = 1 and 4; an incomplete last group
        // is not drawn. Written as k + 2 < size so that the unsigned size cannot wrap.
        for (size_t k = 1; k + 2 < pts.size(); k += 3) {
            const P2 a = At(pts[k]), b = At(pts[k + 1]), c = At(pts[k + 2]);
            cairo_curve_to(cr_, a.x, a.y, b.x, b.y, c.x, c.y);
        }
        Stroke(pen);
    }
    // A text at its anchor, e and up the view images of its unit writing
    // and up directions.
    void Text(P2 at, P2 e, P2 up, double size, scene::Anchor anchor, const std::string &utf8, bool bold,
              const char *colour) {
        // The text's frame in pixels: writing e, down -up, each a size long.
        const P2 o = At(at);
        // The columns of the font matrix. up is negated because y grows downwards in cairo's glyph
        // space: level text with e = (1, 0), up = (0, -1) and size * k_ = 20 gives xx = yy = 20
        // and zeros elsewhere.
        const double xx = e.x * size * k_, yx = e.y * size * k_, xy = -up.x * size * k_,
                     yy = -up.y * size * k_;
        // The area of the glyph frame in square pixels. It falls to zero when e and up become
        // parallel, as for a plane seen edge on, and is not finite when an input is not.
        const double det = xx * yy - xy * yx;
        if (!std::isfinite(det) || std::fabs(det) < 1e-6 || utf8.empty()) return;  // no extent to draw
        cairo_save(cr_);
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_matrix_t m;
        // No translation in the matrix: the position comes from the move below.
        cairo_matrix_init(&m, xx, yx, xy, yy, 0, 0);
        cairo_set_font_matrix(cr_, &m);
        // The advance along the writing, in units of the font matrix.
        cairo_text_extents_t ext;
        cairo_text_extents(cr_, utf8.c_str(), &ext);
        const double adv = ext.x_advance, adv_y = ext.y_advance;
        const double f = anchor == scene::Anchor::kStart ? 0.0 : anchor == scene::Anchor::kMiddle ? 0.5 : 1.0;
        // The advance is a vector in pixels, so the anchor also holds for turned text. A middle
        // anchor with an advance of (40, 30) starts (20, 15) before o.
        cairo_move_to(cr_, o.x - f * adv, o.y - f * adv_y);
        Set_Colour(cr_, colour);
        cairo_show_text(cr_, utf8.c_str());
        cairo_restore(cr_);
    }

    P2 At(P2 p) const { return {(p.x - x0_) * k_, (p.y - top_) * k_}; }
    void Move(P2 p) {
        const P2 q = At(p);
        cairo_move_to(cr_, q.x, q.y);
    }
    void Line(P2 p) {
        const P2 q = At(p);
        cairo_line_to(cr_, q.x, q.y);
    }
    void Stroke(const view::Pen &pen) {
        Set_Colour(cr_, pen.colour);
        cairo_set_line_width(cr_, pen.width * k_);
        // Set for each stroke because the context remembers the last pattern; a count of 0 turns
        // dashing off again after a dashed pen.
        cairo_set_dash(cr_, dash_, pen.dashed ? 2 : 0, 0);
        cairo_stroke(cr_);
    }

    // Borrowed: the caller creates and destroys the context, which must outlive the painter.
    cairo_t *cr_;
    double x0_ = 0, top_ = 0, k_ = 1;
    double dash_[2] = {0, 0};
    double cross_ = 0, tolerance_ = 0;
};

// Where the view is painted, then written; throws with the reason.
void Draw(const view::View &v, cairo_surface_t *surface, Sink &sink, const std::string &name) {
    cairo_t *cr = cairo_create(surface);
    {
        Cairo_Painter painter(cr);
        v.Paint(painter);
    }
    // cairo keeps the first error on the context and ignores later calls, so one look after
    // painting covers them. It has to be read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) {
        if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
            status = cairo_surface_write_to_png_stream(surface, Write, &sink);
        } else {
            // The picture is encoded only once painted, but a PDF surface writes through Write by
            // itself. Finishing it forces out the rest of the document, so that its status
            // includes those writes.
            cairo_surface_finish(surface);
            status = cairo_surface_status(surface);
        }
    }
    cairo_surface_destroy(surface);
    // Tested before the status, since a failed write sets both and only the sink knows the cause.
    // The surface is already destroyed when either of these throws.
    if (sink.error != 0) throw geofmt::Io_Error("cannot write " + name + ": " + std::strerror(sink.error));
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot draw " + name + ": " + cairo_status_to_string(status));
    }
}

}  // namespace

// raster.cpp defines the same two functions for a build without cairo, so a program links one file
// or the other.
bool Cairo_Available() { return true; }

void Render_Cairo(const scene::Scene &drawing, bool pdf, std::FILE *to, const std::string &name) {
    // One walk of the scene: the picture's size (the SVG's, in pixels or
    // points) is the frame's, known before anything is painted.
    const view::View v(drawing);
    // Rounded before the conversion to int below, which would cut 749.7 to 749 instead of giving
    // 750.
    const double w = std::round(v.Frame_Of().px_w), h = std::round(v.Frame_Of().px_h);
    Sink sink{to};
    // A failed creation gives a surface in an error state, not null. The context made from it
    // takes over the error, and Draw reports it. The surface holds the sink's address, so the sink
    // has to live until Draw has destroyed it.
    cairo_surface_t *surface =
        pdf ? cairo_pdf_surface_create_for_stream(Write, &sink, w, h)
            : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (pdf) {
        // No date: the same drawing gives the same bytes.
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "geo-render");
    }
    Draw(v, surface, sink, name);
}

}  // namespace georender
