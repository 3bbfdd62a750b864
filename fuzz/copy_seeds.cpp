// copy_seeds.cpp -- writes the seed corpus of geo-copy's scan fuzzer: files
// the library writes (with and without the setup sections, from the
// registry with every type, so that the directory names the surface,
// machining and type-80 codes the scan looks for), their damaged copies,
// and copies whose
// header, section 40 or setup section 123 has a length field that lies:
// near 2^32, past the end of the file, 0.
//
//   copy_fuzz_seeds DIR      empties DIR, then fills it
#include <cstdint>
#include <cstdio>
#include <string>

#include "geoexport.h"
#include "seed_dir.h"

namespace {

using seeds::Bytes;
using seeds::Le16;
using seeds::Le32;
using seeds::Put;

void Put32(Bytes &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

Bytes Drawing(bool empty, int32_t setup) {
    new_zarn_db(14);  // the first call makes the registry: surface, machining and type-80 types
    if (!empty) {
        DB_Init_Default_Attrib();
        DB_Set_Layer(1);
        DB_Build_Attrib(GEO_TYPE_SEGMENT, DB_Create_Segment_Tmp(0, 0, 0, 10, 0, 0));
        DB_Build_Attrib(GEO_TYPE_CIRCLE, DB_Create_Circle_3d_Tmp(5, 5, 0, 2, 0, 0, 1));
    }
    const Bytes b = seeds::Save(setup);
    close_zarn_db();
    return b;
}

// The first three sections (header, 40, then 123 or the directory), each
// with its length field set to every value that lies.
void Lying_Lengths(const std::string &stem, const Bytes &good) {
    uint64_t pos = 0;
    for (int k = 0; k < 3 && pos + 6 <= good.size(); ++k) {
        const size_t at = static_cast<size_t>(pos);
        const uint32_t past_end = static_cast<uint32_t>(good.size() - at - 6 + 1);
        for (uint32_t length : {0xFFFFFFFAu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFF9u, past_end, 0u}) {
            Bytes b = good;
            Put32(b, at + 2, length);
            Put(stem + "-section" + std::to_string(Le16(good, at)) + "-length" + std::to_string(length), b);
        }
        pos += 6 + static_cast<uint64_t>(Le32(good, at + 2));
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (!seeds::Open(argc, argv, "copy_fuzz_seeds")) return 2;
    bool wrote = true;
    for (bool empty : {true, false}) {
        for (int32_t setup : {0, 1}) {
            const std::string stem =
                std::string(empty ? "empty" : "drawing") + "-setup" + std::to_string(setup);
            const Bytes good = Drawing(empty, setup);
            wrote = wrote && !good.empty();
            if (good.empty()) continue;
            Put(stem, good);
            seeds::Put_Cut_And_Flipped(stem, good);
            Lying_Lengths(stem, good);
        }
    }
    if (!wrote) {
        std::fprintf(stderr, "copy_fuzz_seeds: the library wrote no file\n");
        return 1;
    }
    seeds::Report("copy_fuzz_seeds");
    return 0;
}
