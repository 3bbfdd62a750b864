// seeds.cpp -- writes the seed corpus of the checker's fuzzer: files the
// library writes through its exports, and damaged copies of them (cut
// short, bytes flipped, directory offsets moved).
//
//   geofmt_fuzz_seeds DIR      empties DIR, then fills it
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geoexport.h"
#include "seed_dir.h"

namespace {

using seeds::Bytes;
using seeds::Le32;
using seeds::Put;
using seeds::Save;

// A little of every kind of element.
void Fill() {
    DB_Init_Default_Attrib();
    DB_Set_Pen(2, 1);
    DB_Set_Layer(1);
    // DB_Init_Default_Attrib leaves the model at -1; this puts the elements built below in model
    // 0, which the first new_zarn_db created.
    DB_Set_Model(0);
    DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(1, 2, 0));
    const int32_t s = DB_Create_Segment_Tmp(0, 0, 0, 10, 0, 0);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, s);
    const int32_t c = DB_Create_Circle_3d_Tmp(5, 5, 0, 2, 0, 0, 1);
    DB_Build_Attrib(GEO_TYPE_CIRCLE, c);
    const double tilted[9] = {1, 0, 0, 0, 0.8, -0.6, 0, 0.6, 0.8};
    const int32_t a = DB_Create_Arc_3d_Tmp(0, 0, 1, -3, tilted, 0, 2, 0);
    DB_Build_Attrib(GEO_TYPE_ARC, a);
    const double at[3] = {0, 0, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    const int32_t t = DB_Create_Text_Tmp(at, xa, ya, "seed", 2);
    DB_Build_Attrib(GEO_TYPE_TEXT, t);
    // The literal types 2 and 4 are segment and arc. The dimension takes only the first entry, the
    // profile both.
    const ElementRef members[2] = {{2, s}, {4, a}};
    const int32_t d = DB_Create_Dimension_Tmp(0, 0, 1, members, 0, 0, 0, 0, 0, 0, 10, 0, 5, -2, 1, 1, 0.5, 1);
    DB_Build_Attrib(GEO_TYPE_DIMENSION, d);
    DB_Build_Attrib(GEO_TYPE_PROFILE,
                    DB_Create_Profile_Tmp(0, 2, members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0));
    const int32_t circles[1] = {c};
    DB_Build_Attrib(GEO_TYPE_FAMILY, DB_Create_Family_Tmp(GEO_TYPE_CIRCLE, 1, circles));
    const ElementRef mixed[3] = {{13, t}, {15, d}, {0, 0}};
    DB_Build_Attrib(GEO_TYPE_GROUP, DB_Create_Group_Tmp(3, mixed));
    // The index the first pole of the loop will get; the spline needs its six poles consecutive
    // from there.
    const int32_t first = db_mark(GEO_TYPE_POLE);
    for (int k = 0; k < 6; ++k) {
        const double pole[3] = {static_cast<double>(k), static_cast<double>(k % 3), 0};
        db_Create_Pole_C_Tmp(pole);
    }
    DB_Build_Attrib(GEO_TYPE_SPLINE,
                    db_Create_C_Spline_Tmp(0, 6, first, -1, DB_Get_Element_Attribute(GEO_TYPE_SEGMENT, s)));
    Mat4 m;
    Mat4_Set_Ident(m);
    // Element 3 of the row-major matrix is the X translation, so the model stands 20 along X from
    // its parent, model 0.
    m[3] = 20;
    const int32_t model = DB_Create_Model_Tmp(m, 0);
    DB_Build_Attrib(GEO_TYPE_MODEL, model);
    // Must follow the other DB_Build_Attrib calls, which copy the current default: only the last
    // segment belongs to the new model.
    DB_Set_Model(model);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, DB_Create_Segment_Tmp(0, 0, 0, 0, 4, 0));
}

// The offset of the directory's first entry: after the sections before it,
// each 6 + its length long.
size_t Directory_Entries(const Bytes &b) {
    size_t pos = 0;
    while (pos + 16 <= b.size()) {
        // Section code 2 is the directory, and its entries start 16 bytes after the section does.
        // A found result is therefore at least 16, which leaves 0 free to mean that there is none.
        if ((b[pos] | b[pos + 1] << 8) == 2) return pos + 16;
        pos += 6 + Le32(b, pos + 2);
    }
    return 0;
}

void Damaged_Copies(const std::string &stem, const Bytes &good) {
    seeds::Put_Cut_And_Flipped(stem, good);
    const size_t entries = Directory_Entries(good);
    if (entries == 0) return;
    for (int type : {0, 2, 4, 8, 13, 30, 31}) {
        // An entry is 6 bytes, and its 4-byte section offset follows a 2-byte code. For type 4 the
        // field is at entries + 26.
        const size_t field = entries + 6 * static_cast<size_t>(type) + 2;
        // Skips an entry whose offset field is not wholly inside the file.
        if (field + 4 > good.size()) continue;
        Bytes b = good;
        // Only the low byte changes, with no carry: 0x10 becomes 0x11, while 0xFF becomes 0 and
        // lowers the offset by 255.
        b[field] = static_cast<uint8_t>(b[field] + 1);
        Put(stem + "-dir" + std::to_string(type), b);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (!seeds::Open(argc, argv, "geofmt_fuzz_seeds")) return 2;
    // As the first call in the process it also creates model 0, so "fresh" is a file with that
    // model and no other elements.
    new_zarn_db(0);
    const Bytes fresh = Save(0);
    Put("fresh", fresh);
    Put("fresh-setup", Save(1));
    // Adds to the same database, and Save confirms the new temporary elements before writing them.
    Fill();
    const Bytes full = Save(0);
    Put("full", full);
    Put("full-setup", Save(1));
    // The copies below are made from the saved bytes, so the database is no longer needed.
    close_zarn_db();
    Damaged_Copies("fresh", fresh);
    Damaged_Copies("full", full);
    if (fresh.empty() || full.empty()) {
        std::fprintf(stderr, "geofmt_fuzz_seeds: the library wrote no file\n");
        return 1;
    }
    seeds::Report("geofmt_fuzz_seeds");
    return 0;
}
