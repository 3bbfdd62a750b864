// geo_demo.cpp -- a sample host: loads the library at run time, draws a
// machined plate and writes it as a geometry file.
//
//   geo-demo [--library PATH] [OUT]
//
// OUT defaults to demo.geo in the current folder; "-" writes the file to
// the standard output. The library is looked for beside this program
// (libgeoexport.so, or geoexport.dll on Windows), and on Linux then in the
// install's library folder relative to this program (../lib/libgeoexport.so.0
// in an installed tree), unless --library names it.
// Exit status: 0 written, 1 the library failed, 2 usage, loading or I/O
// error.
//
// The part: a 160 x 100 plate with rounded corners (a closed profile of
// segments and arcs), four fixing holes (a family) and a bore, a slot (a
// profile too), an engraved spline, an arc in a plane tilted by 30 degrees,
// texts and dimensions (a group), and a bracket drawn in a second model that
// a transform places beside the plate.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli.h"
#include "geoexport.h"  // the types and the signatures; nothing is linked

#if defined(_WIN32)
#    include <windows.h>
#else
#    include <dlfcn.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace {

// ---- Loading the library ---------------------------------------------------

// The 26 exports of the host interface (GEOEXPORT_EXPORTS of geoexport.h).
// Each becomes a typed function pointer of the same name in Api, resolved
// by name when the library is loaded.
struct Api {
#define GEO_POINTER(name) decltype(&::name) name = nullptr;
    GEOEXPORT_EXPORTS(GEO_POINTER)
#undef GEO_POINTER
};

Api geo;  // the loaded library

#if defined(_WIN32)
const char kLibraryName[] = "geoexport.dll";
void *Open_Library(const std::string &path) { return LoadLibraryA(path.c_str()); }
// Why the last Open_Library failed, in the system's words.
std::string Load_Error() {
    const DWORD code = GetLastError();
    char buf[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   0, buf, sizeof buf, nullptr);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}
void *Find_Symbol(void *lib, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
std::string Program_Path() {
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}
#else
const char kLibraryName[] = "libgeoexport.so";
void *Open_Library(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
std::string Load_Error() {
    const char *why = dlerror();
    return why != nullptr ? why : "unknown reason";
}
void *Find_Symbol(void *lib, const char *name) { return dlsym(lib, name); }
std::string Program_Path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n))
                                                        : std::string();
}
#endif

// The library this program loads when --library is not given: the one
// beside it (the build tree, a Windows install) or else the install's own
// (GEOEXPORT_BIN_TO_LIB: the library folder relative to the program's, as
// the install lays them out), under its soname, which the run-time package
// carries without the development link.
std::string Default_Library() {
    const std::string self = Program_Path();
    const size_t slash = self.find_last_of("/\\");
    if (slash == std::string::npos) return kLibraryName;
    const std::string folder = self.substr(0, slash + 1);
    const std::string beside = folder + kLibraryName;
#if defined(GEOEXPORT_BIN_TO_LIB) && !defined(_WIN32)
    struct stat st;
    if (stat(beside.c_str(), &st) != 0) {
        const std::string installed = folder + GEOEXPORT_BIN_TO_LIB + "/" + kLibraryName + "." +
                                      std::to_string(GEOEXPORT_VERSION_MAJOR);
        if (stat(installed.c_str(), &st) == 0) return installed;
    }
#endif
    return beside;
}

