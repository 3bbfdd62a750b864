// fonts_cairo.cpp -- text widths from cairo's sans-serif face.
#include <cairo.h>

#include <string>

#include "cairo_fonts.h"

namespace fonts {

// Font options that keep a text's advance proportional to its size, so
// that the measured widths hold at any scale.
cairo_font_options_t *Unhinted() {
    cairo_font_options_t *o = cairo_font_options_create();
    // With metrics hinting on, cairo may round advances to whole device pixels, and a width
    // measured at one size would not scale to another.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    return o;
}

namespace {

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
        // The scaled font holds its own copy of the options and a reference to the face, so both
        // can be released here.
        cairo_font_options_destroy(options);
        cairo_font_face_destroy(face);
    }
    ~Cairo_Text_Metrics() override { cairo_scaled_font_destroy(font_); }
    double Advance(const std::string &utf8) const override {
        // A failed creation gives an error object, not null, so it is detected here and the
        // estimate stands in.
        if (cairo_scaled_font_status(font_) != CAIRO_STATUS_SUCCESS) {
            return scene::Estimated_Metrics().Advance(utf8);
        }
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(font_, utf8.c_str(), &e);
        // Advance per unit of font size: 55 measured at size 100 gives 0.55.
        return e.x_advance / kSize;
    }

private:
    static constexpr double kSize = 100;
    cairo_scaled_font_t *font_ = nullptr;
};

}  // namespace

const scene::Metrics *Cairo_Metrics() {
    // Built once, on the first call, and owned here: callers must not delete it.
    static const Cairo_Text_Metrics metrics;
    return &metrics;
}

}  // namespace fonts
