// cairo_fonts.h -- what the cairo back ends share with the measured widths.
#ifndef GEOEXPORT_TOOLS_FONTS_CAIRO_FONTS_H
#define GEOEXPORT_TOOLS_FONTS_CAIRO_FONTS_H

#include <cairo.h>

#include "fonts.h"

namespace fonts {

// Font options that keep a text's advance proportional to its size, so
// that the measured widths hold at any scale (the caller destroys them).
cairo_font_options_t *Unhinted();

}  // namespace fonts

#endif
