// geoexport/geoexport.hpp -- a header-only C++17 interface over the C
// exports of geoexport.h: the database and the open output file as scoped
// objects, a creator for every element type, and each failure with the
// export's name, its code, what the code means and, for file calls, the
// system's reason.
//
//   geoexport::Database db;                       // new_zarn_db ... close_zarn_db
//   db.pen(3, 1).layer(1);
//   int32_t seg = db.segment({0, 0, 0}, {10, 0, 0});
//   db.confirm();
//   geoexport::OutputFile out("part.geo");        // open_geo ... close_geo
//   out.save("my-host", "1.0");                   // throws geoexport::error on failure
//
// Each object reports failures one of two ways, chosen when it is made:
// Errors::Throw (the default) throws geoexport::error; Errors::Return gives
// the export's own result (-1 or a null pointer for an element, a code for
// a save or a load) and keeps the failure's description for last_failure().
// Either way nothing but std::logic_error is thrown for a misuse no result
// code covers: two databases, or two output files, alive at once (the
// library keeps one of each per process).
//
// The system's reason is errno (GetLastError() on Windows) as the export
// left it, cleared just before the call: the library does not set it
// itself, the system calls it makes do, so it names the cause of a file
// that could not be opened, read or written, and is empty where the
// library refused without asking the system (a folder given as the file,
// no output file open).
//
// Like the library, call from one thread at a time.
#ifndef GEOEXPORT_GEOEXPORT_HPP
#define GEOEXPORT_GEOEXPORT_HPP

#include <geoexport.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(_WIN32)
#    include <cstdarg>
// The three calls of kernel32 the system's reason needs, declared as
// <windows.h> declares them (which may be included before or after) so that
// this header does not bring in the whole of it.
#    if !defined(_WINBASE_)
extern "C" {
__declspec(dllimport) unsigned long __stdcall GetLastError(void);
__declspec(dllimport) void __stdcall SetLastError(unsigned long code);
__declspec(dllimport) unsigned long __stdcall FormatMessageA(unsigned long flags, const void *source,
                                                             unsigned long message, unsigned long language,
                                                             char *buffer, unsigned long size, va_list *args);
}
#    endif
#endif

