// host_scenario.cpp -- the library as a real host uses it: loaded at run
// time by file name (LoadLibraryA on Windows, dlopen elsewhere), every
// export found by name, and a scenario that calls each of them and writes a
// geometry file. The same scenario through the Linux library and through
// the DLL under wine must give the same bytes (the time stamp aside).
//
//   host_scenario LIBRARY OUT.geo
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <dlfcn.h>
#endif

#include "geoexport.h"

namespace {

#ifdef _WIN32
using LibraryHandle = HMODULE;
LibraryHandle Load(const char *path) { return LoadLibraryA(path); }
void *Find(LibraryHandle h, const char *name) { return reinterpret_cast<void *>(GetProcAddress(h, name)); }
#else
using LibraryHandle = void *;
LibraryHandle Load(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *Find(LibraryHandle h, const char *name) { return dlsym(h, name); }
#endif

LibraryHandle g_library;
int g_missing = 0;

// Resolves one export into a pointer of the type the header declares.
// decltype names the declared type without referring to the symbol itself,
// so this program does not link against the library.
template <class F>
F *Resolve(const char *name) {
    void *p = Find(g_library, name);
    if (p == nullptr) {
        std::fprintf(stderr, "host_scenario: export %s not found\n", name);
        ++g_missing;
    }
    F *f = nullptr;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

double Double_Of(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint32_t Le(const std::string &b, size_t at, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(k)]);
    return v;
}

// Whether record index of type's section in the file at path (a section of
// framed records, found through the directory) holds the six floats of box
// at offset at of the record, its length prefix included.
bool Box_Is(const char *path, int type, uint32_t index, size_t at, const uint32_t box[6]) {
    std::string b;
    if (std::FILE *f = std::fopen(path, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.append(chunk, n);
        std::fclose(f);
    }
    size_t p = 0;
    while (p + 16 <= b.size() && Le(b, p, 2) != 2) p += 6 + Le(b, p + 2, 4);  // to the directory
    if (p + 16 + 6 * 256 > b.size()) {
        std::fprintf(stderr, "host_scenario: no directory in %s\n", path);
        return false;
    }
    size_t r = Le(b, p + 16 + 6 * static_cast<size_t>(type) + 2, 4) + 16;
    for (uint32_t k = 0; k < index && r + 2 <= b.size(); ++k) r += 2 + Le(b, r, 2);
    if (r + at + 24 > b.size()) {
        std::fprintf(stderr, "host_scenario: no record %u of type %d in %s\n", index, type, path);
        return false;
    }
    for (int k = 0; k < 6; ++k) {
        const uint32_t got = Le(b, r + at + 4 * static_cast<size_t>(k), 4);
        if (got != box[k]) {
            std::fprintf(stderr, "host_scenario: type %d record %u: box float %d is 0x%08X, not 0x%08X\n",
                         type, index, k, static_cast<unsigned>(got), static_cast<unsigned>(box[k]));
            return false;
        }
    }
    return true;
}

#define EXPORT(name) auto *const name##_ = Resolve<decltype(::name)>(#name)

int Run(const char *out_path) {
    EXPORT(new_zarn_db);
    EXPORT(close_zarn_db);
    EXPORT(DB_Init_Default_Attrib);
    EXPORT(DB_Set_Pen);
    EXPORT(DB_Set_Layer);
    EXPORT(DB_Set_Model);
    EXPORT(DB_Build_Attrib);
    EXPORT(DB_Get_Element_Attribute);
    EXPORT(DB_Confirm_All_Tmp);
    EXPORT(db_mark);
    EXPORT(DB_Create_Model_Tmp);
    EXPORT(Mat4_Set_Ident);
    EXPORT(open_geo);
    EXPORT(Save_Geometry);
    EXPORT(close_geo);
    EXPORT(DB_Create_Point_Tmp);
    EXPORT(DB_Create_Segment_Tmp);
    EXPORT(DB_Create_Circle_3d_Tmp);
    EXPORT(DB_Create_Arc_3d_Tmp);
    EXPORT(DB_Create_Text_Tmp);
    EXPORT(DB_Create_Dimension_Tmp);
    EXPORT(DB_Create_Profile_Tmp);
    EXPORT(DB_Create_Family_Tmp);
    EXPORT(DB_Create_Group_Tmp);
    EXPORT(db_Create_Pole_C_Tmp);
    EXPORT(db_Create_C_Spline_Tmp);
    if (g_missing != 0) return 1;

    new_zarn_db_(0);
    DB_Init_Default_Attrib_();
    DB_Set_Pen_(300, 2);
    DB_Set_Layer_(3);
    DB_Set_Layer_(260);
    DB_Set_Model_(0);

    // A second frame, turned a quarter about Z and moved along X.
    Mat4 frame;
    Mat4_Set_Ident_(frame);
    frame[0] = 0.0;
    frame[1] = -1.0;
    frame[4] = 1.0;
    frame[5] = 0.0;
    frame[3] = 50.0;
    const int32_t model = DB_Create_Model_Tmp_(frame, 0);
    DB_Build_Attrib_(8, model);

    const int32_t p = DB_Create_Point_Tmp_(1.5, -2.25, 0.125);
    DB_Build_Attrib_(0, p);
    const int32_t s1 = DB_Create_Segment_Tmp_(0, 0, 0, 40, 0, 0);
    DB_Build_Attrib_(2, s1);
    const int32_t s2 = DB_Create_Segment_Tmp_(40, 0, 0, 40, 30, 0);
    DB_Build_Attrib_(2, s2);
    const int32_t c = DB_Create_Circle_3d_Tmp_(20, 15, 0, -4, 0, 0, 1);
    DB_Build_Attrib_(3, c);

    const double identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double tilted[9] = {1, 0, 0, 0, 0.6, -0.8, 0, 0.8, 0.6};
    const int32_t a1 =
        DB_Create_Arc_3d_Tmp_(40, 15, 0, 15, identity3, -1.5707963267948966, 1.5707963267948966, 0);
    DB_Build_Attrib_(4, a1);
    const int32_t a2 = DB_Create_Arc_3d_Tmp_(10, 10, 5, -3, tilted, 0.0, 2.0, 7);
    DB_Build_Attrib_(4, a2);

    const double at[3] = {5, 25, 0}, xa[3] = {1, 0, 0}, ya[3] = {0, 1, 0};
    const int32_t t = DB_Create_Text_Tmp_(at, xa, ya, "PLATE 40x30", 2.5);
    DB_Build_Attrib_(13, t);

    const ElementRef contour[] = {{2, s1}, {2, s2}, {4, a1}};
    const int32_t pf = DB_Create_Profile_Tmp_(0, 3, contour, 0, -1, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0);
    DB_Build_Attrib_(11, pf);
    const ElementRef measured[] = {{2, s1}};
    const int32_t dim = DB_Create_Dimension_Tmp_(0, 0, 1, measured, 0, 0, 0, 0, 0, 0, 40, 0, 20, -5, 2.5, 3,
                                                 0.5235987755982988, 2);
    DB_Build_Attrib_(15, dim);
    const int32_t segments[] = {s1, s2};
    const int32_t fam = DB_Create_Family_Tmp_(2, 2, segments);
    DB_Build_Attrib_(20, fam);
    const ElementRef mixed[] = {{0, p}, {4, a2}, {13, t}, {20, fam}};
    const int32_t grp = DB_Create_Group_Tmp_(4, mixed);
    DB_Build_Attrib_(21, grp);

    const double poles[6][3] = {{0, 0, 0}, {10, 20, 0}, {20, -5, 1}, {30, 25, 2}, {40, 0, 0}, {50, 10, 0}};
    int32_t first_pole = -1;
    for (const auto &pole : poles) {
        const int32_t k = db_Create_Pole_C_Tmp_(pole);
        if (first_pole < 0) first_pole = k;
    }
    ElementAttributes *block = DB_Get_Element_Attribute_(0, p);
    const int32_t spline = db_Create_C_Spline_Tmp_(3, 6, first_pole, p, block);
    DB_Build_Attrib_(5, spline);

    // NaN coordinates of either sign, signalling or with a payload: each is
    // the positive quiet NaN 0x7FC00000 in the boxes of a family and a
    // group over them, whatever NaN the target's arithmetic made of it.
    const double negative_nan = Double_Of(0xFFF8000000000000ull);
    const double signalling = Double_Of(0x7FF0000000000001ull);
    const double payload = Double_Of(0xFFFC000000000123ull);
    const int32_t nan_point = DB_Create_Point_Tmp_(negative_nan, 2, signalling);
    DB_Build_Attrib_(0, nan_point);
    const int32_t nan_circle = DB_Create_Circle_3d_Tmp_(payload, 10, 5, 3, 0, 0, 1);
    DB_Build_Attrib_(3, nan_circle);
    const int32_t nan_family = DB_Create_Family_Tmp_(0, 1, &nan_point);
    DB_Build_Attrib_(20, nan_family);
    const ElementRef nan_members[] = {{3, nan_circle}, {0, nan_point}};
    const int32_t nan_group = DB_Create_Group_Tmp_(2, nan_members);
    DB_Build_Attrib_(21, nan_group);

    if (db_mark_(2) != 2) {
        std::fprintf(stderr, "host_scenario: db_mark(2) is %d\n", static_cast<int>(db_mark_(2)));
        return 1;
    }
    DB_Confirm_All_Tmp_();
    DB_Create_Point_Tmp_(9, 9, 9);  // temporary: not in the file

    if (open_geo_(out_path) == nullptr) {
        std::fprintf(stderr, "host_scenario: cannot create %s\n", out_path);
        return 1;
    }
    const int32_t rc = Save_Geometry_(0, "host-scenario", "1.0", 20261222, 1);
    const int32_t closed = close_geo_();
    close_zarn_db_();
    if (rc != 0 || closed != 0) {
        std::fprintf(stderr, "host_scenario: save %d, close %d\n", static_cast<int>(rc),
                     static_cast<int>(closed));
        return 1;
    }
    // The boxes of the NaN family and group, worked out by hand: the point
    // (NaN, 2, NaN); the circle's (NaN, 13, 5) and (NaN, 7, 5), then the
    // point's y 2, its NaN z comparing false.
    const uint32_t kNaN = 0x7FC00000u;
    const uint32_t family_box[6] = {kNaN, 0x40000000u, kNaN, kNaN, 0x40000000u, kNaN};  // 2.0f
    const uint32_t group_box[6] = {kNaN, 0x40000000u, 0x40A00000u,
                                   kNaN, 0x41500000u, 0x40A00000u};  // 2 5 13 5
    if (!Box_Is(out_path, 20, static_cast<uint32_t>(nan_family), 2 + 4 + 2, family_box) ||
        !Box_Is(out_path, 21, static_cast<uint32_t>(nan_group), 2 + 4, group_box)) {
        return 1;
    }
    std::printf("host_scenario: wrote %s\n", out_path);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host_scenario LIBRARY OUT.geo\n");
        return 2;
    }
    g_library = Load(argv[1]);
    if (!g_library) {
        std::fprintf(stderr, "host_scenario: cannot load %s\n", argv[1]);
        return 1;
    }
    return Run(argv[2]);
}
