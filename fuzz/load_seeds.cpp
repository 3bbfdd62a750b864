// load_seeds.cpp -- writes the seed corpus of the loader's fuzzer: files the
// library writes through its exports (every kind of element, with and
// without the setup sections, the largest framable records, a database
// without model 0), and damaged copies of them: cut short, bytes flipped,
// directory offsets moved, counts made huge, other version texts.
//
//   load_fuzz_seeds DIR      empties DIR, then fills it
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geoexport.h"
#include "seed_dir.h"

namespace {

using seeds::Bytes;
using seeds::Le16;
using seeds::Le32;
using seeds::Put;
using seeds::Save;

// Builds geometry through the library's exports, saves it as byte images, and writes those images
// and altered copies of two of them as seeds. One database grows through main: it is saved when
// new, after Every_Kind and after Large_Records, so "large" also holds everything in "full".
// Damaged_Copies works on saved bytes alone and finds its targets through Sections. The default
// attributes are shared state: Every_Kind sets them before the DB_Build_Attrib calls that copy
// them, and Large_Records uses the ones it leaves behind.
void Every_Kind() {
    DB_Init_Default_Attrib();
    DB_Set_Pen(2, 1);
    DB_Set_Layer(1);
    DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(1, 2, 0));
    const int32_t s = DB_Create_Segment_Tmp(0, 0, 0, 10, 0, 0);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, s);
    const int32_t c = DB_Create_Circle_3d_Tmp(5, 5, 0, 2, 0, 0, 1);
    DB_Build_Attrib(GEO_TYPE_CIRCLE, c);
    // Row-major with the axes in the columns: X (1, 0, 0), Y (0, 0.8, 0.6), normal (0, -0.6, 0.8).
    // They are orthonormal, as 0.64 + 0.36 = 1. The radius of -3 passed with them makes the arc
    // run clockwise in that tilted plane.
    const double tilted[9] = {1, 0, 0, 0, 0.8, -0.6, 0, 0.6, 0.8};
    const int32_t a = DB_Create_Arc_3d_Tmp(0, 0, 1, -3, tilted, 0, 2, 'f');
    DB_Build_Attrib(GEO_TYPE_ARC, a);
    const double at[3] = {0, 0, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    const int32_t t = DB_Create_Text_Tmp(at, xa, ya, "seed", 2);
    DB_Build_Attrib(GEO_TYPE_TEXT, t);
    const ElementRef members[2] = {{2, s}, {4, a}};
    const int32_t d = DB_Create_Dimension_Tmp(0, 0, 2, members, 0, 0, 0, 0, 0, 0, 10, 0, 5, -2, 1, 1, 0.5, 1);
    DB_Build_Attrib(GEO_TYPE_DIMENSION, d);
    DB_Build_Attrib(GEO_TYPE_PROFILE,
                    DB_Create_Profile_Tmp(24, 2, members, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 1, 0));
    // The family is given one real circle and one index that no circle can have.
    const int32_t circles[2] = {c, -1};
    DB_Build_Attrib(GEO_TYPE_FAMILY, DB_Create_Family_Tmp(GEO_TYPE_CIRCLE, 2, circles));
    const ElementRef mixed[3] = {{13, t}, {15, d}, {0, 0}};
    DB_Build_Attrib(GEO_TYPE_GROUP, DB_Create_Group_Tmp(3, mixed));
    // Read before the loop, because db_mark gives the index the next pole will receive. The spline
    // takes poles first to first + 5, so nothing else may create a pole in between.
    const int32_t first = db_mark(GEO_TYPE_POLE);
    for (int k = 0; k < 6; ++k) {
        const double pole[3] = {static_cast<double>(k), static_cast<double>(k % 3), 0};
        db_Create_Pole_C_Tmp(pole);
    }
    DB_Build_Attrib(GEO_TYPE_SPLINE,
                    db_Create_C_Spline_Tmp(0, 6, first, 0, DB_Get_Element_Attribute(GEO_TYPE_SEGMENT, s)));
    Mat4 m;
    Mat4_Set_Ident(m);
    m[3] = 20;
    const int32_t model = DB_Create_Model_Tmp(m, 0);
    DB_Build_Attrib(GEO_TYPE_MODEL, model);
    // Blocks are copied at DB_Build_Attrib, so this affects only what is built later: the segment
    // below and the elements of Large_Records.
    DB_Set_Model(model);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, DB_Create_Segment_Tmp(0, 0, 0, 0, 4, 0));
}

