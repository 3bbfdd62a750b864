/* stdcall_host_test.c -- a 32-bit host compiled with stdcall as its default
 * convention (-mrtd, as MSVC's /Gz) calls the exports through the header,
 * both linked and through the addresses GetProcAddress gives: the header's
 * cdecl must reach every call, or the caller leaves each call's arguments
 * on its stack, and a million calls overflow it. The stack pointer is read
 * around a run of calls: it must come back where it was. */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#include "geoexport.h"

/* Calls one export a million times in a loop whose frame holds nothing the
 * calls could disturb: the stack pointer after the loop, less the one
 * before, in bytes (0 when every call cleaned up as its caller expected). */
#define CALLS 1000000

static uintptr_t stack_pointer(void) {
    uintptr_t sp;
    __asm__ volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

/* noinline: the loop's own frame, so that a drift shows in it alone. */
__attribute__((noinline)) static long drift_linked(void) {
    const uintptr_t before = stack_pointer();
    for (int32_t k = 0; k < CALLS; ++k) DB_Set_Pen(k & 7, 1);
    const uintptr_t after = stack_pointer();
    return (long)(before - after);
}

__attribute__((noinline)) static long drift_resolved(__typeof__(&db_mark) mark) {
    const uintptr_t before = stack_pointer();
    for (int32_t k = 0; k < CALLS; ++k) mark(GEO_TYPE_SEGMENT);
    const uintptr_t after = stack_pointer();
    return (long)(before - after);
}

int main(void) {
    if (new_zarn_db(0) < 0) {
        printf("new_zarn_db failed\n");
        return 1;
    }
    const long linked = drift_linked();
    HMODULE dll = GetModuleHandleA("geoexport.dll");
    __typeof__(&db_mark) mark = NULL;
    if (dll != NULL) mark = (__typeof__(&db_mark))(void (*)(void))GetProcAddress(dll, "db_mark");
    if (mark == NULL) {
        printf("db_mark not found in geoexport.dll\n");
        return 1;
    }
    const long resolved = drift_resolved(mark);
    /* A few calls with doubles and pointers, whose results the test knows. */
    const int32_t first = DB_Create_Segment_Tmp(0, 0, 0, 1, 2, 3);
    DB_Confirm_All_Tmp();
    const int32_t next = db_mark(GEO_TYPE_SEGMENT);
    close_zarn_db();
    printf("stack drift over %d calls: linked %ld bytes, resolved %ld bytes; segment %d, next %d\n", CALLS,
           linked, resolved, (int)first, (int)next);
    return linked == 0 && resolved == 0 && first == 0 && next == 1 ? 0 : 1;
}
