// geo-render -- draws the XY view of a geometry file as SVG, an interactive
// HTML page, a PNG picture or a PDF page.
//
//   geo-render [-o OUT] [-f FORMAT] [--layer N] [--all-visible] [--encoding E]
//              [--dim-style S] [--html] FILE
//   geo-render --output-dir DIR [-f FORMAT] [...] FILE...
//
// Draws whatever the file holds that can be decoded; the checker's findings
// are reported on stderr, in the drawing's banner and in the page, and do
// not stop the drawing. The format follows OUT's extension (.svg, .html,
// .png, .pdf); -f forces one, and an extension that names none is an error.
// Without -o, or with -o -, the drawing (SVG unless -f says otherwise) goes
// to the standard output, as it does to a device or a pipe. With
// --output-dir, each FILE is drawn into DIR under its own name with the
// format's extension. PNG and PDF need cairo, which the 32-bit Windows build
// does not have: it says so.
// --html writes one self-contained page (html.h): the drawing with pan and
// zoom, the layers with a switch each, the element under the pointer, and
// the inspector's summary and findings (warnings included).
// The output is replaced in one step once it is written whole (cli::Output):
// a run that fails leaves the earlier file as it was.
// A DXF drawing (told by its content, input_kind.h) is not drawn: the
// message says to convert it first with geo-convert.
// Exit status: 0 drawn, 1 drawn from a file with errors (warnings, such as a
// dangling reference, leave it 0), 2 usage or I/O error, a DXF drawing, or
// out of memory (always with a message on stderr).
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "fonts.h"
#include "geofmt.h"
#include "html.h"
#include "input_kind.h"
#include "raster.h"
#include "report.h"
#include "scene.h"
#include "svg.h"
#include "text.h"
#include "tool_options.h"

namespace {

const char *const kFormats[] = {"svg", "html", "png", "pdf"};

bool Known_Format(const std::string &f) {
    for (const char *k : kFormats) {
        if (f == k) return true;
    }
    return false;
}

// Checks the file in one pass, then reads the sections it draws again.
int Draw(const std::string &in_path, const std::string &name, const std::string &out_path,
         const std::string &format, const georender::Options &options, const scene::Options &scene_options) {
    if (geoconvert::Kind_Of_File(in_path) == geoconvert::Input_Kind::kDxf) {
        throw cli::Error(name + " is a DXF drawing, not a geometry file: convert it first (geo-convert " +
                         name + " -o FILE.geo), then draw FILE.geo");
    }
    geofmt::File_Source source(in_path);
    const geofmt::Outline outline = geofmt::Inspect(source, geofmt::Depth::kFindings);
    for (const geofmt::Problem &p : outline.problems) {
        std::fprintf(stderr, "geo-render: %s: %soffset %llu: %s\n", name.c_str(),
                     p.severity == geofmt::Severity::kWarning ? "warning: " : "",
                     static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    const scene::Scene drawing(source, outline, scene_options);
    cli::Output file(out_path);
    if (format == "png" || format == "pdf") {
        georender::Render_Cairo(drawing, format == "pdf", file.File(), file.Name());
    } else {
        geofmt::Out out(file.File(), file.Name());
        if (format == "html") {
            georender::Render_Html(source, outline, drawing, options, name,
                                   geoinspect::Summary_Text(outline, name), out);
        } else {
            georender::Render_Svg(drawing, options, out);
        }
        out.Flush();
    }
    file.Commit();
    return drawing.Errors() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command(
        "geo-render", "[-o OUT] [-f FORMAT] [--layer N] [--html] FILE | --output-dir DIR FILE...",
        "Draws the XY view of a geometry file as SVG, one group per layer; dead and hidden elements are "
        "left out.\nWith --html (or -f html, or OUT ending in .html), one self-contained page: the drawing "
        "with pan and zoom,\nits layers, the element under the pointer, and the inspector's summary and "
        "findings.\nA DXF drawing is not drawn: convert it into a geometry file first (geo-convert IN.dxf -o "
        "OUT.geo).\nOUT ending in .png or .pdf draws a picture or a PDF page through cairo" +
            std::string(georender::Cairo_Available() ? "" : " (not in this build)") +
            ".\nExit status: 0 drawn, 1 drawn from a file with errors, 2 usage or I/O error.");
    std::string out_path, out_dir, layer, format, encoding = "cp1252", style = "iso";
    bool html = false, all_visible = false;
    command.Value('o', "output", "OUT", "write the drawing to OUT (default: the standard output)", &out_path);
    command.Value(
        'f', "format", "FORMAT", "svg, html, png or pdf, whatever OUT's extension", &format,
        [](const std::string &f) { return Known_Format(f) ? "" : "a format is svg, html, png or pdf"; });
    command.Value(0, "output-dir", "DIR", "draw each FILE into DIR, named after it", &out_dir);
    command.Value('l', "layer", "N", "draw only the elements on layer N (0 to 255)", &layer,
                  tools::Check_Layer);
    command.Flag(0, "all-visible", "draw hidden elements too", &all_visible);
    command.Value(0, "encoding", "E", "read texts as cp1252 (the default), latin-1 or utf-8", &encoding,
                  tools::Check_Encoding);
    command.Value(0, "dim-style", "S", "iso (the default: texts along their lines) or ansi (level)", &style,
                  tools::Check_Dim_Style);
    command.Flag(0, "html", "write an interactive HTML page (as -f html)", &html);
    command.Operands(1, 1000, "FILE is the geometry file to draw; - reads the standard input.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    if (html) {
        if (!format.empty() && format != "html")
            return command.Usage_Error("--html and -f " + format + " disagree");
        format = "html";
    }
    if (!out_dir.empty() && !out_path.empty())
        return command.Usage_Error("-o and --output-dir exclude each other");
    if (out_dir.empty() && operands.size() > 1) return command.Usage_Error("several FILEs need --output-dir");
    if (format.empty()) {
        // As the extension says; else SVG for the standard output, a device or a pipe.
        std::string f =
            out_path.empty() || out_path == "-" || !out_dir.empty() ? "svg" : tools::Extension_Of(out_path);
        if (!Known_Format(f) && tools::Is_Not_A_File(out_path)) f = "svg";
        if (!Known_Format(f)) {
            return command.Usage_Error("cannot tell the format of " + out_path +
                                       ": name it .svg, .html, .png or .pdf, or give -f");
        }
        format = f;
    }
    if ((format == "png" || format == "pdf") && !georender::Cairo_Available()) {
        return command.Usage_Error("this build of geo-render does not draw " + format);
    }
    georender::Options options;
    scene::Options scene_options;
    if (!layer.empty()) options.layer = scene_options.layer = std::atoi(layer.c_str());
    scene_options.all_visible = all_visible;
    scene::Parse_Encoding(encoding, &scene_options.encoding);
    scene::Parse_Dim_Style(style, &scene_options.style);
    scene_options.metrics = fonts::Cairo_Metrics();
    int status = 0;
    for (const std::string &path : operands) {
        const std::string out =
            out_dir.empty() ? (out_path.empty() ? "-" : out_path) : tools::Output_In(out_dir, path, format);
        const int s = cli::Run_On_Input(command.Program(), path, "drawing",
                                        [&](const std::string &file, const std::string &name) {
                                            return Draw(file, name, out, format, options, scene_options);
                                        });
        status = std::max(status, s);
    }
    return status;
}
