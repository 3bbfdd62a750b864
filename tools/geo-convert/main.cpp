// geo-convert -- a geometry file as an ASCII DXF drawing.
//
//   geo-convert [-o OUT.dxf] [--layer N] [--all-visible] [--encoding E]
//               [--dim-style S] [--units U] FILE
//   geo-convert --output-dir DIR [...] FILE...
//
// The drawing is the scene that geo-render draws (tools/scene): the same
// shapes, texts and dimensions. --units names the drawing's unit for
// $INSUNITS (the file names none).
// Converts whatever the file holds that can be decoded; problems the
// checker finds are reported on stderr but do not stop the conversion.
// FILE "-" reads the standard input; without -o, or with -o -, the drawing
// goes to the standard output. One line on stderr says what was written and
// left out; the elements left out for a reason other than being dead are
// named (the first few).
// Exit status: 0 converted, 1 converted from a file with problems, 2 usage
// or I/O error, or out of memory (always with a message on stderr). The
// output is replaced in one step once it is written whole (cli::Output): a
// run that fails leaves the earlier file as it was.
//
//   geo-convert IN.dxf -o OUT.geo [--strict] [--tolerance T] [--encoding E]
//               [--layer-table FILE]
//
// The other direction: a DXF drawing into a geometry file, written by the
// library itself through the Python importer (dxf_in.h, docs/dxf-import.md).
// Exit status: 0 converted, 1 entities left out under --strict or an
// element the library refused (nothing written), 2 usage, an unreadable DXF
// (with ezdxf's reason) or a file that cannot be written.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <algorithm>

#include "cli.h"
#include "dxf.h"
#include "dxf_in.h"
#include "raster.h"
#include "geofmt.h"
#include "scene.h"
#include "text.h"
#include "tool_options.h"

