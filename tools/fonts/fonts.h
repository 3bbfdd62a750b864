// fonts.h -- text widths from cairo's fonts, for every output that places
// or measures texts (geo-render's drawings, geo-convert's DXF).
//
// Built with cairo where it is found at configure time; else (the 32-bit
// Windows build) there are no fonts and texts keep their estimated widths.
#ifndef GEOEXPORT_TOOLS_FONTS_FONTS_H
#define GEOEXPORT_TOOLS_FONTS_FONTS_H

#include "scene.h"

namespace fonts {

// Text widths measured in cairo's sans-serif face; null without cairo.
const scene::Metrics *Cairo_Metrics();

}  // namespace fonts

#endif
