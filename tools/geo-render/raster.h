// raster.h -- the scene drawn through cairo: a PNG picture or a PDF page.
//
// Built only where cairo is found at configure time (GEO_HAVE_CAIRO); the
// tools say so when it is not (the 32-bit Windows build).
#ifndef GEOEXPORT_TOOLS_GEO_RENDER_RASTER_H
#define GEOEXPORT_TOOLS_GEO_RENDER_RASTER_H

#include <cstdio>
#include <string>

#include "scene.h"

namespace georender {

// Whether this build draws PNG and PDF.
bool Cairo_Available();
// The scene as a PNG (1000 pixels on its larger side) or a one-page PDF
// written to to, with the same view, strokes and banner as the SVG. Throws
// std::runtime_error when cairo fails (or is not built in).
void Render_Cairo(const scene::Scene &drawing, bool pdf, std::FILE *to, const std::string &name);

}  // namespace georender

#endif
