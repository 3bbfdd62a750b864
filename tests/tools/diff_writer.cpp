// diff_writer.cpp -- writes, through the exports, the small files that
// diff_test.py compares: one drawing, and variants of it that each change
// one thing.
//
//   tools_diff_writer OUT VARIANT
//
// The drawing: a point PT1 at (1, 2, 3) in the world; a model REF2 (the database's model 0 is
// the first) placed
// at (100, 50, 0), turned by 90 degrees about Z; in it the segments SEG1
// (0,0,0)-(10,0,0), SEG2 (10,0,0)-(10,5,0), SEG3 (10,5,0)-(0,0,0) and the
// open profile PF1 of SEG1 and SEG2; saved by program "writer" version
// "2.0" of date 1000. The variants:
//   base     the drawing
//   near     SEG1 ends at x = 10.0004
//   far      SEG1 ends at x = 10.003
//   renamed  SEG2 is named EDGE
//   member   PF1 holds SEG3 too
//   model    REF2 is placed at (100, 60, 0)
//   extra    a second point PT2 at (4, 5, 6)
//   version  saved as version "2.1" of date 2000
//   swapped  SEG2 made before SEG1 (each named as in the drawing), so that
//            the two change places in the file and in the profile's list
//   resaved  the drawing saved, then PT2 of extra added and saved again
//            on the same open file: a file of two saves
#include <cstdio>
#include <cstring>
#include <string>

#include "geoexport.h"

namespace {

void Style(int32_t model) {
    DB_Init_Default_Attrib();
    DB_Set_Pen(1, 1);
    DB_Set_Layer(1);
    DB_Set_Model(model);
}

}  // namespace

int main(int argc, char **argv) {
    static const char *const kVariants[] = {"base",  "near",  "far",     "renamed", "member",
                                            "model", "extra", "version", "swapped", "resaved"};
    bool known = false;
    for (const char *v : kVariants) known = known || (argc == 3 && std::strcmp(argv[2], v) == 0);
    if (!known) {
        std::fprintf(stderr,
                     "usage: tools_diff_writer OUT "
                     "base|near|far|renamed|member|model|extra|version|swapped|resaved\n");
        return 2;
    }
    const std::string variant = argv[2];
    new_zarn_db(0);
    Style(0);
    DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(1, 2, 3));  // PT1
    Mat4 place;
    Mat4_Set_Ident(place);
    place[0] = 0, place[1] = -1, place[3] = 100;  // row 0: a quarter turn, then X
    place[4] = 1, place[5] = 0, place[7] = variant == "model" ? 60 : 50;
    const int32_t model = DB_Create_Model_Tmp(place, 0);  // REF2
    DB_Build_Attrib(GEO_TYPE_MODEL, model);
    Style(model);
    const double end_x = variant == "near" ? 10.0004 : variant == "far" ? 10.003 : 10;
    const bool swapped = variant == "swapped";
    int32_t s1 = -1, s2 = -1;
    if (swapped) {
        s2 = DB_Create_Segment_Tmp(10, 0, 0, 10, 5, 0);
        DB_Build_Attrib(GEO_TYPE_SEGMENT, s2);
    }
    s1 = DB_Create_Segment_Tmp(0, 0, 0, end_x, 0, 0);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, s1);
    if (!swapped) {
        s2 = DB_Create_Segment_Tmp(10, 0, 0, 10, 5, 0);
        DB_Build_Attrib(GEO_TYPE_SEGMENT, s2);
    } else {
        std::snprintf(DB_Get_Element_Attribute(GEO_TYPE_SEGMENT, s2)->name, 12, "SEG2");
        std::snprintf(DB_Get_Element_Attribute(GEO_TYPE_SEGMENT, s1)->name, 12, "SEG1");
    }
    const int32_t s3 = DB_Create_Segment_Tmp(10, 5, 0, 0, 0, 0);
    DB_Build_Attrib(GEO_TYPE_SEGMENT, s3);
    if (variant == "renamed") std::snprintf(DB_Get_Element_Attribute(GEO_TYPE_SEGMENT, s2)->name, 12, "EDGE");
    const ElementRef members[3] = {{GEO_TYPE_SEGMENT, s1}, {GEO_TYPE_SEGMENT, s2}, {GEO_TYPE_SEGMENT, s3}};
    const uint16_t nb = variant == "member" ? 3 : 2;
    DB_Build_Attrib(GEO_TYPE_PROFILE,
                    DB_Create_Profile_Tmp(0, nb, members, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    if (variant == "extra") {
        Style(0);
        DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(4, 5, 6));  // PT2
    }
    DB_Confirm_All_Tmp();
    if (open_geo(argv[1]) == nullptr) return 1;
    const bool later = variant == "version";
    int32_t rc = Save_Geometry(0, "writer", later ? "2.1" : "2.0", later ? 2000 : 1000, 0);
    if (variant == "resaved" && rc == 0) {
        Style(0);
        DB_Build_Attrib(GEO_TYPE_POINT, DB_Create_Point_Tmp(4, 5, 6));  // PT2
        DB_Confirm_All_Tmp();
        rc = Save_Geometry(0, "writer", "2.0", 1000, 0);
    }
    if (close_geo() != 0 && rc == 0) rc = 61;
    close_zarn_db();
    return rc == 0 ? 0 : 1;
}
