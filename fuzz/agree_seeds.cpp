// agree_seeds.cpp -- writes the seed corpus of the agreement fuzzer: files
// the library writes through its exports in a database of every type (with
// and without the setup sections, a file of two saves), the same at the
// older versions whose layouts agree, and copies whose fixed sections,
// directory codes and versions break the rules in the ways the loader and
// the checker must judge alike.
//
//   agree_fuzz_seeds DIR      empties DIR, then fills it
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geoexport.h"
#include "seed_dir.h"

namespace {

using seeds::Bytes;
using seeds::Put;

void Drawing() {
    DB_Init_Default_Attrib();
    DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(1, 2, 0));
    const int32_t s = DB_Create_Segment_Tmp(0, 0, 0, 10, 0, 0);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, s);
    const double plane[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int32_t a = DB_Create_Arc_3d_Tmp(0, 0, 1, 3, plane, 0, 2, 'f');
    DB_Build_Attrib(GEO_TYPE_ARC, a);
    const ElementRef members[2] = {{2, s}, {4, a}};
    DB_Build_Attrib(GEO_TYPE_GROUP, DB_Create_Group_Tmp(2, members));
    const int32_t segments[1] = {s};
    DB_Build_Attrib(GEO_TYPE_FAMILY, DB_Create_Family_Tmp(GEO_TYPE_SEGMENT, 1, segments));
    DB_Confirm_All_Tmp();
}

// Two saves into one stream: the second follows the first.
Bytes Two_Saves() {
    const std::string path = seeds::g_seeds.path + "/.two";
    if (open_geo(path.c_str()) == nullptr) return {};
    Save_Geometry(0, "seeds", "1", 1, 1);
    DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(5, 5, 5));
    DB_Confirm_All_Tmp();
    Save_Geometry(0, "seeds", "1", 1, 0);
    close_geo();
    return seeds::Take(path);
}

void Put16(Bytes &b, size_t at, int v) {
    if (at + 2 > b.size()) return;
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The header written by seeds::Save: 16 + "GEOMETRY" (9) + version (5) +
// time (4) + "seeds" (6) + "1" (2) + date (4) = 46 bytes; section 40
// follows, the directory 18 bytes later without the setup sections.
constexpr size_t kVersion = 26, kSection40 = 46, kDirectory = kSection40 + 18;

void Broken_Copies(const std::string &stem, const Bytes &good) {
    for (const char *version : {"1.00", "1.28", "1.29", "2.01", "2.03"}) {
        Bytes b = good;
        std::memcpy(&b[kVersion], version, 4);
        Put(stem + "-version" + version, b);
    }
    Bytes flag = good;
    Put16(flag, kSection40 + 10, 1);
    Put(stem + "-section40-flag", flag);
    Bytes number = good;
    Put16(number, kSection40 + 12, 2);
    Put(stem + "-section40-number", number);
    for (int type : {1, 7, 40, 80}) {
        Bytes b = good;
        Put16(b, kDirectory + 16 + 6 * static_cast<size_t>(type), 0);
        Put(stem + "-entry" + std::to_string(type) + "-code0", b);
        Put16(b, kDirectory + 16 + 6 * static_cast<size_t>(type), 104);
        Put(stem + "-entry" + std::to_string(type) + "-code104", b);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (!seeds::Open(argc, argv, "agree_fuzz_seeds")) return 2;
    new_zarn_db(2 | 8);  // every type, as the fuzzer's database
    Put("fresh", seeds::Save(0));
    Drawing();
    const Bytes drawing = seeds::Save(0);
    Put("drawing", drawing);
    Put("drawing-setup", seeds::Save(1));
    const Bytes two = Two_Saves();
    Put("two-saves", two);
    close_zarn_db();
    Broken_Copies("drawing", drawing);
    seeds::Put_Cut_And_Flipped("two-saves", two);
    if (drawing.empty() || two.empty()) {
        std::fprintf(stderr, "agree_fuzz_seeds: the library wrote no file\n");
        return 1;
    }
    seeds::Report("agree_fuzz_seeds");
    return 0;
}
