// geo-convert -- a geometry file as an ASCII DXF drawing.
//
//   geo-convert [-o OUT.dxf] FILE
//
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
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "dxf.h"
#include "geofmt.h"
#include "text.h"

namespace {

int Convert(const std::string &in_path, const std::string &name, const std::string &out_path) {
    geofmt::File_Source source(in_path);
    const geofmt::Outline outline = geofmt::Inspect(source);
    for (const geofmt::Problem &p : outline.problems) {
        std::fprintf(stderr, "geo-convert: %s: offset %llu: %s\n", name.c_str(),
                     static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    cli::Output file(out_path);
    geofmt::Out out(file.File(), file.Name());
    const geoconvert::Report report = geoconvert::Write_Dxf(source, outline, out);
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
    return outline.Valid() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command("geo-convert", "[-o OUT.dxf] FILE",
                         "Converts a geometry file to an ASCII DXF drawing (AutoCAD 2000): layers with "
                         "their colours, points, lines, circles, arcs, texts, splines, dimensions with "
                         "their blocks, groups; models applied to their elements. Dead elements are "
                         "left out, hidden ones written invisible.\nExit status: 0 converted, 1 "
                         "converted from a file with problems, 2 usage or I/O error.");
    std::string out_path = "-";
    command.Value('o', "output", "OUT", "write the drawing to OUT (default: the standard output)", &out_path);
    command.Operands(1, 1, "FILE is the geometry file to convert; - reads the standard input.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    const std::string &path = operands[0];
    return cli::Run_On_Input(
        command.Program(), path, "converting",
        [&](const std::string &file, const std::string &name) { return Convert(file, name, out_path); });
}
