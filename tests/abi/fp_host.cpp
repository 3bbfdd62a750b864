// fp_host.cpp -- a host with floating-point exceptions unmasked, as a
// Delphi program has them by default (x87 control word 0x1332 and MXCSR
// 0x1900: invalid operation, zero divide and overflow unmasked), calling
// the library with values that overflow or are not numbers.
//
//   fp_host LIBRARY CASE FOLDER   run case CASE (0, 1, ...) in FOLDER
//   fp_host LIBRARY --count N     succeeds when the table has N cases
//
// A case runs on a fresh database each time: with the exceptions masked
// (twice: the first run leaves the database as every later run finds it),
// then with the three unmasked in both units, in MXCSR only and in the x87
// unit only, each time with the (masked) inexact flag raised by the host.
// Each run must give the same code, the unmasked ones must not trap (a trap
// ends the process: the test fails), and the host's control words and
// exception flags must be as it left them when the call returns. On Linux
// the host unmasks both units with feenableexcept, on Windows it loads
// Delphi's words.
#include <cerrno>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <dirent.h>
#    include <sys/stat.h>
#endif

#include "loaded_library.h"

namespace {

// ---- The host's floating-point settings -------------------------------------

struct FpWords {
    uint16_t x87_control;
    uint16_t x87_status;
    uint32_t mxcsr;
};

FpWords Read_Words() {
    FpWords w{};
    __asm__ __volatile__("fnstcw %0" : "=m"(w.x87_control));
    __asm__ __volatile__("fnstsw %0" : "=m"(w.x87_status));
    __asm__ __volatile__("stmxcsr %0" : "=m"(w.mxcsr));
    return w;
}

constexpr uint16_t kX87Flags = 0x3F;    // IE DE ZE OE UE PE
constexpr uint32_t kSseFlags = 0x3F;    // the same six in MXCSR
constexpr uint32_t kSseMasks = 0x1F80;  // their masks

// Every exception masked, the flags clear.
void Mask_All() {
    std::feclearexcept(FE_ALL_EXCEPT);
    FpWords w = Read_Words();
    w.x87_control = static_cast<uint16_t>(w.x87_control | kX87Flags);
    w.mxcsr = (w.mxcsr | kSseMasks) & ~kSseFlags;
    __asm__ __volatile__("fldcw %0" : : "m"(w.x87_control));
    __asm__ __volatile__("ldmxcsr %0" : : "m"(w.mxcsr));
}

// The host settings a case runs under: invalid operation, zero divide and
// overflow unmasked in both units (Delphi's words; on Linux through
// feenableexcept), in MXCSR alone (as a 64-bit host that sets only that),
// or in the x87 unit alone.
enum class Unmasked { Both, SseOnly, X87Only };
const char *const kUnmaskedNames[] = {"unmasked in both units", "unmasked in MXCSR only",
                                      "unmasked in the x87 unit only"};

void Unmask(Unmasked which) {
    Mask_All();
#ifndef _WIN32
    if (which == Unmasked::Both) {
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        return;
    }
#endif
    FpWords w = Read_Words();
    const uint16_t control = 0x1332;  // Delphi's
    const uint32_t mxcsr = 0x1900;
    if (which != Unmasked::SseOnly) __asm__ __volatile__("fldcw %0" : : "m"(control));
    if (which != Unmasked::X87Only) __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
    (void)w;
}

// Raises the inexact flag (masked) in both units, as a host's own
// arithmetic leaves it: the library must give it back as it found it.
void Raise_Inexact() {
    volatile long double third_x87 = 1.0L;
    third_x87 = third_x87 / 3.0L;
    volatile double third_sse = 1.0;
    third_sse = third_sse / 3.0;
}

// ---- The folder a case saves into ---------------------------------------------

bool Make_Folder(const std::string &path) {
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
#else
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
#endif
}

// The names in folder other than "." and "..", joined by blanks.
std::string Names_In(const std::string &folder) {
    std::string names;
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = found.cFileName;
        if (n != "." && n != "..") names += (names.empty() ? "" : " ") + n;
    } while (FindNextFileA(h, &found));
    FindClose(h);
#else
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names += (names.empty() ? "" : " ") + n;
        }
        closedir(d);
    }
#endif
    return names;
}

// Removes the files an earlier run left in folder (the host's own).
void Empty_Folder(const std::string &folder) {
    std::string names = Names_In(folder);
    while (!names.empty()) {
        const size_t blank = names.find(' ');
        const std::string path = folder + "/" + names.substr(0, blank);
        std::remove(path.c_str());
        names = blank == std::string::npos ? "" : names.substr(blank + 1);
    }
}

