// geo-inspect -- lists and checks the sections and records of a geometry
// file.
//
//   geo-inspect FILE [--records] [--json]
//
// Prints a summary of the sections; --records adds every record's fields,
// --json prints the sections with all their records as JSON instead. Then
// one line per problem found, "offset N: what is wrong" (on stderr with
// --json, so that stdout stays JSON).
// Exit status: 0 the file is valid, 1 it is not, 2 usage or I/O error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geofmt.h"
#include "report.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: geo-inspect FILE [--records] [--json]\n");
    return 2;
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

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "geo-inspect: cannot open %s\n", path.c_str());
        return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "geo-inspect: cannot read %s\n", path.c_str());
        return 2;
    }
    const geofmt::File file =
        geofmt::Inspect(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());

    const std::string problems = geoinspect::Problems_Text(file);
    if (json) {
        std::fputs(geoinspect::Json_Text(file, path).c_str(), stdout);
        std::fputs(problems.c_str(), stderr);
    } else {
        std::fputs(geoinspect::Summary_Text(file, path).c_str(), stdout);
        if (records) std::fputs(geoinspect::Records_Text(file).c_str(), stdout);
        std::fputs(problems.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0) return 2;
    return file.Valid() ? 0 : 1;
}
