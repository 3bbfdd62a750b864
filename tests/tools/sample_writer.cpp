// sample_writer.cpp -- writes, through the exports, the geometry file whose
// contents cli_test.py knows: every drawable kind once, a hidden and a dead
// segment, a circle on two layers and a text that needs escaping. With
// --segments N, a file of N segments on layer 1 instead, for the tests of
// the tools' memory on large files. With --mixed N, a drawing of N elements
// for the viewer's tests and benchmark: element k in cell (k mod 1000,
// k div 1000) of a grid of unit cells, a circle when k mod 10 is 3, an arc
// when it is 7, a text every 1000th (k mod 1000 = 500), a segment
// otherwise; row r on layer 1 + r mod 3, in colour 1 + r mod 3.
//
//   tools_sample_writer OUT [--segments N | --mixed N]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geoexport.h"

namespace {

void Style(int colour, uint32_t layer) {
    DB_Init_Default_Attrib();
    DB_Set_Pen(colour, 1);
    DB_Set_Layer(layer);
    DB_Set_Model(0);
}

void Set_Status(int16_t type, int32_t index, uint32_t status) {
    ElementAttributes *a = DB_Get_Element_Attribute(type, index);
    if (a != nullptr)
        a->attr_flags = (a->attr_flags & ~GEO_ATTR_STATUS_MASK) | (status << GEO_ATTR_STATUS_SHIFT);
}

int Segments(const char *path, long n) {
    new_zarn_db(0);
    Style(2, 1);
    for (long k = 0; k < n; ++k) {
        const double x = static_cast<double>(k % 1000), y = static_cast<double>(k / 1000);
        DB_Build_Attrib(2, DB_Create_Segment_Tmp(x, y, 0, x + 0.5, y + 0.25, 0));
    }
    DB_Confirm_All_Tmp();
    if (open_geo(path) == nullptr) return 1;
    int32_t rc = Save_Geometry(0, "writer", "2.0", 0, 0);
    if (close_geo() != 0 && rc == 0) rc = 61;
    close_zarn_db();
    return rc == 0 ? 0 : 1;
}

int Mixed(const char *path, long n) {
    new_zarn_db(0);
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    for (long k = 0; k < n; ++k) {
        const long row = k / 1000;
        if (k % 1000 == 0) Style(static_cast<int>(1 + row % 3), static_cast<uint32_t>(1 + row % 3));
        const double x = static_cast<double>(k % 1000), y = static_cast<double>(row);
        if (k % 1000 == 500) {
            const double at[3] = {x, y + 0.2, 0};
            char text[32];
            std::snprintf(text, sizeof text, "T%ld", k);
            DB_Build_Attrib(13, DB_Create_Text_Tmp(at, xa, ya, text, 0.5));
        } else if (k % 10 == 3) {
            DB_Build_Attrib(3, DB_Create_Circle_3d_Tmp(x + 0.5, y + 0.5, 0, 0.3, 0, 0, 1));
        } else if (k % 10 == 7) {
            DB_Build_Attrib(4, DB_Create_Arc_3d_Tmp(x + 0.5, y + 0.5, 0, 0.35, flat, 0, 4.71238898038469, 0));
        } else {
            DB_Build_Attrib(2, DB_Create_Segment_Tmp(x, y, 0, x + 0.75, y + 0.5, 0));
        }
    }
    DB_Confirm_All_Tmp();
    if (open_geo(path) == nullptr) return 1;
    int32_t rc = Save_Geometry(0, "writer", "2.0", 0, 0);
    if (close_geo() != 0 && rc == 0) rc = 61;
    close_zarn_db();
    return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[2], "--segments") == 0) return Segments(argv[1], std::atol(argv[3]));
    if (argc == 4 && std::strcmp(argv[2], "--mixed") == 0) return Mixed(argv[1], std::atol(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: tools_sample_writer OUT [--segments N | --mixed N]\n");
        return 2;
    }
    new_zarn_db(0);
    Style(1, 3);
    DB_Build_Attrib(0, DB_Create_Point_Tmp(1.5, -2.25, 0));        // PT1
    const int32_t seg = DB_Create_Segment_Tmp(0, 0, 0, 10, 0, 0);  // SEG1
    DB_Build_Attrib(2, seg);
    const int32_t hidden = DB_Create_Segment_Tmp(0, 1, 0, 10, 1, 0);  // SEG2, hidden
    DB_Build_Attrib(2, hidden);
    Set_Status(2, hidden, GEO_STATUS_HIDDEN);
    const int32_t dead = DB_Create_Segment_Tmp(0, 2, 0, 10, 2, 0);  // SEG3, dead
    DB_Build_Attrib(2, dead);
    Set_Status(2, dead, GEO_STATUS_DEAD);
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    DB_Build_Attrib(4, DB_Create_Arc_3d_Tmp(0, 0, 0, -3, flat, 0, 1.5707963267948966, 0));  // ARC1
    const double at[3] = {1, 2, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    DB_Build_Attrib(13, DB_Create_Text_Tmp(at, xa, ya, "Hi <&> \"q\"", 2.5));  // TEXT1
    const int32_t first = db_mark(31);
    for (int k = 0; k < 5; ++k) {
        const double pole[3] = {2.0 * k, k % 2 ? 3.0 : 0.0, 0};
        db_Create_Pole_C_Tmp(pole);
    }
    DB_Build_Attrib(5, db_Create_C_Spline_Tmp(0, 5, first, -1, DB_Get_Element_Attribute(2, seg)));  // SPL1
    const ElementRef measured[1] = {{2, seg}};
    DB_Build_Attrib(15, DB_Create_Dimension_Tmp(0, 0, 1, measured, 0, 0, 0, -2, 0, 0, 10, -2, 5, -3, 1.5, 1,
                                                0.5, 2));  // DIM1: 10.00

    // On layers 2 and 7, in another colour.
    Style(3, 7);
    DB_Set_Layer(2);
    DB_Build_Attrib(3, DB_Create_Circle_3d_Tmp(5, 5, 0, 2, 0, 0, 1));  // CIR1

    DB_Confirm_All_Tmp();
    if (open_geo(argv[1]) == nullptr) return 1;
    int32_t rc = Save_Geometry(0, "writer", "2.0", 123456, 0);
    if (close_geo() != 0 && rc == 0) rc = 61;
    close_zarn_db();
    return rc == 0 ? 0 : 1;
}
