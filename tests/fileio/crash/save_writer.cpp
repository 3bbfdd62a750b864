// save_writer OUT COUNT PROGRAM -- a host that draws COUNT named segments
// and saves them to OUT under the program name PROGRAM (date 0x01020304,
// setup sections on). Exit status 0 when the save and the close returned 0.
// The kill test runs it under strace, killed at each system call of its save.
#include <cstdio>
#include <cstdlib>

#include "geoexport.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_writer OUT COUNT PROGRAM\n");
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    new_zarn_db(0);
    DB_Init_Default_Attrib();
    DB_Set_Pen(3, 1);
    DB_Set_Layer(1);
    for (long k = 0; k < count; ++k) {
        const double x = static_cast<double>(k);
        const int32_t s = DB_Create_Segment_Tmp(x, 0.0, 0.0, x, 10.0, 0.0);
        if (s < 0) return 1;
        DB_Build_Attrib(2, s);
    }
    DB_Confirm_All_Tmp();
    if (open_geo(argv[1]) == nullptr) return 1;
    const int32_t saved = Save_Geometry(0, argv[3], "1.0", 0x01020304, 1);
    const int32_t closed = close_geo();
    close_zarn_db();
    return saved == 0 && closed == 0 ? 0 : 1;
}
