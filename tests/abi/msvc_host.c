/* msvc_host.c -- a host of MSVC's ABI, compiled by clang in MSVC mode and
 * linked by lld-link against geoexport.lib, the import library of MSVC's
 * format. No MSVC C runtime is at hand: the host is freestanding, its
 * entry point its own, and it imports only ExitProcess from the system.
 * Its exit status is the number of checks that failed. */
#include <stddef.h>
#include <stdint.h>

#include "geoexport.h"

/* The marker of a program that uses floating point, which MSVC's C runtime
 * would define. */
int _fltused = 0;

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static int same_text(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

void host_main(void) {
    unsigned failed = 0;
    failed += new_zarn_db(0) != 0;
    double m[16];
    failed += Mat4_Set_Ident(m) != m || m[0] != 1.0 || m[1] != 0.0 || m[15] != 1.0;
    /* Doubles on the stack (32-bit) or in registers (64-bit), as MSVC passes them. */
    failed += DB_Create_Segment_Tmp(0.0, 0.0, 0.0, 1.0, 2.0, 3.0) != 0;
    failed += DB_Create_Point_Tmp(4.0, 5.0, 6.0) != 0;
    DB_Confirm_All_Tmp();
    failed += db_mark(GEO_TYPE_SEGMENT) != 1;
    failed += db_mark(GEO_TYPE_POINT) != 1;
    failed += !same_text(geoexport_version(), GEOEXPORT_VERSION_STRING);
    close_zarn_db();
    failed += db_mark(GEO_TYPE_SEGMENT) != 0;
    ExitProcess(failed);
}
