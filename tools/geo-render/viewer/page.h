// page.h -- the drawing of geo-render's HTML page: a canvas, the packed
// scene (pack.h) as base64 in one script element, and the script that
// draws it (viewer.js, embedded at build time).
//
// Page structure, for scripts and tests:
//   #view > canvas#drawing   the drawing; data-state "complete" once the
//                            exact drawing of the current view is shown
//   script#scene             the packed scene, base64
//   window.geoViewer         the view's state (viewer.js)
#ifndef GEOEXPORT_TOOLS_GEO_RENDER_VIEWER_PAGE_H
#define GEOEXPORT_TOOLS_GEO_RENDER_VIEWER_PAGE_H

#include "geofmt.h"
#include "scene.h"
#include "text.h"

namespace viewer {

// The canvas, to put where the drawing goes.
void Write_Canvas(geofmt::Out &out);
// The packed scene and the script, at the end of the body. The attribute
// records are read from source again (section 10 of outline).
void Write_Scene(geofmt::Source &source, const geofmt::Outline &outline, const scene::Scene &drawing,
                 geofmt::Out &out);

}  // namespace viewer

#endif
