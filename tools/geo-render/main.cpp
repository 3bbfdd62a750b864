// geo-render -- draws the XY view of a geometry file as SVG.
//
//   geo-render FILE -o OUT.svg [--layer N]
//
// Draws whatever the file holds that can be decoded; problems the checker
// finds are reported on stderr but do not stop the drawing. --layer N draws
// only the elements on layer N (0 to 255).
// Exit status: 0 drawn, 1 drawn from an invalid file, 2 usage or I/O error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geofmt.h"
#include "svg.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: geo-render FILE -o OUT.svg [--layer N]\n");
    return 2;
}

bool Parse_Layer(const std::string &s, int *layer) {
    if (s.empty() || s.size() > 3) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    *layer = std::atoi(s.c_str());
    return *layer <= 255;
}

}  // namespace

int main(int argc, char **argv) {
    std::string in_path, out_path;
    georender::Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "-o" && k + 1 < argc) {
            out_path = argv[++k];
        } else if (arg == "--layer" && k + 1 < argc) {
            if (!Parse_Layer(argv[++k], &options.layer)) {
                std::fprintf(stderr, "geo-render: layer must be 0 to 255\n");
                return Usage();
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (in_path.empty()) {
            in_path = arg;
        } else {
            return Usage();
        }
    }
    if (in_path.empty() || out_path.empty()) return Usage();

    std::ifstream in(in_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "geo-render: cannot open %s\n", in_path.c_str());
        return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const geofmt::File file =
        geofmt::Inspect(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    for (const geofmt::Problem &p : file.problems) {
        std::fprintf(stderr, "geo-render: %s: offset %llu: %s\n", in_path.c_str(),
                     static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    const std::string svg = georender::Render_Svg(file, options);

    std::ofstream out(out_path, std::ios::binary);
    out << svg;
    out.close();
    if (!out) {
        std::fprintf(stderr, "geo-render: cannot write %s\n", out_path.c_str());
        return 2;
    }
    return file.Valid() ? 0 : 1;
}
