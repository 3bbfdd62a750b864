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
//               [--layout NAME] [--layer-table FILE] [--report FILE.json]
//               [--max-elements N] [--max-depth N] [--max-fit-samples N]
//
// The other direction: a DXF drawing into a geometry file, written by the
// library itself through the Python importer (dxf_in.h, docs/dxf-import.md).
// What an input is comes from its content (input_kind.h), its name only
// when the content says nothing; what is written, from -f or OUT's
// extension (.dxf, .geo), else the other kind. An input of the kind asked
// for (IN.dxf -o OUT.dxf) is refused, as is an output that is the input
// (the same file, through any link), before anything is written.
// Exit status: 0 converted, 1 entities left out under --strict or an
// element the library refused (nothing written), 2 usage, an unreadable DXF
// (with ezdxf's reason), an interpreter that cannot be run or wrote no
// geometry file, or a file that cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <algorithm>

#include "cli.h"
#include "dxf.h"
#include "dxf_in.h"
#include "input_kind.h"
#include "fonts.h"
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
    const geoconvert::Report report = geoconvert::Write_Dxf(outline, drawing, dxf_options, out);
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

// The importer writes a file of its own, which becomes OUT (cli::Output:
// in one step, or the standard output) only when it is a geometry file:
// an interpreter that ends with status 0 may have done nothing.
int Import_Dxf(const std::string &program, const std::string &in_path, const std::string &name,
               const std::string &out_path, geoconvert::Import job) {
    cli::Output out(out_path);  // first: an OUT that cannot be created is told before the import
    const cli::Temp_Path geo("geo-convert");
    job.input = in_path;
    job.input_name = name;
    job.output = geo.Path();
    job.output_name = out_path == "-" ? "the standard output" : out_path;
    const int status = geoconvert::Run_Importer(program, job);
    if (status != 0) return status;
    if (geoconvert::Kind_Of_File(geo.Path()) != geoconvert::Input_Kind::kGeometry) {
        std::string why;
        const std::string python = geoconvert::Python_Interpreter(&why);
        throw cli::Error(python + " ended with status 0 but wrote no geometry file for " + name +
                         ": is it a Python 3 (GEOEXPORT_PYTHON names another)?");
    }
    std::FILE *from = std::fopen(geo.Path().c_str(), "rb");
    if (from == nullptr) throw cli::Error("cannot read " + geo.Path() + ": " + cli::Reason(errno));
    std::vector<char> buf(1 << 16);
    size_t n = 0;
    bool written = true;
    while (written && (n = std::fread(buf.data(), 1, buf.size(), from)) > 0) {
        written = std::fwrite(buf.data(), 1, n, out.File()) == n;
    }
    const bool read_failed = std::ferror(from) != 0;
    const int err = errno;
    std::fclose(from);
    if (read_failed) throw cli::Error("cannot read " + geo.Path() + ": " + cli::Reason(err));
    if (!written) throw cli::Error("cannot write " + out.Name() + ": " + cli::Reason(err != 0 ? err : EIO));
    out.Commit();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string recorded = geoconvert::Recorded_Interpreter();
    cli::Command command(
        "geo-convert",
        "[-o OUT.dxf] [--layer N] [--units U] FILE | --output-dir DIR FILE... | IN.dxf -o OUT.geo [--strict] "
        "| IN -o OUT -f FORMAT",
        "Converts a geometry file to an ASCII DXF drawing (AutoCAD 2000): layers with "
        "their colours, points, lines, circles, arcs, texts, splines, dimensions with "
        "their blocks, groups; models applied to their elements. Dead elements are "
        "left out, hidden ones written invisible.\n"
        "A DXF drawing is read into a geometry file instead, through the library's Python package "
        "(with ezdxf).\nWhat FILE is comes from its content (a geometry file begins with its header "
        "section, a DXF drawing with a group code);\nwhat is written, from -f or OUT's extension (.dxf, "
        ".geo), else the other kind. A FILE of the kind asked for,\nor an OUT that is FILE (the same file "
        "through any link), is refused.\n"
        "The Python is $GEOEXPORT_PYTHON (an absolute path) when set, else the one this build recorded (" +
            (recorded.empty() ? std::string("none") : recorded) +
            "),\nnever one found on the PATH. It runs isolated: the current folder, the user's site and "
            "PYTHONPATH are not searched;\n$GEOEXPORT_PYTHONPATH names folders to search first (after the "
            "package's own).\n"
            "Exit status: 0 converted, 1 converted from a file with errors (DXF: entities left out under "
            "--strict\nor refused by the library, nothing written), 2 usage or I/O error.");
    std::string out_path, out_dir, format, layer, encoding = "cp1252", style = "iso", units = "none";
    std::string tolerance, layer_table, layout, report, max_elements, max_depth, max_fit_samples;
    bool all_visible = false, strict = false;
    command.Value('o', "output", "OUT", "write the drawing to OUT (default: the standard output)", &out_path);
    command.Value(
        'f', "format", "FORMAT", "dxf or geo (a geometry file), whatever OUT's extension", &format,
        [](const std::string &f) { return f == "dxf" || f == "geo" ? "" : "a format is dxf or geo"; });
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
    command.Value(
        0, "tolerance", "T",
        "DXF in: how far a fitted spline may stray, in drawing units (default 1e-5 of the drawing's size)",
        &tolerance, [](const std::string &t) {
            char *end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            return end != t.c_str() && *end == '\0' && v > 0 ? "" : "a tolerance is a number above 0";
        });
    command.Value(0, "layout", "NAME", "DXF in: convert the layout NAME (default the model space)", &layout,
                  [](const std::string &n) { return n.empty() ? "a layout has a name" : ""; });
    command.Value(0, "layer-table", "FILE", "DXF in: write each layer's number and DXF name to FILE",
                  &layer_table);
    command.Value(0, "report", "FILE.json",
                  "DXF in: write what was read, made, approximated and left out to FILE.json", &report);
    const auto whole_number = [](const std::string &n) {
        char *end = nullptr;
        errno = 0;
        const long long v = std::strtoll(n.c_str(), &end, 10);
        return end != n.c_str() && *end == '\0' && errno == 0 && v > 0 ? ""
                                                                       : "a limit is a whole number above 0";
    };
    command.Value(0, "max-elements", "N", "DXF in: create at most N elements (default 250000)", &max_elements,
                  whole_number);
    command.Value(0, "max-depth", "N", "DXF in: follow inserts nested at most N deep (default 32)",
                  &max_depth, whole_number);
    command.Value(0, "max-fit-samples", "N",
                  "DXF in: evaluate and fit at most N points of spline curves in all (default 1000000)",
                  &max_fit_samples, whole_number);
    command.Operands(1, 1000,
                     "FILE is the geometry file or DXF drawing to convert; - reads the standard input.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    if (!out_dir.empty() && !out_path.empty())
        return command.Usage_Error("-o and --output-dir exclude each other");
    if (out_dir.empty() && operands.size() > 1) return command.Usage_Error("several FILEs need --output-dir");
    const bool forced = !format.empty();
    // The format asked for: -f, else OUT's extension; "" leaves it to the
    // input (the other kind), as for the standard output, a device or a pipe.
    if (format.empty() && out_dir.empty() && !out_path.empty() && out_path != "-") {
        const std::string ext = tools::Extension_Of(out_path);
        if (ext == "dxf" || ext == "geo") {
            format = ext;
        } else if (!tools::Is_Not_A_File(out_path)) {
            return command.Usage_Error("cannot tell the format of " + out_path +
                                       ": name it .dxf or .geo, or give -f");
        }
    }
    scene::Options scene_options;
    if (!layer.empty()) scene_options.layer = std::atoi(layer.c_str());
    scene_options.all_visible = all_visible;
    scene::Parse_Encoding(encoding, &scene_options.encoding);
    scene::Parse_Dim_Style(style, &scene_options.style);
    scene_options.metrics = fonts::Cairo_Metrics();
    geoconvert::Dxf_Options dxf_options;
    dxf_options.units = geoconvert::Units_Code(units);
    geoconvert::Import import;
    import.encoding = encoding;
    import.strict = strict;
    import.tolerance = tolerance;
    import.layer_table = layer_table;
    import.layout = layout;
    import.report = report;
    import.limits = {{"elements", max_elements}, {"depth", max_depth}, { "fit-samples", max_fit_samples }};
    const std::string program = argc > 0 ? argv[0] : "geo-convert";
    int status = 0;
    for (const std::string &path : operands) {
        const int s = cli::Run_On_Input(
            command.Program(), path, "converting", [&](const std::string &file, const std::string &name) {
                using geoconvert::Input_Kind;
                Input_Kind kind = geoconvert::Kind_Of_File(file);
                if (kind == Input_Kind::kUnknown) {
                    // Empty, cut short or no drawing: as its name says, so that
                    // the reader that fits says what is wrong with it.
                    kind = path != "-" && geoconvert::Is_Dxf(path) ? Input_Kind::kDxf : Input_Kind::kGeometry;
                }
                const bool dxf_in = kind == Input_Kind::kDxf;
                const std::string want = !format.empty() ? format : dxf_in ? "geo" : "dxf";
                const std::string asking = forced ? "-f " + want : "the output " + out_path;
                if (dxf_in && want == "dxf") {
                    throw cli::Error(name + " is a DXF drawing and " + asking +
                                     " asks for DXF: give -f geo to write a geometry file by that name");
                }
                if (!dxf_in && want == "geo") {
                    throw cli::Error(name + " is a geometry file and " + asking +
                                     " asks for one: give -f dxf to write DXF by that name "
                                     "(geo-copy copies a geometry file)");
                }
                if (dxf_in && out_dir.empty() && out_path.empty())
                    throw cli::Error("a DXF input needs -o OUT.geo (or -o - for the standard output)");
                const std::string out = out_dir.empty() ? (out_path.empty() ? "-" : out_path)
                                                        : tools::Output_In(out_dir, path, want);
                if (path != "-" && out != "-" && geoconvert::Same_File(path, out))
                    throw cli::Error(out + " is the input " + name + ": not overwritten");
                if (!dxf_in) return Convert(file, name, out, scene_options, dxf_options);
                for (const std::string *side : {&layer_table, &report}) {
                    if (!side->empty() && path != "-" && geoconvert::Same_File(path, *side))
                        throw cli::Error(*side + " is the input " + name + ": not overwritten");
                }
                return Import_Dxf(program, file, name, out, import);
            });
        status = std::max(status, s);
    }
    return status;
}
