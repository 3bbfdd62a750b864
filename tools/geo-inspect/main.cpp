// geo-inspect -- lists and checks the sections and records of a geometry
// file.
//
//   geo-inspect [--records] [--json] [--strict] FILE
//
// Prints a summary of the sections; --records adds every record's fields,
// --json prints the same as JSON instead (with the findings in it). Then one
// line per finding: an error (the file breaks the format) as "offset N:
// what is wrong", a warning (the format holds, the content is odd: a
// dangling reference, a NaN, an element never stamped, an attribute block
// no element uses) as "warning: offset N: ..."; on stderr with --json, so
// that stdout stays JSON. FILE "-" reads the standard input.
// The file is read in chunks, so its size does not bound what can be checked:
// memory grows with the sections (a few words each), by a bit per attribute
// record, and with the problems, of which the first 100 of each kind are
// kept and the rest counted.
// Exit status: 0 the file is valid (warnings allowed unless --strict), 1 it
// has errors (or warnings, with --strict), 2 usage or I/O error, or out of
// memory (always with a message on stderr).
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "geofmt.h"
#include "report.h"
#include "text.h"

namespace {

// Checks the file in one pass; --records and --json read it a second time,
// writing each record as it is decoded.
struct Options {
    bool records = false, json = false, strict = false;
};

int Inspect(const std::string &path, const std::string &name, const Options &o) {
    geofmt::File_Source source(path);
    const geofmt::Outline outline = geofmt::Inspect(source, geofmt::Depth::kFindings);
    geofmt::Out out(stdout, "the standard output");
    if (o.json) {
        geoinspect::Write_Json(source, outline, name, out, o.records);
        out.Flush();
        geofmt::Out err(stderr, "the standard error");
        geoinspect::Write_Problems(outline.problems, err);
        err.Flush();
    } else {
        geoinspect::Write_Summary(outline, name, out);
        if (o.records) geoinspect::Write_Records(source, outline, out);
        geoinspect::Write_Problems(outline.problems, out);
        out.Flush();
    }
    return outline.Errors() > 0 || (o.strict && outline.Warnings() > 0) ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command("geo-inspect", "[--records] [--json] [--strict] FILE",
                         "Lists the sections of a geometry file and checks it: one line per finding, with "
                         "its byte offset;\nwarnings (the format holds, the content is odd) begin with "
                         "\"warning:\".\nExit status: 0 valid, 1 errors found (or warnings, with "
                         "--strict), 2 usage or I/O error.");
    Options options;
    command.Flag('r', "records", "list every record, field by field", &options.records);
    command.Flag('j', "json", "print the report as JSON (the findings also go to stderr)", &options.json);
    command.Flag('s', "strict", "exit with status 1 on warnings too", &options.strict);
    command.Operands(1, 1, "FILE is the geometry file to check; - reads the standard input.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    const std::string &path = operands[0];
    return cli::Run_On_Input(
        command.Program(), path, "checking",
        [&](const std::string &file, const std::string &name) { return Inspect(file, name, options); });
}