// ---- The cases ------------------------------------------------------------------

const double kHuge = 1e308;
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Context {
    const LoadedLibrary &api;
    std::string folder;
};

// Confirms what the case created and saves it into the case's folder: the
// result of Save_Geometry, or 100 when open_geo refuses.
int32_t Save(const Context &c) {
    c.api.DB_Confirm_All_Tmp();
    const std::string path = c.folder + "/out.geo";
    if (c.api.open_geo(path.c_str()) == nullptr) return 100;
    const int32_t rc = c.api.Save_Geometry(0, "fp_host", "1", 0, 1);
    c.api.close_geo();
    return rc;
}

int32_t Huge_Point(const Context &c) { return c.api.DB_Create_Point_Tmp(kHuge, -kHuge, kHuge); }
int32_t Huge_Point_Saved(const Context &c) {
    c.api.DB_Create_Point_Tmp(kHuge, -kHuge, kHuge);
    return Save(c);
}
int32_t Huge_Segment(const Context &c) {
    return c.api.DB_Create_Segment_Tmp(-kHuge, -kHuge, 0, kHuge, kHuge, 0);
}
int32_t Nan_Segment(const Context &c) { return c.api.DB_Create_Segment_Tmp(kNan, 0, 0, 1, kNan, 0); }
int32_t Huge_Circle(const Context &c) { return c.api.DB_Create_Circle_3d_Tmp(kHuge, 0, 0, kHuge, 0, 0, 1); }
int32_t Zero_Normal_Circle(const Context &c) { return c.api.DB_Create_Circle_3d_Tmp(1, 2, 3, 4, 0, 0, 0); }
int32_t Nan_Normal_Circle(const Context &c) {
    return c.api.DB_Create_Circle_3d_Tmp(1, 2, 3, 4, kNan, 0, kNan);
}
int32_t Nan_Arc_Angle(const Context &c) {
    return c.api.DB_Create_Arc_3d_Tmp(0, 0, 0, 5, kIdentity3, kNan, 1, 0);
}
int32_t Infinite_Arc_Angle(const Context &c) {
    const double inf = std::numeric_limits<double>::infinity();
    return c.api.DB_Create_Arc_3d_Tmp(0, 0, 0, 5, kIdentity3, -inf, inf, 0);
}
int32_t Signalling_Nan_Arc_Saved(const Context &c) {
    const double snan = std::numeric_limits<double>::signaling_NaN();
    c.api.DB_Create_Arc_3d_Tmp(snan, 0, snan, snan, kIdentity3, snan, snan, 0);
    return Save(c);
}
int32_t Huge_Arc(const Context &c) {
    return c.api.DB_Create_Arc_3d_Tmp(kHuge, kHuge, 0, kHuge, kIdentity3, 0, kHuge, 0);
}
int32_t Huge_Text(const Context &c) {
    const double at[3] = {kHuge, kHuge, kHuge}, x[3] = {kHuge, 0, 0}, y[3] = {0, kHuge, 0};
    return c.api.DB_Create_Text_Tmp(at, x, y, "huge", kHuge);
}
int32_t Nan_Text_Height_Saved(const Context &c) {
    const double at[3] = {1, 2, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    c.api.DB_Create_Text_Tmp(at, x, y, "nan", kNan);
    return Save(c);
}
int32_t Huge_Dimension(const Context &c) {
    const int32_t s = c.api.DB_Create_Segment_Tmp(0, 0, 0, 1, 0, 0);
    const ElementRef member[] = {{2, s}};
    return c.api.DB_Create_Dimension_Tmp(2, 0, 1, member, kHuge, -kHuge, kHuge, kHuge, kHuge, kHuge, kHuge,
                                         kHuge, kHuge, kHuge, kHuge, kHuge, kHuge, 2);
}
int32_t Nan_Dimension_Saved(const Context &c) {
    const int32_t s = c.api.DB_Create_Segment_Tmp(0, 0, 0, 1, 0, 0);
    const ElementRef member[] = {{2, s}};
    c.api.DB_Create_Dimension_Tmp(3, 0, 1, member, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan,
                                  kNan, kNan, kNan, 2);
    return Save(c);
}
int32_t Huge_Profile(const Context &c) {
    const int32_t s = c.api.DB_Create_Segment_Tmp(-kHuge, 0, 0, kHuge, 0, 0);
    const ElementRef member[] = {{2, s}};
    return c.api.DB_Create_Profile_Tmp(0, 1, member, kHuge, -kHuge, kHuge, kHuge, kHuge, kHuge, kHuge, kHuge,
                                       kHuge, kHuge, kHuge, kHuge, 1, 0);
}
int32_t Huge_Model(const Context &c) {
    double m[16];
    c.api.Mat4_Set_Ident(m);
    m[0] = kHuge;
    m[5] = kHuge;
    m[10] = kHuge;
    m[3] = kHuge;
    return c.api.DB_Create_Model_Tmp(m, -1);
}
int32_t Singular_Model(const Context &c) {
    double m[16] = {};
    return c.api.DB_Create_Model_Tmp(m, -1);
}
int32_t Huge_Group(const Context &c) {
    const int32_t p = c.api.DB_Create_Point_Tmp(kHuge, kHuge, kHuge);
    const int32_t s = c.api.DB_Create_Segment_Tmp(-kHuge, 0, 0, kHuge, 0, 0);
    const ElementRef members[] = {{0, p}, {2, s}};
    return c.api.DB_Create_Group_Tmp(2, members);
}
int32_t Huge_Spline(const Context &c) {
    const double poles[4][3] = {{-kHuge, 0, 0}, {kHuge, kHuge, 0}, {-kHuge, kHuge, kHuge}, {kHuge, 0, 0}};
    int32_t first = -1;
    for (const auto &pole : poles) {
        const int32_t k = c.api.db_Create_Pole_C_Tmp(pole);
        if (first < 0) first = k;
    }
    const int32_t p = c.api.DB_Create_Point_Tmp(0, 0, 0);
    return c.api.db_Create_C_Spline_Tmp(3, 4, first, p, c.api.DB_Get_Element_Attribute(0, p));
}
// A point in a model whose matrix is huge, read back in world coordinates:
// the query multiplies through the model, which overflows.
int32_t Huge_Model_Queried_In_World(const Context &c) {
    double m[16];
    c.api.Mat4_Set_Ident(m);
    m[0] = kHuge;
    m[3] = kHuge;
    const int32_t model = c.api.DB_Create_Model_Tmp(m, -1);
    const int32_t p = c.api.DB_Create_Point_Tmp(kHuge, kHuge, kHuge);
    c.api.DB_Init_Default_Attrib();
    c.api.DB_Set_Model(model);
    c.api.DB_Build_Attrib(0, p);
    GeoElement e;
    return c.api.DB_Query_Element(0, p, GEO_FRAME_WORLD, &e, sizeof e);
}

struct Case {
    const char *name;
    int32_t (*run)(const Context &c);
};
const Case kCases[] = {
    {"huge point", Huge_Point},
    {"huge point, saved", Huge_Point_Saved},
    {"huge segment", Huge_Segment},
    {"NaN segment", Nan_Segment},
    {"huge circle", Huge_Circle},
    {"circle with a zero normal", Zero_Normal_Circle},
    {"circle with a NaN normal", Nan_Normal_Circle},
    {"NaN arc angle", Nan_Arc_Angle},
    {"infinite arc angles", Infinite_Arc_Angle},
    {"signalling NaN arc, saved", Signalling_Nan_Arc_Saved},
    {"huge arc", Huge_Arc},
    {"huge text", Huge_Text},
    {"NaN text height, saved", Nan_Text_Height_Saved},
    {"huge dimension", Huge_Dimension},
    {"NaN dimension, saved", Nan_Dimension_Saved},
    {"huge profile", Huge_Profile},
    {"huge model", Huge_Model},
    {"singular model", Singular_Model},
    {"huge group", Huge_Group},
    {"huge spline", Huge_Spline},
    {"huge model, an element queried in the world", Huge_Model_Queried_In_World},
};
constexpr int kCaseCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

// One run of a case on a fresh database, masked or under `unmasked`; *set
// and *after the host's words before and after the case's calls.
int32_t Run_Once(const Context &c, const Case &k, const Unmasked *unmasked, FpWords *set, FpWords *after) {
    c.api.new_zarn_db(0);
    if (unmasked != nullptr) {
        Unmask(*unmasked);
    } else {
        Mask_All();
    }
    Raise_Inexact();
    *set = Read_Words();
    const int32_t rc = k.run(c);
    *after = Read_Words();
    Mask_All();
    c.api.close_zarn_db();
    return rc;
}

#ifdef _WIN32
// A trap ends the process with a line saying so, and without the debugger
// wine would start (whose exit status is not always the exception's).
LONG WINAPI Report_Trap(EXCEPTION_POINTERS *e) {
    std::printf("TRAP: exception 0x%08lX\n", static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
    SetUnhandledExceptionFilter(Report_Trap);
#endif
    if (argc == 4 && std::strcmp(argv[2], "--count") == 0) {
        if (std::atoi(argv[3]) == kCaseCount) return 0;
        std::fprintf(stderr, "fp_host: %d cases, not %s\n", kCaseCount, argv[3]);
        return 1;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: fp_host LIBRARY CASE FOLDER | LIBRARY --count N\n");
        return 2;
    }
    const int index = std::atoi(argv[2]);
    if (index < 0 || index >= kCaseCount) {
        std::fprintf(stderr, "fp_host: no case %s\n", argv[2]);
        return 2;
    }
    LoadedLibrary api;
    if (!Library_Load(argv[1], &api)) return 1;
    const Case &k = kCases[index];
    const Context c{api, std::string(argv[3]) + "/case" + std::to_string(index)};
    if (!Make_Folder(argv[3]) || !Make_Folder(c.folder)) {
        std::fprintf(stderr, "fp_host: cannot make %s\n", c.folder.c_str());
        return 1;
    }
    Empty_Folder(c.folder);

    FpWords set{}, after{};
    Run_Once(c, k, nullptr, &set, &after);
    const int32_t masked = Run_Once(c, k, nullptr, &set, &after);
    std::printf("%s: %" PRId32 " with the exceptions masked\n", k.name, masked);
    std::fflush(stdout);
    int failures = 0;
    for (const Unmasked which : {Unmasked::Both, Unmasked::SseOnly, Unmasked::X87Only}) {
        const char *how = kUnmaskedNames[static_cast<int>(which)];
        const int32_t unmasked = Run_Once(c, k, &which, &set, &after);
        if (unmasked != masked) {
            std::printf("FAIL %s: %" PRId32 " %s\n", k.name, unmasked, how);
            ++failures;
        }
        if (after.x87_control != set.x87_control || (after.mxcsr & ~kSseFlags) != (set.mxcsr & ~kSseFlags)) {
            std::printf("FAIL %s, %s: control words 0x%04X 0x%04" PRIX32
                        " after the call, 0x%04X 0x%04" PRIX32 " before\n",
                        k.name, how, after.x87_control, after.mxcsr, set.x87_control, set.mxcsr);
            ++failures;
        }
        // In a unit with exceptions unmasked, the flags are the host's: its
        // inexact flag stays, and none the call raised is left (one left set
        // under an unmasked x87 exception would trap at the host's next x87
        // instruction). A unit the host left all masked keeps what the call
        // raised, as after any maths call, and the host's flag too.
        const uint32_t x87_before = set.x87_status & kX87Flags, x87_after = after.x87_status & kX87Flags;
        const uint32_t sse_before = set.mxcsr & kSseFlags, sse_after = after.mxcsr & kSseFlags;
        const bool x87_exact = which != Unmasked::SseOnly, sse_exact = which != Unmasked::X87Only;
        const bool x87_ok = x87_exact ? x87_after == x87_before : (x87_after & x87_before) == x87_before;
        const bool sse_ok = sse_exact ? sse_after == sse_before : (sse_after & sse_before) == sse_before;
        if (x87_before == 0 || sse_before == 0 || !x87_ok || !sse_ok) {
            std::printf("FAIL %s, %s: exception flags 0x%02" PRIX32 " 0x%02" PRIX32
                        " after the call, 0x%02" PRIX32 " 0x%02" PRIX32 " before\n",
                        k.name, how, x87_after, sse_after, x87_before, sse_before);
            ++failures;
        }
        // A save that traps leaves its temporary file: only the file saved
        // may be there.
        const std::string names = Names_In(c.folder);
        if (names != "" && names != "out.geo") {
            std::printf("FAIL %s, %s: the folder holds %s\n", k.name, how, names.c_str());
            ++failures;
        }
    }
    if (!Library_Unload(&api)) {
        std::printf("FAIL %s: the library does not unload\n", k.name);
        ++failures;
    }
    if (failures == 0) std::printf("%s: the same code with the exceptions unmasked\n", k.name);
    return failures == 0 ? 0 : 1;
}
