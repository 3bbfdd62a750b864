// geofmt_fuzz.cpp -- libFuzzer target over the geometry file checker: the
// decoder, every check, the text and JSON reports and the SVG drawing, on
// any bytes. A crash, a leak, undefined behaviour or an output that breaks
// its own format is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "geofmt.h"
#include "report.h"
#include "svg.h"

namespace {

// Cheap structural checks of the outputs: a crash is not the only fault.
void Require(bool ok) {
    if (!ok) std::abort();
}

bool Balanced_Json(const std::string &s) {
    int depth = 0;
    bool in_string = false;
    for (size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        if (in_string) {
            if (c == '\\')
                ++k;
            else if (c == '"')
                in_string = false;
            else if (static_cast<unsigned char>(c) < 0x20)
                return false;  // raw control character
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        if (depth < 0) return false;
        // Outside strings only true, false, null and numbers: "nan" and
        // "inf" would show as an 'i', or an 'n' not starting "null".
        if (c == 'i' || (c == 'n' && (k + 1 >= s.size() || s[k + 1] != 'u'))) return false;
    }
    return depth == 0 && !in_string;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const geofmt::File file = geofmt::Inspect(data, size);
    Require(file.Valid() == file.problems.empty());
    for (const geofmt::Problem &p : file.problems) Require(p.offset <= size && !p.message.empty());

    geoinspect::Summary_Text(file, "fuzz.geo");
    geoinspect::Records_Text(file);
    geoinspect::Problems_Text(file);
    Require(Balanced_Json(geoinspect::Json_Text(file, "fuzz.geo")));

    georender::Options all;
    const std::string svg = georender::Render_Svg(file, all);
    // The view box is numbers only, never nan or inf.
    const size_t box = svg.find("viewBox=\"");
    Require(box != std::string::npos);
    const std::string numbers = svg.substr(box + 9, svg.find('"', box + 9) - (box + 9));
    Require(numbers.find_first_not_of("0123456789.-+e ") == std::string::npos);
    georender::Options one;
    one.layer = size > 0 ? data[0] : 0;
    georender::Render_Svg(file, one);
    return 0;
}
