// html.h -- the drawing as an interactive page: one self-contained HTML
// file (its style and script inline, nothing fetched) that shows the view
// of tools/view (the SVG's picture, banner included) on a canvas with pan
// and zoom, a list of the layers with a switch for each, the
// name, kind and attributes of the element under the pointer (or the one
// clicked), and the inspector's summary and findings beside it.
//
// Page structure, for scripts and tests:
//   #view > canvas        the drawing (viewer/page.h), its layer groups as the SVG's
//   #layers li            one per layer group, input[data-group] its switch
//   #element              what is known of the element picked
//   #summary, #findings   the inspector's summary text, one li per finding
//                         (class "error" or "warning")
//   script#attributes     the attribute records as JSON, in their order
#ifndef GEOEXPORT_TOOLS_GEO_RENDER_HTML_H
#define GEOEXPORT_TOOLS_GEO_RENDER_HTML_H

#include <string>

#include "geofmt.h"
#include "svg.h"  // Options
#include "text.h"

namespace georender {

// Writes the page for the outline of source (its problems are the
// findings shown): name is the file's name for the title, summary the
// inspector's summary text. Throws what the source and out throw.
// The drawing is the scene's, its findings those listed.
void Render_Html(geofmt::Source &source, const geofmt::Outline &outline, const scene::Scene &drawing,
                 const Options &options, const std::string &name, const std::string &summary,
                 geofmt::Out &out);

}  // namespace georender

#endif
