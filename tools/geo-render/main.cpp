// geo-render -- draws the XY view of a geometry file as SVG.
//
//   geo-render FILE -o OUT.svg [--layer N]
//
// Draws whatever the file holds that can be decoded; problems the checker
// finds are reported on stderr but do not stop the drawing. --layer N draws
// only the elements on layer N (0 to 255).
// The file is read in chunks: memory grows with what is drawn (a compact
// copy of each drawn element and of the attribute records), not with the
// file.
// Exit status: 0 drawn, 1 drawn from an invalid file, 2 usage or I/O error,
// or out of memory (always with a message on stderr).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "geofmt.h"
#include "svg.h"
#include "text.h"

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

// Closes the output file however the drawing ends.
struct Output {
    std::FILE *file = nullptr;
    ~Output() {
        if (file != nullptr) std::fclose(file);
    }
};

// Checks the file in one pass, then reads the sections it draws again.
int Run(const std::string &in_path, const std::string &out_path, const georender::Options &options) {
    geofmt::File_Source source(in_path);
    const geofmt::Outline outline = geofmt::Inspect(source);
    for (const geofmt::Problem &p : outline.problems) {
        std::fprintf(stderr, "geo-render: %s: offset %llu: %s\n", in_path.c_str(),
                     static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    Output file;
    file.file = std::fopen(out_path.c_str(), "wb");
    if (file.file == nullptr) throw geofmt::Io_Error("cannot write " + out_path);
    geofmt::Out out(file.file, out_path);
    georender::Render_Svg(source, outline, options, out);
    out.Flush();
    const int closed = std::fclose(file.file);
    file.file = nullptr;
    if (closed != 0) throw geofmt::Io_Error("cannot write " + out_path);
    return outline.Valid() ? 0 : 1;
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

    try {
        return Run(in_path, out_path, options);
    } catch (const geofmt::Io_Error &e) {
        std::fprintf(stderr, "geo-render: %s\n", e.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "geo-render: out of memory drawing %s\n", in_path.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "geo-render: %s: %s\n", in_path.c_str(), e.what());
    }
    return 2;
}
