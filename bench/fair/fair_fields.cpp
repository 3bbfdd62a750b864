// fair_fields.cpp -- geo_fair_fields: what the fair baseline of creation
// (derived.h) derives, for a check against the library's own file.
//
//   geo_fair_fields OUT.geo OUT.txt [ROUNDS]
//
// Builds ROUNDS rounds (default 1) of the mixed drawing with the library
// and saves it to OUT.geo; appends the same drawing to the fair baseline's
// store and writes, one line each, the fields of it that the file also
// holds: "<kind> <index> <values...>" for every profile, group, dimension
// and family box and every spline box (min x y z, max x y z), every text's
// plane code, and "measured <segment>" for each segment whose attribute
// block a dimension marked. fair_test.py compares them with the file's
// records as geo-inspect reads them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baselines.h"
#include "derived.h"
#include "drawing.h"

namespace {

template <typename R>
void Write_Boxes(std::FILE *out, const char *kind, const bench::RecordArray &table) {
    for (uint32_t i = 0; i < table.Count(); ++i) {
        const float *e = bench::fair::Record_At<R>(table, static_cast<int32_t>(i)).extents;
        std::fprintf(out, "%s %u %.9g %.9g %.9g %.9g %.9g %.9g\n", kind, i, e[0], e[1], e[2], e[3], e[4],
                     e[5]);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: geo_fair_fields OUT.geo OUT.txt [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 4 ? std::atoi(argv[3]) : 1;
    if (rounds < 1) {
        std::fprintf(stderr, "geo_fair_fields: ROUNDS must be 1 or more\n");
        return 2;
    }
    bench::Open_Database();
    bench::Build_Mixed_Drawing(rounds);
    if (open_geo(argv[1]) == nullptr) {
        std::fprintf(stderr, "geo_fair_fields: cannot open %s\n", argv[1]);
        return 1;
    }
    const int32_t saved = Save_Geometry(0, "geo_fair_fields", "1.0", 0, 1);
    if (close_geo() != 0 || saved != 0) {
        std::fprintf(stderr, "geo_fair_fields: the save of %s failed\n", argv[1]);
        return 1;
    }
    close_zarn_db();

    bench::HostStore s;
    bench::fair::Append_Mixed_Drawing(s, rounds);
    std::FILE *out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "geo_fair_fields: cannot open %s\n", argv[2]);
        return 1;
    }
    Write_Boxes<bench::fair::Profile>(out, "profile", s.profiles);
    Write_Boxes<bench::fair::Group>(out, "group", s.groups);
    Write_Boxes<bench::fair::Dimension>(out, "dimension", s.dimensions);
    Write_Boxes<bench::fair::Family>(out, "family", s.families);
    Write_Boxes<bench::fair::Spline>(out, "spline", s.splines);
    for (uint32_t i = 0; i < s.texts.Count(); ++i) {
        std::fprintf(out, "plane %u %d\n", i,
                     bench::fair::Record_At<bench::fair::Text>(s.texts, static_cast<int32_t>(i)).plane);
    }
    const auto *blocks = static_cast<const ElementAttributes *>(s.attributes.Data());
    for (uint32_t i = 0; i < s.segments.Count(); ++i) {
        const auto &segment =
            bench::fair::Record_At<bench::fair::Segment>(s.segments, static_cast<int32_t>(i));
        if ((blocks[segment.attr_index].attr_flags & GEO_ATTR_PHYS_DEP_MASK) != 0) {
            std::fprintf(out, "measured %u\n", i);
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
