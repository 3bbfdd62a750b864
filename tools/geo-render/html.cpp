// html.cpp -- the drawing as an interactive page.
#include "html.h"

#include <string>
#include <vector>

#include "file_names.h"
#include "page.h"
#include "report.h"
#include "svg.h"
#include "text.h"

namespace georender {
namespace {

// Upper limit on the list items written. With 1000 findings all of them appear; with 1001 the
// first 1000 appear, followed by a line that counts 1 more.
constexpr size_t kMaxFindingsShown = 1000;

// Copied unchanged into the style element; the CSS delimiter of the raw string lets quotes and
// brackets stand without escapes. The ids and the classes error, warning and none must match the
// markup in Render_Html, so change both together.
const char kStyle[] = R"CSS(
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; font: 13px/1.35 sans-serif; color: #202020; }
#app { display: flex; height: 100vh; }
#view { flex: 1; position: relative; background: #e8e8e8; overflow: hidden; }
#view canvas { width: 100%; height: 100%; display: block; cursor: grab; touch-action: none; }
#view canvas.dragging { cursor: grabbing; }
#tools { position: absolute; top: 8px; left: 8px; display: flex; gap: 4px; }
#tools button { font: inherit; min-width: 2.2em; padding: 2px 8px; border: 1px solid #888;
  background: #fff; border-radius: 3px; cursor: pointer; }
#side { width: 380px; overflow: auto; border-left: 1px solid #bbb; background: #fafafa; padding: 0 12px 12px; }
#side h2 { font-size: 14px; margin: 14px 0 6px; }
#layers ul, #findings ul { list-style: none; margin: 0; padding: 0; }
#layers li { padding: 1px 0; }
#layers .count { color: #777; }
#element table { border-collapse: collapse; width: 100%; }
#element th { text-align: left; font-weight: normal; color: #555; padding: 1px 8px 1px 0; vertical-align: top;
  white-space: nowrap; }
#element td { word-break: break-all; }
#element .swatch { display: inline-block; width: 0.9em; height: 0.9em; border: 1px solid #555;
  vertical-align: -0.1em; margin-right: 4px; }
#summary pre { font: 11px/1.3 monospace; overflow-x: auto; background: #fff; border: 1px solid #ddd;
  padding: 6px; margin: 0; }
#findings li { padding: 2px 0 2px 6px; border-left: 3px solid; margin-bottom: 2px; word-break: break-word; }
#findings li.error { border-color: #c00000; }
#findings li.warning { border-color: #d09000; }
#findings .none { border: 0; color: #2a7a2a; }
)CSS";

}  // namespace

// Writes the page piece by piece in document order, so a throw midway leaves a partial page in
// out; the caller must commit its file only after this returns. The findings come from the scene,
// while source and outline are only passed on to Write_Scene.
void Render_Html(geofmt::Source &source, const geofmt::Outline &outline, const scene::Scene &drawing,
                 const Options & /*options: the scene's layer is drawing.Opts()*/, const std::string &name,
                 const std::string &summary, geofmt::Out &out) {
    const std::vector<geofmt::Problem> &findings = drawing.Findings();
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out << "<title>" + cli::Xml_File_Name(name) + " - geo-render</title>\n";
    // The std::string is needed because two character pointers cannot be added; the same holds for
    // the list items below.
    out << std::string("<style>") + kStyle +
               "</style>\n</head>\n<body>\n<div id=\"app\">\n<main id=\"view\">\n";
    // The buttons precede the canvas in the markup yet lie over it, because the style positions
    // them absolutely.
    out << "<div id=\"tools\"><button id=\"zoom-in\" title=\"zoom in\">+</button>"
           "<button id=\"zoom-out\" title=\"zoom out\">&#8722;</button>"
           "<button id=\"fit\" title=\"the whole drawing\">fit</button></div>\n";
    viewer::Write_Canvas(out);
    out << "</main>\n<aside id=\"side\">\n";
    out << "<section id=\"layers\"><h2>Layers</h2><ul></ul></section>\n";
    out << "<section id=\"element\"><h2>Element</h2><div id=\"element-info\"></div></section>\n";
    // The summary's text is ASCII but for the file's name.
    out << "<section id=\"summary\"><h2>Summary</h2><pre>" + cli::Xml_File_Name(summary) +
               "</pre></section>\n";
    out << "<section id=\"findings\"><h2>Findings</h2><ul>\n";
    // Warnings are findings too, so this line appears only when there are neither errors nor
    // warnings.
    if (findings.empty()) out << "<li class=\"none\">none: the file is valid</li>\n";
    for (size_t k = 0; k < findings.size() && k < kMaxFindingsShown; ++k) {
        const geofmt::Problem &p = findings[k];
        // The severity's name serves as both the class, which picks the border colour, and the
        // visible text. The cast makes the offset fit %llu whatever its own integer type.
        out << std::string("<li class=\"") + geofmt::Severity_Name(p.severity) + "\">" +
                   geofmt::Format("%s at offset %llu: ", geofmt::Severity_Name(p.severity),
                                  static_cast<unsigned long long>(p.offset)) +
                   geofmt::Xml_Escape(p.message) + "</li>\n";
    }
    // The test also keeps the unsigned subtraction below from wrapping.
    if (findings.size() > kMaxFindingsShown) {
        out << geofmt::Format("<li>and %zu more: geo-inspect lists them all</li>\n",
                              findings.size() - kMaxFindingsShown);
    }
    out << "</ul></section>\n</aside>\n</div>\n";
    // Comes after all the markup, so that a script written here finds the elements above already
    // parsed.
    viewer::Write_Scene(source, outline, drawing, out);
    out << "</body>\n</html>\n";
}

}  // namespace georender