void Large_Records() {
    std::vector<ElementRef> refs(2000);
    std::vector<int32_t> indices(2000);
    for (size_t k = 0; k < refs.size(); ++k) {
        // Points 0 to 1999 are named although Every_Kind creates just one, so nearly all members
        // refer to absent records.
        refs[k] = ElementRef{0, static_cast<int32_t>(k)};
        indices[k] = static_cast<int32_t>(k);
    }
    DB_Build_Attrib(GEO_TYPE_GROUP, DB_Create_Group_Tmp(2000, refs.data()));
    DB_Build_Attrib(GEO_TYPE_FAMILY, DB_Create_Family_Tmp(GEO_TYPE_POINT, 2000, indices.data()));
    const double at[3] = {0, 0, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    // 255 bytes is the longest text the file keeps.
    DB_Build_Attrib(GEO_TYPE_TEXT, DB_Create_Text_Tmp(at, xa, ya, std::string(255, 'x').c_str(), 1));
}

// Stores v little-endian, whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// caller must leave four bytes at at.
void Put32(Bytes &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// The offsets of the sections' headers, in file order.
std::vector<size_t> Sections(const Bytes &b) {
    std::vector<size_t> at;
    size_t pos = 0;
    // Requiring 16 bytes keeps the reads in Damaged_Copies at offsets 0, 2, 6 and 10 of a section
    // inside the file; a shorter image gives an empty list.
    while (pos + 16 <= b.size()) {
        at.push_back(pos);
        // The length field does not count the 6 bytes that end with it: a length of 100 puts the
        // next section 106 bytes on.
        pos += 6 + Le32(b, pos + 2);
    }
    return at;
}

void Damaged_Copies(const std::string &stem, const Bytes &good) {
    seeds::Put_Cut_And_Flipped(stem, good);
    for (const char *version : {"1.00", "1.10", "1.29", "2.03", "9.99"}) {
        Bytes b = good;
        // Exactly four bytes, without the terminating NUL, so the byte after the version text
        // survives. Load_Geometry reads 1.00 to 2.02, so the last two texts must be refused.
        std::memcpy(&b[26], version, 4);
        Put(stem + "-version" + std::string(version), b);
    }
    for (size_t at : Sections(good)) {
        const std::string name = stem + "-section" + std::to_string(Le16(good, at));
        if (Le16(good, at) == 2) {
            for (int type : {0, 2, 4, 8, 13, 30, 31}) {
                Bytes b = good;
                // Entries are 6 bytes each from offset 16, with the section offset 2 bytes into
                // the entry. For type 4 the byte is at + 42; flipping its lowest bit moves the
                // offset by one.
                b[at + 16 + 6 * static_cast<size_t>(type) + 2] ^= 1;
                Put(name + "-entry" + std::to_string(type), b);
            }
            continue;
        }
        // Two counts no file of this size can back, and one just a single record too many, which
        // only an exact check against the section's length finds.
        for (uint32_t count : {0xFFFFFFFFu, 4000000000u, Le32(good, at + 6) + 1}) {
            Bytes b = good;
            Put32(b, at + 6, count);
            Put(name + "-count" + std::to_string(count), b);
        }
        Bytes b = good;
        // The records stay as they are, but the next section now seems to start 1000 bytes later,
        // inside other data or past the end.
        Put32(b, at + 2, Le32(good, at + 2) + 1000);
        Put(name + "-long", b);
        // A framed record's member count, where the record has one: the
        // last two bytes before its members are hard to find from here,
        // so the first record's length is made huge instead.
        if (Le16(good, at + 10) == 1 && at + 18 <= good.size()) {
            // The first record's 16-bit length prefix becomes 65535. The size test above is needed
            // because Sections vouches for only 16 bytes.
            Bytes c = good;
            c[at + 16] = 0xFF;
            c[at + 17] = 0xFF;
            Put(name + "-prefix", c);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (!seeds::Open(argc, argv, "load_fuzz_seeds")) return 2;
    new_zarn_db(0);
    const Bytes fresh = Save(0);
    Put("fresh", fresh);
    Put("fresh-setup", Save(1));
    Every_Kind();
    const Bytes full = Save(0);
    Put("full", full);
    Put("full-setup", Save(1));
    Large_Records();
    Put("large", Save(0));
    close_zarn_db();
    // Only the first new_zarn_db of the process creates model 0, so this second database starts
    // without one.
    new_zarn_db(0);
    DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(1, 1, 1));
    Put("no-model", Save(0));
    close_zarn_db();
    Damaged_Copies("fresh", fresh);
    Damaged_Copies("full", full);
    if (fresh.empty() || full.empty()) {
        std::fprintf(stderr, "load_fuzz_seeds: the library wrote no file\n");
        return 1;
    }
    seeds::Report("load_fuzz_seeds");
    return 0;
}
