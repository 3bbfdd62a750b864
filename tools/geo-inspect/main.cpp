// geo-inspect -- lists and checks the sections and records of a geometry
// file.
//
//   geo-inspect FILE [--records] [--json]
//
// Prints a summary of the sections; --records adds every record's fields,
// --json prints the sections with all their records as JSON instead. Then
// one line per problem found, "offset N: what is wrong" (on stderr with
// --json, so that stdout stays JSON).
// The file is read in chunks, so its size does not bound what can be checked:
// memory grows with the sections and the problems, and by a bit per
// attribute record.
// Exit status: 0 the file is valid, 1 it is not, 2 usage or I/O error, or
// out of memory (always with a message on stderr).
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "geofmt.h"
#include "report.h"
#include "text.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: geo-inspect FILE [--records] [--json]\n");
    return 2;
}

// Checks the file in one pass; --records and --json read it a second time,
// writing each record as it is decoded.
int Run(const std::string &path, bool records, bool json) {
    geofmt::File_Source source(path);
    const geofmt::Outline outline = geofmt::Inspect(source);
    geofmt::Out out(stdout, "the standard output");
    if (json) {
        geoinspect::Write_Json(source, outline, path, out);
        out.Flush();
        geofmt::Out err(stderr, "the standard error");
        geoinspect::Write_Problems(outline.problems, err);
        err.Flush();
    } else {
        out << geoinspect::Summary_Text(outline, path);
        if (records) geoinspect::Write_Records(source, outline, out);
        geoinspect::Write_Problems(outline.problems, out);
        out.Flush();
    }
    return outline.Valid() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string path;
    bool records = false;
    bool json = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--records") {
            records = true;
        } else if (arg == "--json") {
            json = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "geo-inspect: unknown option %s\n", arg.c_str());
            return Usage();
        } else if (path.empty()) {
            path = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty()) return Usage();

    try {
        return Run(path, records, json);
    } catch (const geofmt::Io_Error &e) {
        std::fprintf(stderr, "geo-inspect: %s\n", e.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "geo-inspect: out of memory checking %s\n", path.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "geo-inspect: %s: %s\n", path.c_str(), e.what());
    }
    return 2;
}