namespace {

int Convert(const std::string &in_path, const std::string &name, const std::string &out_path,
            const scene::Options &scene_options, const geoconvert::Dxf_Options &dxf_options) {
    geofmt::File_Source source(in_path);
    const geofmt::Outline outline = geofmt::Inspect(source, geofmt::Depth::kFindings);
    for (const geofmt::Problem &p : outline.problems) {
        std::fprintf(stderr, "geo-convert: %s: %soffset %llu: %s\n", name.c_str(),
                     p.severity == geofmt::Severity::kWarning ? "warning: " : "",
                     static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    const scene::Scene drawing(source, outline, scene_options);
    cli::Output file(out_path);
    geofmt::Out out(file.File(), file.Name());
    const geoconvert::Report report = geoconvert::Write_Dxf(source, outline, drawing, dxf_options, out);
    out.Flush();
    file.Commit();
    std::fprintf(
        stderr,
        "geo-convert: %s: %llu entities on %llu layers, %llu dimension blocks, %llu groups; "
        "%llu hidden (written invisible), %llu dead and %llu others left out\n",
        name.c_str(), static_cast<unsigned long long>(report.entities),
        static_cast<unsigned long long>(report.layers), static_cast<unsigned long long>(report.blocks),
        static_cast<unsigned long long>(report.groups), static_cast<unsigned long long>(report.hidden),
        static_cast<unsigned long long>(report.dead), static_cast<unsigned long long>(report.left_out_count));
    for (const std::string &why : report.left_out) {
        std::fprintf(stderr, "geo-convert: %s: left out %s\n", name.c_str(), why.c_str());
    }
    if (report.left_out_count > report.left_out.size()) {
        std::fprintf(stderr, "geo-convert: %s: and %llu more left out\n", name.c_str(),
                     static_cast<unsigned long long>(report.left_out_count - report.left_out.size()));
    }
    return drawing.Errors() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command(
        "geo-convert",
        "[-o OUT.dxf] [--layer N] [--units U] FILE | --output-dir DIR FILE... | IN.dxf -o OUT.geo [--strict]",
        "Converts a geometry file to an ASCII DXF drawing (AutoCAD 2000): layers with "
        "their colours, points, lines, circles, arcs, texts, splines, dimensions with "
        "their blocks, groups; models applied to their elements. Dead elements are "
        "left out, hidden ones written invisible.\nExit status: 0 converted, 1 "
        "converted from a file with errors, 2 usage or I/O error.\nAn input ending in .dxf is read "
        "into a geometry file instead (-o OUT.geo), through the library's Python package.");
    std::string out_path, out_dir, layer, encoding = "cp1252", style = "iso", units = "none";
    std::string tolerance, layer_table;
    bool all_visible = false, strict = false;
    command.Value('o', "output", "OUT", "write the drawing to OUT (default: the standard output)", &out_path);
    command.Value(0, "output-dir", "DIR", "convert each FILE into DIR, named after it", &out_dir);
    command.Value('l', "layer", "N", "convert only the elements on layer N (0 to 255)", &layer,
                  tools::Check_Layer);
    command.Flag(0, "all-visible", "write hidden elements visible", &all_visible);
    command.Value(0, "encoding", "E", "read texts as cp1252 (the default), latin-1 or utf-8", &encoding,
                  tools::Check_Encoding);
    command.Value(0, "dim-style", "S", "iso (the default: texts along their lines) or ansi (level)", &style,
                  tools::Check_Dim_Style);
    command.Value(0, "units", "U",
                  "the drawing's unit for $INSUNITS: none (the default), mm, cm, m, um, in, ft", &units,
                  [](const std::string &u) {
                      return geoconvert::Units_Code(u) >= 0 ? "" : "a unit is none, mm, cm, m, um, in or ft";
                  });
    command.Flag(0, "strict", "DXF in: any entity not taken over is an error", &strict);
    command.Value(0, "tolerance", "T", "DXF in: how far a fitted spline may stray (default 1e-6)", &tolerance,
                  [](const std::string &t) {
                      char *end = nullptr;
                      const double v = std::strtod(t.c_str(), &end);
                      return end != t.c_str() && *end == '\0' && v > 0 ? ""
                                                                       : "a tolerance is a number above 0";
                  });
    command.Value(0, "layer-table", "FILE", "DXF in: write each layer's number and DXF name to FILE",
                  &layer_table);
    command.Operands(1, 1000, "FILE is the geometry file to convert; - reads the standard input.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    if (!out_dir.empty() && !out_path.empty())
        return command.Usage_Error("-o and --output-dir exclude each other");
    if (out_dir.empty() && operands.size() > 1) return command.Usage_Error("several FILEs need --output-dir");
    if (operands.size() == 1 && geoconvert::Is_Dxf(operands[0])) {
        if (out_path.empty() || out_path == "-" || !out_dir.empty())
            return command.Usage_Error("a DXF input needs -o OUT.geo");
        std::vector<std::string> args = {operands[0], out_path, "--encoding", encoding};
        if (strict) args.push_back("--strict");
        if (!tolerance.empty()) args.insert(args.end(), {"--tolerance", tolerance});
        if (!layer_table.empty()) args.insert(args.end(), {"--layer-table", layer_table});
        return geoconvert::Run_Importer(argc > 0 ? argv[0] : "geo-convert", args);
    }
    scene::Options scene_options;
    if (!layer.empty()) scene_options.layer = std::atoi(layer.c_str());
    scene_options.all_visible = all_visible;
    scene::Parse_Encoding(encoding, &scene_options.encoding);
    scene::Parse_Dim_Style(style, &scene_options.style);
    scene_options.metrics = georender::Cairo_Metrics();
    geoconvert::Dxf_Options dxf_options;
    dxf_options.units = geoconvert::Units_Code(units);
    int status = 0;
    for (const std::string &path : operands) {
        const std::string out =
            out_dir.empty() ? (out_path.empty() ? "-" : out_path) : tools::Output_In(out_dir, path, "dxf");
        status = std::max(status, cli::Run_On_Input(command.Program(), path, "converting",
                                                    [&](const std::string &file, const std::string &name) {
                                                        return Convert(file, name, out, scene_options,
                                                                       dxf_options);
                                                    }));
    }
    return status;
}