// Loads the library and resolves every export; false (with a message) when
// the file cannot be loaded or lacks one of them.
bool Load(const std::string &path) {
    void *lib = Open_Library(path);
    if (lib == nullptr) {
        const std::string why = Load_Error();
        std::fprintf(stderr, "geo-demo: cannot load %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    bool complete = true;
#define GEO_RESOLVE(name)                                                             \
    geo.name = reinterpret_cast<decltype(geo.name)>(Find_Symbol(lib, #name));         \
    if (geo.name == nullptr) {                                                        \
        std::fprintf(stderr, "geo-demo: %s has no export %s\n", path.c_str(), #name); \
        complete = false;                                                             \
    }
    GEOEXPORT_EXPORTS(GEO_RESOLVE)
#undef GEO_RESOLVE
    return complete;
}

// ---- Drawing helpers ------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

// Element types, as ElementRef and DB_Build_Attrib take them.
constexpr int16_t kPoint = GEO_TYPE_POINT, kSegment = GEO_TYPE_SEGMENT, kCircle = GEO_TYPE_CIRCLE,
                  kArc = GEO_TYPE_ARC, kSpline = GEO_TYPE_SPLINE, kModel = GEO_TYPE_MODEL,
                  kProfile = GEO_TYPE_PROFILE, kText = GEO_TYPE_TEXT, kDimension = GEO_TYPE_DIMENSION,
                  kFamily = GEO_TYPE_FAMILY, kGroup = GEO_TYPE_GROUP, kPole = GEO_TYPE_POLE;

bool failed = false;  // a creator returned -1

// Every creation is followed by DB_Build_Attrib, which stamps the current
// default attributes (colour, layer, model) onto the element and names it.
int32_t Built(int16_t type, int32_t index) {
    if (index < 0) {
        failed = true;
        return index;
    }
    geo.DB_Build_Attrib(type, index);
    return index;
}

// The default attributes for the elements that follow. DB_Set_Layer adds to
// the layer set, so the set is cleared first with DB_Init_Default_Attrib.
void Style(int colour, uint32_t layer, int32_t model) {
    geo.DB_Init_Default_Attrib();
    geo.DB_Set_Pen(colour, 1);
    geo.DB_Set_Layer(layer);
    geo.DB_Set_Model(model);
}

int32_t Segment(double x1, double y1, double x2, double y2) {
    return Built(kSegment, geo.DB_Create_Segment_Tmp(x1, y1, 0, x2, y2, 0));
}

// A counter-clockwise arc in the XY plane, angles in degrees.
int32_t Arc(double cx, double cy, double r, double from_deg, double to_deg) {
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return Built(kArc,
                 geo.DB_Create_Arc_3d_Tmp(cx, cy, 0, r, flat, from_deg * kPi / 180, to_deg * kPi / 180, 0));
}

int32_t Circle(double cx, double cy, double r) {
    return Built(kCircle, geo.DB_Create_Circle_3d_Tmp(cx, cy, 0, r, 0, 0, 1));
}

int32_t Text(double x, double y, double height, const char *text) {
    const double at[3] = {x, y, 0}, x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0};
    return Built(kText, geo.DB_Create_Text_Tmp(at, x_axis, y_axis, text, height));
}

// A dimension of the given kind with its eight geometry values, its text at
// (x, y) and 3.5 high, 1 decimal.
int32_t Dimension(char kind, uint16_t nb, const ElementRef *members, const double g[8], double x, double y) {
    return Built(kDimension, geo.DB_Create_Dimension_Tmp(kind, 0, nb, members, g[0], g[1], g[2], g[3], g[4],
                                                         g[5], g[6], g[7], x, y, 3.5, 2.5, kPi / 6, 1));
}

// A closed manual profile (kind 0) of members, or one of a parametric kind.
int32_t Profile(char kind, uint16_t nb, const ElementRef *members, double x, double y, double b, double h) {
    return Built(kProfile,
                 geo.DB_Create_Profile_Tmp(kind, nb, members, 0, -5, -10, x, y, 0, b, h, 0, 0, 0, 0, 1, 0));
}

// Layers of the drawing.
constexpr uint32_t kLayerContour = 1, kLayerHoles = 2, kLayerSlot = 3, kLayerEngraving = 4, kLayerTilted = 6,
                   kLayerNotes = 10, kLayerBracket = 20;

// ---- The part ---------------------------------------------------------------

void Draw_Part() {
    // The plate's outline, 160 x 100, corners rounded with radius 10, going
    // counter-clockwise: each segment is followed by the corner arc after it.
    Style(7, kLayerContour, 0);
    Built(kPoint, geo.DB_Create_Point_Tmp(0, 0, 0));  // the datum at the origin
    const int32_t bottom = Segment(10, 0, 150, 0);
    const int32_t corner1 = Arc(150, 10, 10, -90, 0);
    const int32_t right = Segment(160, 10, 160, 90);
    const int32_t corner2 = Arc(150, 90, 10, 0, 90);
    const int32_t top = Segment(150, 100, 10, 100);
    const int32_t corner3 = Arc(10, 90, 10, 90, 180);
    const int32_t left = Segment(0, 90, 0, 10);
    const int32_t corner4 = Arc(10, 10, 10, 180, 270);
    const ElementRef outline[8] = {{kSegment, bottom}, {kArc, corner1}, {kSegment, right}, {kArc, corner2},
                                   {kSegment, top},    {kArc, corner3}, {kSegment, left},  {kArc, corner4}};
    Profile(0, 8, outline, 0, 0, 0, 0);

    // Four fixing holes of diameter 8, kept together as a family of circles,
    // and a bore of diameter 30.
    Style(3, kLayerHoles, 0);
    const int32_t holes[4] = {Circle(20, 20, 4), Circle(140, 20, 4), Circle(140, 80, 4), Circle(20, 80, 4)};
    Built(kFamily, geo.DB_Create_Family_Tmp(kCircle, 4, holes));
    const int32_t bore = Circle(110, 50, 15);

    // A slot 30 long and 10 wide: two straight sides and two half circles,
    // described as a linear-slot profile (kind 4) centred at (55, 50).
    Style(2, kLayerSlot, 0);
    const ElementRef slot[4] = {{kSegment, Segment(40, 45, 70, 45)},
                                {kArc, Arc(70, 50, 5, -90, 90)},
                                {kSegment, Segment(70, 55, 40, 55)},
                                {kArc, Arc(40, 50, 5, 90, 270)}};
    Profile(4, 4, slot, 55, 50, 30, 10);
    // Its centre line is construction geometry: kept, but hidden (status 2),
    // through the attribute block the library hands out.
    const int32_t centre_line = Segment(35, 50, 75, 50);
    if (ElementAttributes *a = geo.DB_Get_Element_Attribute(kSegment, centre_line)) {
        a->attr_flags =
            (a->attr_flags & ~GEO_ATTR_STATUS_MASK) | (uint32_t{GEO_STATUS_HIDDEN} << GEO_ATTR_STATUS_SHIFT);
    }

    // An engraved wave across the top: a cubic B-spline over 20 poles. The
    // spline creator copies a whole attribute block; the bore's will do, as
    // DB_Build_Attrib replaces it with the current defaults and a name.
    Style(5, kLayerEngraving, 0);
    const int32_t first_pole = geo.db_mark(kPole);
    for (int k = 0; k < 20; ++k) {
        const double pole[3] = {30 + 5.0 * k, 75 + 8 * std::sin(k * 0.8), 0};
        if (geo.db_Create_Pole_C_Tmp(pole) < 0) failed = true;
    }
    Built(kSpline,
          geo.db_Create_C_Spline_Tmp(0, 20, first_pole, -1, geo.DB_Get_Element_Attribute(kCircle, bore)));

    // Half a circle of radius 20 above the bore, in a plane tilted by 30
    // degrees about X. The orientation's columns are the plane's X axis, Y
    // axis and normal in the world.
    Style(6, kLayerTilted, 0);
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    const double tilted[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    Built(kArc, geo.DB_Create_Arc_3d_Tmp(110, 50, 10, 20, tilted, 0, kPi, 0));

    // Texts and dimensions, kept together in a group.
    Style(1, kLayerNotes, 0);
    const int32_t title = Text(0, -30, 5, "PLATE 160 x 100");
    const int32_t material = Text(0, -37, 3.5, "S235, t = 10");
    // Each linear dimension measures between two points of the part; its
    // dimension line runs through the text, clear of the outline: the
    // width below the plate, the height to its left.
    const ElementRef sides[2] = {{kSegment, left}, {kSegment, right}};
    const double width[8] = {0, 0, 0, 10, 0, 0, 160, 10};  // the sides' lower ends
    const int32_t d1 = Dimension(0, 2, sides, width, 80, -14);
    const ElementRef ends[2] = {{kSegment, bottom}, {kSegment, top}};
    const double height[8] = {0, 0, 10, 0, 0, 0, 10, 100};  // the left ends of the bottom and the top
    const int32_t d2 = Dimension(1, 2, ends, height, -16, 50);
    // The bore: centre, radius and a whole turn (drawn as its diameter).
    const ElementRef bore_ref[1] = {{kCircle, bore}};
    const double radius[8] = {110, 50, 15, 0, 2 * kPi, 0, 0, 0};
    const int32_t d3 = Dimension(4, 1, bore_ref, radius, 130, 70);
    // The angle between the top and the right side, measured outside the
    // rounded corner, where their lines meet.
    const ElementRef corner[2] = {{kSegment, top}, {kSegment, right}};
    const double angle[8] = {150, 100, 10, 100, 160, 10, 160, 90};  // the two segments
    const int32_t d4 = Dimension(3, 2, corner, angle, 176, 116);
    const ElementRef notes[6] = {{kText, title},   {kText, material}, {kDimension, d1},
                                 {kDimension, d2}, {kDimension, d3},  {kDimension, d4}};
    Built(kGroup, geo.DB_Create_Group_Tmp(6, notes));
}

// A clamping bracket drawn in its own frame: a 40 x 20 rectangle with a hole,
// placed 200 along X and turned by 30 degrees about Z by its model.
void Draw_Bracket() {
    Mat4 place;
    geo.Mat4_Set_Ident(place);
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    place[0] = c, place[1] = -s, place[3] = 200;  // row 0: rotation, then translation X
    place[4] = s, place[5] = c, place[7] = 20;    // row 1
    // A model's own attribute block names its parent, so the default model
    // is the parent (0) when DB_Build_Attrib stamps the new model.
    Style(4, kLayerBracket, 0);
    const int32_t frame = Built(kModel, geo.DB_Create_Model_Tmp(place, 0));

    Style(4, kLayerBracket, frame);  // coordinates below are in the bracket's frame
    const ElementRef sides[4] = {{kSegment, Segment(0, 0, 40, 0)},
                                 {kSegment, Segment(40, 0, 40, 20)},
                                 {kSegment, Segment(40, 20, 0, 20)},
                                 {kSegment, Segment(0, 20, 0, 0)}};
    Profile(0, 4, sides, 0, 0, 0, 0);
    Circle(20, 10, 5);
}

// Draws the part and writes it to path; the exit status.
int Write_Demo(const std::string &path, const std::string &name) {
    geo.new_zarn_db(0);  // the database, with the identity model 0
    Draw_Part();
    Draw_Bracket();
    if (failed) {
        std::fprintf(stderr, "geo-demo: the library could not create an element\n");
        geo.close_zarn_db();
        return 1;
    }
    geo.DB_Confirm_All_Tmp();  // only confirmed elements reach the file

    cli::Clear_System_Error();
    if (geo.open_geo(path.c_str()) == nullptr) {
        const int err = cli::System_Error();  // as the library's open left it
        std::fprintf(stderr, "geo-demo: cannot create %s: %s\n", name.c_str(),
                     err != 0 ? cli::Reason(err).c_str() : "the library cannot open it");
        geo.close_zarn_db();
        return 2;
    }
    const auto date = static_cast<int32_t>(std::time(nullptr));
    cli::Clear_System_Error();
    int32_t rc = geo.Save_Geometry(0, "geo-demo", "1.0", date, 1);
    int err = cli::System_Error();
    cli::Clear_System_Error();
    if (geo.close_geo() != 0 && rc == 0) {
        rc = 61;
        err = cli::System_Error();
    }
    geo.close_zarn_db();
    // A write the system refused is an I/O error, with its reason; a save
    // the library refused by itself is the library's failure.
    if (rc == 61 && err != 0) {
        std::fprintf(stderr, "geo-demo: cannot write %s: %s\n", name.c_str(), cli::Reason(err).c_str());
        return 2;
    }
    if (rc != 0) {
        std::fprintf(stderr, "geo-demo: writing %s failed with code %d\n", name.c_str(),
                     static_cast<int>(rc));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command("geo-demo", "[--library PATH] [OUT]",
                         "A sample host: loads the geometry export library at run time, draws a machined "
                         "plate through its exports and writes it as a geometry file.\nExit status: 0 "
                         "written, 1 the library failed, 2 usage, loading or I/O error.");
    std::string library;
    command.Value('L', "library", "PATH",
                  "the library to load (default: the one beside this program, else the "
                  "installed one in its ../lib)",
                  &library);
    command.Operands(0, 1, "OUT is the file to write (default demo.geo); - writes to the standard output.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    const std::string out = operands.empty() ? "demo.geo" : operands[0];
    return cli::Run(command.Program(), [&] {
        if (library.empty()) library = Default_Library();
        if (!Load(library)) return 2;
        if (out != "-") {
            cli::Check_Output(out);
            const int rc = Write_Demo(out, out);
            if (rc == 0) std::printf("geo-demo: wrote %s\n", out.c_str());
            return rc;
        }
        // The library writes files by name: through a temporary file.
        const cli::Temp_Path temp("geo-demo");
        const int rc = Write_Demo(temp.Path(), "the standard output");
        if (rc == 0) cli::Copy_To_Stdout(temp.Path());
        return rc;
    });
}
