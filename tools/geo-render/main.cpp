// geo-render -- draws the XY view of a geometry file as SVG, or as an
// interactive HTML page.
//
//   geo-render [-o OUT.svg] [--layer N] [--html] FILE
//
// Draws whatever the file holds that can be decoded; problems the checker
// finds are reported on stderr but do not stop the drawing. --layer N draws
// only the elements on layer N (0 to 255). FILE "-" reads the standard
// input; without -o, or with -o -, the drawing goes to the standard output.
// --html writes one self-contained page instead (html.h): the drawing with
// pan and zoom, the layers with a switch each, the element under the
// pointer, and the inspector's summary and findings (warnings included).
// The file is read in chunks: memory grows with what is drawn (a compact
// copy of each drawn element and of the attribute records), not with the
// file.
// The output is replaced in one step once it is written whole (cli::Output):
// a run that fails leaves the earlier file as it was.
// Exit status: 0 drawn, 1 drawn from a file with errors (warnings, such as a
// dangling reference, leave it 0), 2 usage or I/O error,
// or out of memory (always with a message on stderr).
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "geofmt.h"
#include "html.h"
#include "report.h"
#include "svg.h"
#include "text.h"

namespace {

std::string Check_Layer(const std::string &s) {
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(s.c_str()) > 255) {
        return "a layer is a number from 0 to 255";
    }
    return "";
}

// Checks the file in one pass, then reads the sections it draws again.
int Draw(const std::string &in_path, const std::string &name, const std::string &out_path,
         const georender::Options &options, bool html) {
    geofmt::File_Source source(in_path);
    // The page shows what geo-inspect finds; the SVG the format's problems.
    const geofmt::Outline outline =
        geofmt::Inspect(source, html ? geofmt::Depth::kFindings : geofmt::Depth::kFormat);
    for (const geofmt::Problem &p : outline.problems) {
        std::fprintf(stderr, "geo-render: %s: offset %llu: %s\n", name.c_str(),
                     static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    cli::Output file(out_path);
    geofmt::Out out(file.File(), file.Name());
    if (html) {
        georender::Render_Html(source, outline, options, name, geoinspect::Summary_Text(outline, name), out);
    } else {
        georender::Render_Svg(source, outline, options, out);
    }
    out.Flush();
    file.Commit();
    return outline.Errors() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command("geo-render", "[-o OUT.svg] [--layer N] [--html] FILE",
                         "Draws the XY view of a geometry file as SVG, one group per layer; dead and "
                         "hidden elements are left out.\nWith --html, one self-contained page: the drawing "
                         "with pan and zoom, its layers,\nthe element under the pointer, and the "
                         "inspector's summary and findings.\nExit status: 0 drawn, 1 drawn from a file "
                         "with errors, 2 usage or I/O error.");
    std::string out_path = "-", layer;
    bool html = false;
    command.Value('o', "output", "OUT", "write the drawing to OUT (default: the standard output)", &out_path);
    command.Value('l', "layer", "N", "draw only the elements on layer N (0 to 255)", &layer, Check_Layer);
    command.Flag(0, "html", "write an interactive HTML page instead of SVG", &html);
    command.Operands(1, 1, "FILE is the geometry file to draw; - reads the standard input.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    georender::Options options;
    if (!layer.empty()) options.layer = std::atoi(layer.c_str());
    const std::string &path = operands[0];
    return cli::Run_On_Input(command.Program(), path, "drawing",
                             [&](const std::string &file, const std::string &name) {
                                 return Draw(file, name, out_path, options, html);
                             });
}