namespace geoexport {

// ---- Results and failures ------------------------------------------------

// How a scoped object reports a failed call.
enum class Errors { Throw, Return };

// What the result code of a call means: the text of its row in
// GEOEXPORT_RESULT_CODES (geoexport.h), by the name of the export and its
// result (-1 stands for the null pointer of open_geo and
// DB_Get_Element_Attribute). An empty text for a code the export does not
// return.
inline const char *Code_Meaning(std::string_view call, int32_t code) {
#define GEOEXPORT_MEANING_(name, result, meaning) \
    if (code == (result) && call == #name) return meaning;
    GEOEXPORT_RESULT_CODES(GEOEXPORT_MEANING_)
#undef GEOEXPORT_MEANING_
    return "";
}

// One failed call.
struct Failure {
    std::string call;           // the export, e.g. "Load_Geometry"
    int32_t code = 0;           // its result; -1 for a null pointer
    std::string meaning;        // Code_Meaning(call, code)
    int system_code = 0;        // errno / GetLastError() after the call; 0 for none
    std::string system_reason;  // its text, empty for none
    std::string path;           // the file the call was given, if any

    // "Load_Geometry(\"part.geo\") failed with code 63: path is NULL or ...;
    // the system says: No such file or directory".
    std::string message() const {
        std::string text = call;
        if (!path.empty()) text += "(\"" + path + "\")";
        text += " failed with code " + std::to_string(code);
        if (!meaning.empty()) text += ": " + meaning;
        if (!system_reason.empty()) text += "; the system says: " + system_reason;
        return text;
    }
};

// A failed call, thrown by an object made with Errors::Throw.
class error : public std::runtime_error {
public:
    explicit error(Failure failure) : std::runtime_error(failure.message()), failure_(std::move(failure)) {}
    const Failure &failure() const noexcept { return failure_; }
    const char *call() const noexcept { return failure_.call.c_str(); }
    int32_t code() const noexcept { return failure_.code; }
    const std::string &meaning() const noexcept { return failure_.meaning; }
    int system_code() const noexcept { return failure_.system_code; }
    const std::string &system_reason() const noexcept { return failure_.system_reason; }

private:
    Failure failure_;
};

namespace detail {

inline void Clear_System_Error() {
#if defined(_WIN32)
    SetLastError(0);
#endif
    errno = 0;
}

inline int Take_System_Error() {
#if defined(_WIN32)
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

inline std::string System_Reason(int code) {
    if (code == 0) return std::string();
#if defined(_WIN32)
    char text[512] = {0};
    const unsigned long from_system = 0x00001000, ignore_inserts = 0x00000200;
    unsigned long n = FormatMessageA(from_system | ignore_inserts, nullptr, static_cast<unsigned long>(code),
                                     0, text, sizeof text, nullptr);
    while (n > 0 &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) {
        text[--n] = '\0';
    }
    std::string reason = n > 0 ? std::string(text, n) : std::string("system error");
    return reason + " (error " + std::to_string(code) + ")";
#else
    return std::string(std::strerror(code));
#endif
}

// One database and one output stream per process: the flags say whether a
// scoped object holds them.
inline bool &Database_Alive() {
    static bool alive = false;
    return alive;
}
inline bool &Output_Alive() {
    static bool alive = false;
    return alive;
}

// Reports failures as its object was told to, keeping the latest.
class Reporter {
public:
    explicit Reporter(Errors errors) : errors_(errors) {}
    const Failure &last_failure() const { return last_; }

protected:
    // Records the failure of call (its result code), with the system's
    // reason when system_error is not 0, and throws it when told to.
    void Fail(const char *call, int32_t code, int system_error = 0, const char *path = nullptr) const {
        last_.call = call;
        last_.code = code;
        last_.meaning = Code_Meaning(call, code);
        last_.system_code = system_error;
        last_.system_reason = System_Reason(system_error);
        last_.path = path != nullptr ? path : "";
        if (errors_ == Errors::Throw) throw error(last_);
    }
    Errors errors_;

private:
    mutable Failure last_;
};

}  // namespace detail

// ---- Element types and values -------------------------------------------

// The element types, by number (GEO_TYPE_* of geoexport.h).
enum class Type : int16_t {
    Point = GEO_TYPE_POINT,
    Line = GEO_TYPE_LINE,
    Segment = GEO_TYPE_SEGMENT,
    Circle = GEO_TYPE_CIRCLE,
    Arc = GEO_TYPE_ARC,
    Spline = GEO_TYPE_SPLINE,
    Model = GEO_TYPE_MODEL,
    Profile = GEO_TYPE_PROFILE,
    Text = GEO_TYPE_TEXT,
    Poly = GEO_TYPE_POLY,
    Dimension = GEO_TYPE_DIMENSION,
    Family = GEO_TYPE_FAMILY,
    Group = GEO_TYPE_GROUP,
    Attributes = GEO_TYPE_ATTRIBUTES,
    Pole = GEO_TYPE_POLE,
};

struct Vec3 {
    double x, y, z;
};

inline ElementRef Ref(Type type, int32_t index) { return ElementRef{static_cast<int32_t>(type), index}; }

// A 4x4 matrix (row-major, translation in column 3), identity by default.
struct Matrix {
    Mat4 m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix Translation(Vec3 t) {
        Matrix r;
        r.m[3] = t.x;
        r.m[7] = t.y;
        r.m[11] = t.z;
        return r;
    }
};

// The plane of an arc: its X axis, Y axis and normal in the world (the
// columns of DB_Create_Arc_3d_Tmp's orientation). XY by default.
struct Plane {
    Vec3 x_axis{1, 0, 0}, y_axis{0, 1, 0}, normal{0, 0, 1};
};

enum class DimensionKind : char {
    Horizontal = 0,
    Vertical = 1,
    Oblique = 2,
    Angular = 3,
    Radius = 4,
    Annotation = 5,
    Comment = 6,
};

// A dimension's values (docs/file-format.md, "Dimension"): geometry holds
// the measured points of kinds 0-2 ([2], [3] and [6], [7]), the two
// segments of kind 3 ([0]-[3], [4]-[7]), the centre ([0], [1]), radius [2]
// and angles [3], [4] of kind 4, the annotated point ([2], [3]) of kind 5.
struct Dimension {
    DimensionKind kind = DimensionKind::Horizontal;
    bool is_extern = false;
    std::vector<ElementRef> members;
    std::array<double, 8> geometry{};
    double text_x = 0, text_y = 0;  // where its text stands
    double text_height = 3.5;
    double arrows_length = 3;
    double arrows_angle = 0.2618;  // radians (15 degrees)
    int nb_decimal = 2;
};

// A profile's members (in the contour's order) and parametric description
// (docs/file-format.md, "Profile").
struct Profile {
    int kind = 0;  // 0 manual, 1 rectangular, 3 circular, 4 linear slot, ...
    std::vector<ElementRef> members;
    bool closed = true;
    bool mat = false;
    double z_rough = 0, z_curr = 0, z_finish = 0;
    Vec3 position{0, 0, 0};
    double b = 0, h = 0, a = 0, sx = 0, sy = 0, r = 0;
};

// Whether the loaded library is the version of the header compiled in.
inline bool Library_Matches_Header() { return std::string(geoexport_version()) == GEOEXPORT_VERSION_STRING; }

// ---- The database ----------------------------------------------------------

// The database, from new_zarn_db to close_zarn_db. Each creator of an
// element with attributes stamps the default attributes and a name onto it
// (DB_Build_Attrib) and returns its index; the raw creators (model(), pole()
// and spline_over_poles()) are as the exports are.
class Database : public detail::Reporter {
public:
    explicit Database(Errors errors = Errors::Throw, int32_t flags = 0) : Reporter(errors) {
        if (detail::Database_Alive()) throw std::logic_error("geoexport: a Database is already open");
        detail::Database_Alive() = true;
        new_zarn_db(flags);
        DB_Init_Default_Attrib();
    }
    ~Database() {
        close_zarn_db();
        detail::Database_Alive() = false;
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // ---- default attributes, for the elements created next
    Database &pen(int32_t colour, int32_t pen) {
        DB_Set_Pen(colour, pen);
        return *this;
    }
    Database &layer(uint32_t layer) {
        DB_Set_Layer(layer);
        return *this;
    }
    Database &in_model(int32_t model) {
        DB_Set_Model(model);
        return *this;
    }
    Database &reset_defaults() {
        DB_Init_Default_Attrib();
        return *this;
    }

    // ---- elements: the index, or -1 / error
    int32_t model(const Matrix &placement, int32_t parent = -1) {
        return Named(Type::Model, DB_Create_Model_Tmp(placement.m, parent), "DB_Create_Model_Tmp");
    }
    int32_t point(Vec3 p) {
        return Named(Type::Point, DB_Create_Point_Tmp(p.x, p.y, p.z), "DB_Create_Point_Tmp");
    }
    int32_t segment(Vec3 a, Vec3 b) {
        return Named(Type::Segment, DB_Create_Segment_Tmp(a.x, a.y, a.z, b.x, b.y, b.z),
                     "DB_Create_Segment_Tmp");
    }
    int32_t circle(Vec3 centre, double radius, Vec3 normal = {0, 0, 1}) {
        return Named(
            Type::Circle,
            DB_Create_Circle_3d_Tmp(centre.x, centre.y, centre.z, radius, normal.x, normal.y, normal.z),
            "DB_Create_Circle_3d_Tmp");
    }
    // An arc from a1 to a2 (radians, in the plane); radius < 0 runs
    // clockwise.
    int32_t arc(Vec3 centre, double radius, double a1, double a2, const Plane &plane = Plane{},
                char user_flag = 0) {
        const double orientation[9] = {plane.x_axis.x, plane.y_axis.x, plane.normal.x,
                                       plane.x_axis.y, plane.y_axis.y, plane.normal.y,
                                       plane.x_axis.z, plane.y_axis.z, plane.normal.z};
        return Named(
            Type::Arc,
            DB_Create_Arc_3d_Tmp(centre.x, centre.y, centre.z, radius, orientation, a1, a2, user_flag),
            "DB_Create_Arc_3d_Tmp");
    }
    // A text, its bytes as given (up to the first NUL, at most 255 of them
    // reach the file), written along x_axis in the plane of x_axis and
    // y_axis.
    int32_t text(Vec3 position, const std::string &text, double height, Vec3 x_axis = {1, 0, 0},
                 Vec3 y_axis = {0, 1, 0}) {
        const double p[3] = {position.x, position.y, position.z};
        const double x[3] = {x_axis.x, x_axis.y, x_axis.z};
        const double y[3] = {y_axis.x, y_axis.y, y_axis.z};
        return Named(Type::Text, DB_Create_Text_Tmp(p, x, y, text.c_str(), height), "DB_Create_Text_Tmp");
    }
    // Several texts in the XY plane, one line below another (line_pitch
    // apart, downwards): the index of each.
    std::vector<int32_t> texts(Vec3 first, const std::vector<std::string> &lines, double height,
                               double line_pitch) {
        std::vector<int32_t> made;
        for (size_t k = 0; k < lines.size(); ++k) {
            const double down = line_pitch * static_cast<double>(k);
            made.push_back(text({first.x, first.y - down, first.z}, lines[k], height));
        }
        return made;
    }
    // A dimension over its members, which it marks as measured.
    int32_t dimension(const Dimension &d) {
        if (d.members.size() > 0xFFFF) return Refused("DB_Create_Dimension_Tmp");
        const std::array<double, 8> &g = d.geometry;
        return Named(Type::Dimension,
                     DB_Create_Dimension_Tmp(
                         static_cast<char>(d.kind), d.is_extern ? 1 : 0, Count(d.members.size()),
                         d.members.data(), g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], d.text_x, d.text_y,
                         d.text_height, d.arrows_length, d.arrows_angle, static_cast<char>(d.nb_decimal)),
                     "DB_Create_Dimension_Tmp");
    }
    int32_t profile(const Profile &p) {
        if (p.members.size() > 0xFFFF) return Refused("DB_Create_Profile_Tmp");
        return Named(
            Type::Profile,
            DB_Create_Profile_Tmp(static_cast<char>(p.kind), Count(p.members.size()), p.members.data(),
                                  p.z_rough, p.z_curr, p.z_finish, p.position.x, p.position.y, p.position.z,
                                  p.b, p.h, p.a, p.sx, p.sy, p.r, p.closed ? 1 : 0, p.mat ? 1 : 0),
            "DB_Create_Profile_Tmp");
    }
    // Member lists hold at most 65535 entries; a longer one is refused as
    // the library refuses a record its count cannot frame.
    int32_t group(const std::vector<ElementRef> &members) {
        if (members.size() > 0xFFFF) return Refused("DB_Create_Group_Tmp");
        return Named(Type::Group, DB_Create_Group_Tmp(Count(members.size()), members.data()),
                     "DB_Create_Group_Tmp");
    }
    int32_t family(Type member_type, const std::vector<int32_t> &indices) {
        if (indices.size() > 0xFFFF) return Refused("DB_Create_Family_Tmp");
        return Named(
            Type::Family,
            DB_Create_Family_Tmp(static_cast<int16_t>(member_type), Count(indices.size()), indices.data()),
            "DB_Create_Family_Tmp");
    }
    // A pole (control point) of a curve spline.
    int32_t pole(Vec3 p) {
        const double xyz[3] = {p.x, p.y, p.z};
        return Index(db_Create_Pole_C_Tmp(xyz), "db_Create_Pole_C_Tmp");
    }
    // A uniform cubic spline over the nb_poles poles from first_pole on,
    // with a copy of attributes (e.g. another element's block).
    int32_t spline_over_poles(int32_t first_pole, int16_t nb_poles, const ElementAttributes &attributes,
                              char type = 0, int32_t point_index = 0) {
        return Index(db_Create_C_Spline_Tmp(type, nb_poles, first_pole, point_index, &attributes),
                     "db_Create_C_Spline_Tmp");
    }
    // A uniform cubic spline over new poles at points (3 to 4096 of them).
    int32_t spline(const std::vector<Vec3> &points, const ElementAttributes &attributes) {
        const int32_t first = count(Type::Pole);
        for (const Vec3 &p : points) {
            if (pole(p) < 0) return -1;
        }
        const auto n = static_cast<int16_t>(points.size() > 4096 ? 4097 : points.size());
        return spline_over_poles(first, n, attributes);
    }

    // The element's attribute block, which stays where it is; nullptr /
    // error when it has none.
    ElementAttributes *attributes(Type type, int32_t index) {
        ElementAttributes *a = DB_Get_Element_Attribute(static_cast<int16_t>(type), index);
        if (a == nullptr) Fail("DB_Get_Element_Attribute", -1);
        return a;
    }
    // Records of the type, temporary ones included.
    int32_t count(Type type) const { return db_mark(static_cast<int16_t>(type)); }
    void confirm() { DB_Confirm_All_Tmp(); }

    // ---- Reading elements back (DB_Query_*)

    // The type's counts, temporary elements included in count; zeros /
    // error for a type this process did not register.
    GeoElementCount counts(Type type) const {
        GeoElementCount c{0, 0};
        const int32_t rc = DB_Query_Count(static_cast<int16_t>(type), &c);
        if (rc != 0) Fail("DB_Query_Count", rc);
        return c;
    }
    // A copy of element (type, index), in the frame asked for (GEO_FRAME_*).
    // A dead element is copied like any other (its block's status says
    // so); another refusal gives an element of size 0 / error.
    GeoElement element(Type type, int32_t index, int32_t frame = GEO_FRAME_WORLD) const {
        GeoElement e;
        const int32_t rc = DB_Query_Element(static_cast<int16_t>(type), index, frame, &e, sizeof e);
        if (rc != 0 && rc != 3) {
            std::memset(&e, 0, sizeof e);
            Fail("DB_Query_Element", rc);
        }
        return e;
    }
    // Every element of the type, in index order, in that frame.
    std::vector<GeoElement> elements(Type type, int32_t frame = GEO_FRAME_WORLD) const {
        std::vector<GeoElement> all;
        const GeoElementCount c = counts(type);
        all.reserve(c.count);
        for (uint32_t k = 0; k < c.count; ++k) all.push_back(element(type, static_cast<int32_t>(k), frame));
        return all;
    }
    // The members of a dimension, profile, family or group (a spline's:
    // its poles, as references); empty / error on a refusal.
    std::vector<ElementRef> members(Type type, int32_t index) const {
        uint32_t n = 0;
        int32_t rc = DB_Query_Members(static_cast<int16_t>(type), index, nullptr, 0, &n);
        std::vector<ElementRef> out(rc == 9 ? n : 0);
        if (rc == 9) rc = DB_Query_Members(static_cast<int16_t>(type), index, out.data(), n, &n);
        if (rc != 0) {
            out.clear();
            Fail("DB_Query_Members", rc);
        }
        return out;
    }
    // The poles of a spline, in that frame; empty / error on a refusal.
    std::vector<Vec3> poles(int32_t spline, int32_t frame = GEO_FRAME_WORLD) const {
        uint32_t n = 0;
        int32_t rc = DB_Query_Poles(spline, frame, nullptr, 0, &n);
        std::vector<Vec3> out(rc == 9 ? n : 0);
        static_assert(sizeof(Vec3) == 3 * sizeof(double), "Vec3 is three doubles");
        if (rc == 9) rc = DB_Query_Poles(spline, frame, &out.data()->x, n, &n);
        if (rc != 0) {
            out.clear();
            Fail("DB_Query_Poles", rc);
        }
        return out;
    }

    // Reads a geometry file into this database, which must hold nothing but
    // model 0. 0, or Load_Geometry's code / error.
    int32_t load(const std::string &path) {
        detail::Clear_System_Error();
        const int32_t rc = Load_Geometry(path.c_str());
        if (rc != 0) {
            const int system_error = detail::Take_System_Error();
            // Only a file that could not be opened or read has a reason
            // of the system's; the other codes judge the file's bytes.
            const bool file_error = rc == 4 || rc == 62 || rc == 63;
            Fail("Load_Geometry", rc, file_error ? system_error : 0, path.c_str());
        }
        return rc;
    }

private:
    int32_t Refused(const char *call) {
        Fail(call, -1);
        return -1;
    }
    // A creator's result: an index, or -1.
    int32_t Index(int32_t index, const char *call) const {
        if (index < 0) Fail(call, index);
        return index;
    }
    int32_t Named(Type type, int32_t index, const char *call) {
        if (Index(index, call) >= 0) DB_Build_Attrib(static_cast<int16_t>(type), index);
        return index;
    }
    static uint16_t Count(size_t n) { return static_cast<uint16_t>(n); }
};

// ---- The output file -----------------------------------------------------

// The output stream, from open_geo to close_geo.
class OutputFile : public detail::Reporter {
public:
    explicit OutputFile(const std::string &path, Errors errors = Errors::Throw)
        : Reporter(errors), path_(path) {
        if (detail::Output_Alive()) throw std::logic_error("geoexport: an OutputFile is already open");
        detail::Clear_System_Error();
        file_ = open_geo(path.c_str());
        if (file_ == nullptr) {
            Fail("open_geo", -1, detail::Take_System_Error(), path.c_str());
            return;
        }
        detail::Output_Alive() = true;
    }
    // Closes the stream; a failure here is not reported (call close() to
    // see it).
    ~OutputFile() {
        if (file_ != nullptr) {
            close_geo();
            detail::Output_Alive() = false;
        }
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool is_open() const { return file_ != nullptr; }
    const std::string &path() const { return path_; }

    // Writes the confirmed database. 0, or 16 / 61 (Save_Geometry's codes) /
    // error.
    int32_t save(const std::string &program, const std::string &version, int32_t date = 0,
                 bool setup = true) {
        detail::Clear_System_Error();
        const int32_t rc = Save_Geometry(0, program.c_str(), version.c_str(), date, setup ? 1 : 0);
        if (rc != 0) Fail("Save_Geometry", rc, rc == 61 ? detail::Take_System_Error() : 0, path_.c_str());
        return rc;
    }
    // 0, or -1 / error. A file already closed, or never opened, gives 0.
    int32_t close() {
        if (file_ == nullptr) return 0;
        file_ = nullptr;
        detail::Output_Alive() = false;
        detail::Clear_System_Error();
        const int32_t rc = close_geo();
        if (rc != 0) Fail("close_geo", rc, detail::Take_System_Error(), path_.c_str());
        return rc;
    }

private:
    std::string path_;
    GeoFile *file_ = nullptr;
};

}  // namespace geoexport

#endif  // GEOEXPORT_GEOEXPORT_HPP
