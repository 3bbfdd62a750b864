// raster_cairo.cpp -- the scene through cairo: the SVG's view (svg.h's
// Painter) drawn on a picture or a PDF page, and text widths from cairo's
// sans-serif face.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster.h"
#include "svg.h"
#include "text.h"

namespace georender {

namespace {

// Font options that keep a text's advance proportional to its size, so
// that the measured widths hold at any scale.
cairo_font_options_t *Unhinted() {
    // The caller owns the result. Both users destroy it right after handing it to cairo, which
    // keeps its own copy.
    cairo_font_options_t *o = cairo_font_options_create();
    // Hinted metrics round advances to whole pixels: 5.56 would become 6 at a small size, and the
    // error would change with the scale.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    return o;
}

// Measures at size 100 and divides by it, so Advance answers for a text of size 1. An x_advance of
// 556 gives 5.56, which a text of size 12 multiplies to about 66.7.
class Cairo_Text_Metrics : public scene::Metrics {
public:
    Cairo_Text_Metrics() {
        cairo_font_face_t *face =
            cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_matrix_t size, ctm;
        cairo_matrix_init_scale(&size, kSize, kSize);
        cairo_matrix_init_identity(&ctm);
        cairo_font_options_t *options = Unhinted();
        font_ = cairo_scaled_font_create(face, &size, &ctm, options);
        cairo_font_options_destroy(options);
        // The scaled font holds its own reference to the face, so ours can go.
        cairo_font_face_destroy(face);
    }
    ~Cairo_Text_Metrics() override { cairo_scaled_font_destroy(font_); }
    double Advance(const std::string &utf8) const override {
        // Cairo reports failure through an object in an error state, not a null pointer; the
        // estimate then stands in for the measured width.
        if (cairo_scaled_font_status(font_) != CAIRO_STATUS_SUCCESS) {
            return scene::Estimated_Metrics().Advance(utf8);
        }
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(font_, utf8.c_str(), &e);
        return e.x_advance / kSize;
    }

private:
    static constexpr double kSize = 100;
    cairo_scaled_font_t *font_ = nullptr;
};

// Carries the target file and the write error through cairo's C callback. The surface keeps a
// pointer to it, so it must outlive the surface.
struct Sink {
    std::FILE *to;
    int error = 0;
};

// Called by cairo with each piece of output. It reports failure by status and must not throw,
// since cairo's C frames lie between it and Draw.
cairo_status_t Write(void *closure, const unsigned char *data, unsigned int length) {
    Sink &sink = *static_cast<Sink *>(closure);
    if (length > 0 && std::fwrite(data, 1, length, sink.to) != length) {
        // A short write may leave errno at 0; EIO then keeps error nonzero, which is what Draw
        // tests.
        sink.error = errno != 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void Set_Colour(cairo_t *cr, const char *hex) {
    unsigned r = 0, g = 0, b = 0;
    // Needs all six digits: "#c00000" gives red 192/255, but "#fff" fills only two values and so
    // becomes black, as null does. The reset clears what a partial match left behind.
    if (hex == nullptr || std::sscanf(hex, "#%2x%2x%2x", &r, &g, &b) != 3) r = g = b = 0;
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

// Draws in pixels: every view point is mapped here, so that no matrix of
// cairo's holds the drawing's own scale (which may be far from 1).
class Cairo_Painter : public Painter {
public:
    explicit Cairo_Painter(cairo_t *cr) : cr_(cr) {
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_font_options_t *o = Unhinted();
        cairo_set_font_options(cr_, o);
        cairo_font_options_destroy(o);
    }
    // Must run before any drawing call, as it sets the origin and scale they use. A frame 50 wide
    // shown on 1000 pixels gives k_ = 20, so a dash of 0.5 becomes 10 pixels. The one scale serves
    // both axes.
    void Begin(const Frame &f) override {
        x0_ = f.x0;
        top_ = f.top;
        k_ = f.px_w / f.w;
        dash_[0] = f.dash * k_;
        dash_[1] = f.gap * k_;
    }
    void Rect(double x, double y, double w, double h, const char *fill, const char *stroke,
              double width) override {
        const View_Point a = At({x, y});
        cairo_rectangle(cr_, a.x, a.y, w * k_, h * k_);
        Set_Colour(cr_, fill);
        if (stroke == nullptr) {
            cairo_fill(cr_);
            return;
        }
        // Keeps the path for the outline; a plain fill would clear it.
        cairo_fill_preserve(cr_);
        Pen pen;
        pen.colour = stroke;
        pen.width = width;
        Stroke(pen);
    }
    void Polyline(const std::vector<View_Point> &pts, bool closed, bool filled, const Pen &pen) override {
        if (pts.empty()) return;
        Move(pts[0]);
        for (size_t k = 1; k < pts.size(); ++k) Line(pts[k]);
        // A filled outline is closed even when closed is false, so its last side is stroked as
        // well.
        if (closed || filled) cairo_close_path(cr_);
        if (filled) {
            Set_Colour(cr_, pen.colour);
            cairo_fill_preserve(cr_);
        }
        Stroke(pen);
    }
    void Arc(View_Point c, double r, double a0, double sweep, const Pen &pen) override {
        const View_Point p = At(c);
        cairo_new_sub_path(cr_);
        // cairo_arc adds full turns to an end angle that lies below the start. From 1 with a sweep
        // of -0.5 it would run almost the whole circle, so negative sweeps need the other call.
        if (sweep >= 0) {
            cairo_arc(cr_, p.x, p.y, r * k_, a0, a0 + sweep);
        } else {
            cairo_arc_negative(cr_, p.x, p.y, r * k_, a0, a0 + sweep);
        }
        Stroke(pen);
    }
    void Bezier(const std::vector<View_Point> &pts, const Pen &pen) override {
        if (pts.empty()) return;
        Move(pts[0]);
        // The first point starts the curve and every further three make one segment: 7 points give
        // two. An incomplete group at the end is ignored, so 6 points give one.
        for (size_t k = 1; k + 2 < pts.size(); k += 3) {
            const View_Point a = At(pts[k]), b = At(pts[k + 1]), c = At(pts[k + 2]);
            cairo_curve_to(cr_, a.x, a.y, b.x, b.y, c.x, c.y);
        }
        Stroke(pen);
    }
    void Text(View_Point at, View_Point e, View_Point up, double size, int anchor, const std::string &utf8,
              bool bold, const char *colour) override {
        // The text's frame in pixels: writing e, down -up, each a size long.
        const View_Point o = At(at);
        // The columns of the font matrix. With e (1, 0), up (0, -1), size 2 and k_ 10 they are
        // (20, 0) and (0, 20), upright text 20 pixels high.
        const double xx = e.x * size * k_, yx = e.y * size * k_, xy = -up.x * size * k_,
                     yy = -up.y * size * k_;
        const double det = xx * yy - xy * yx;
        // The determinant is the signed area of the text's unit cell in square pixels, negative
        // when mirrored. A matrix that cairo rejects would leave a lasting error on cr_ and make
        // the whole drawing fail.
        if (!std::isfinite(det) || std::fabs(det) < 1e-6 || utf8.empty()) return;  // no extent to draw
        cairo_save(cr_);
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_matrix_t m;
        cairo_matrix_init(&m, xx, yx, xy, yy, 0, 0);
        cairo_set_font_matrix(cr_, &m);
        // The advance along the writing, in units of the font matrix.
        cairo_text_extents_t ext;
        cairo_text_extents(cr_, utf8.c_str(), &ext);
        // Slanted text advances in both x and y, so the anchor shifts both. Text running 60 pixels
        // straight down and anchored at its middle starts 30 pixels above the point.
        const double adv = ext.x_advance, adv_y = ext.y_advance;
        const double f = anchor == 0 ? 0.0 : anchor == 1 ? 0.5 : 1.0;
        cairo_move_to(cr_, o.x - f * adv, o.y - f * adv_y);
        Set_Colour(cr_, colour);
        cairo_show_text(cr_, utf8.c_str());
        cairo_restore(cr_);
    }

private:
    View_Point At(View_Point p) const { return {(p.x - x0_) * k_, (p.y - top_) * k_}; }
    void Move(View_Point p) {
        const View_Point q = At(p);
        cairo_move_to(cr_, q.x, q.y);
    }
    void Line(View_Point p) {
        const View_Point q = At(p);
        cairo_line_to(cr_, q.x, q.y);
    }
    // Strokes and clears the current path. A dash count of 0 turns dashing off, so a dashed pen
    // does not affect the next one.
    void Stroke(const Pen &pen) {
        Set_Colour(cr_, pen.colour);
        cairo_set_line_width(cr_, pen.width * k_);
        cairo_set_dash(cr_, dash_, pen.dashed ? 2 : 0, 0);
        cairo_stroke(cr_);
    }

    cairo_t *cr_;
    double x0_ = 0, top_ = 0, k_ = 1;
    double dash_[2] = {0, 0};
};

// Where the scene's view is drawn, then written; throws with the reason.
void Draw(const scene::Scene &drawing, cairo_surface_t *surface, Sink &sink, const std::string &name) {
    // Takes over the surface and destroys it before either throw below.
    cairo_t *cr = cairo_create(surface);
    {
        Cairo_Painter painter(cr);
        Paint(drawing, painter);
    }
    // Errors stick to the context, so this one check covers every drawing call; it must come
    // before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) {
        if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
            status = cairo_surface_write_to_png_stream(surface, Write, &sink);
        } else {
            // Finishing sends the rest of the PDF through Write, so the status is read only
            // afterwards.
            cairo_surface_finish(surface);
            status = cairo_surface_status(surface);
        }
    }
    cairo_surface_destroy(surface);
    // Checked first, because errno's text says why the write failed while cairo's status says only
    // that it did.
    if (sink.error != 0) throw geofmt::Io_Error("cannot write " + name + ": " + std::strerror(sink.error));
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot draw " + name + ": " + cairo_status_to_string(status));
    }
}

// The picture's size in pixels (PNG) or points (PDF): the SVG's.
void Size_Of(const scene::Scene &drawing, double *w, double *h) {
    // A painter that keeps the frame and draws nothing, so the size comes from the same Paint that
    // later draws.
    struct Measure : Painter {
        Frame frame;
        void Begin(const Frame &f) override { frame = f; }
        void Rect(double, double, double, double, const char *, const char *, double) override {}
        void Polyline(const std::vector<View_Point> &, bool, bool, const Pen &) override {}
        void Arc(View_Point, double, double, double, const Pen &) override {}
        void Bezier(const std::vector<View_Point> &, const Pen &) override {}
        void Text(View_Point, View_Point, View_Point, double, int, const std::string &, bool,
                  const char *) override {}
    } m;
    Paint(drawing, m);
    *w = std::round(m.frame.px_w);
    *h = std::round(m.frame.px_h);
}

}  // namespace

bool Cairo_Available() { return true; }

const scene::Metrics *Cairo_Metrics() {
    // Built on the first call and kept until the program ends, so callers may hold the pointer but
    // must not delete it.
    static const Cairo_Text_Metrics metrics;
    return &metrics;
}

// Paints twice, first to learn the size that the surface needs at creation, then to draw. The file
// stays open for the caller.
void Render_Cairo(const scene::Scene &drawing, bool pdf, std::FILE *to, const std::string &name) {
    double w = 0, h = 0;
    Size_Of(drawing, &w, &h);
    Sink sink{to};
    // A surface that cannot be created comes back in an error state, which Draw then reports. The
    // casts lose nothing, as Size_Of has already rounded.
    cairo_surface_t *surface =
        pdf ? cairo_pdf_surface_create_for_stream(Write, &sink, w, h)
            : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (pdf) {
        // No date: the same drawing gives the same bytes.
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "geo-render");
    }
    Draw(drawing, surface, sink, name);
}

}  // namespace georender
