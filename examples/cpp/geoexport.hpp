// geoexport.hpp -- a header-only C++17 wrapper over the C exports of
// geoexport.h: the database and the open output file as scoped objects,
// results as return values or as exceptions, as each object is told.
//
//   geoexport::Database db;                       // new_zarn_db ... close_zarn_db
//   db.pen(3, 1).layer(1);
//   int32_t seg = db.segment({0, 0, 0}, {10, 0, 0});
//   db.confirm();
//   geoexport::OutputFile out("part.geo");        // open_geo ... close_geo
//   out.save("my-host", "1.0");                   // throws geoexport::Error on failure
//
// With geoexport::Errors::Return an object reports failures as the C
// exports do (-1 for an element, a code for a save or a load) and throws
// nothing but std::logic_error for a misuse no result code covers (two
// databases, or two output files, alive at once: the library keeps one of
// each per process).
#ifndef GEOEXPORT_HPP
#define GEOEXPORT_HPP

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "geoexport.h"

namespace geoexport {

// How a scoped object reports a failed call.
enum class Errors { Throw, Return };

// A failed call: the export's name and its result code (-1 for a creator
// or an open that gave nothing).
class Error : public std::runtime_error {
public:
    Error(const char *call, int32_t code)
        : std::runtime_error(std::string(call) + " failed with code " + std::to_string(code)),
          call_(call),
          code_(code) {}
    const char *call() const noexcept { return call_; }
    int32_t code() const noexcept { return code_; }

private:
    const char *call_;
    int32_t code_;
};

// The element types, by number.
enum class Type : int16_t {
    Point = 0,
    Segment = 2,
    Circle = 3,
    Arc = 4,
    Spline = 5,
    Model = 8,
    Profile = 11,
    Text = 13,
    Dimension = 15,
    Family = 20,
    Group = 21,
    Pole = 31,
};

struct Vec3 {
    double x, y, z;
};

inline ElementRef Ref(Type type, int32_t index) { return ElementRef{static_cast<int32_t>(type), index}; }

// Whether the loaded library is the version of the header compiled in.
inline bool Library_Matches_Header() { return std::string(geoexport_version()) == GEOEXPORT_VERSION_STRING; }

namespace detail {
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
}  // namespace detail

// The database, from new_zarn_db to close_zarn_db. Each creator names the
// new element with the default attributes (DB_Build_Attrib) and returns its
// index.
class Database {
public:
    explicit Database(Errors errors = Errors::Throw, int32_t flags = 0) : errors_(errors) {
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

    // ---- elements: the index, or -1 / Error when the library could not
    // store it
    int32_t model(const Mat4 &placement, int32_t parent = -1) {
        return Named(Type::Model, DB_Create_Model_Tmp(placement, parent), "DB_Create_Model_Tmp");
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
    // An arc in the plane whose axes (row-major, columns X, Y, normal) are
    // orientation; radius < 0 runs clockwise.
    int32_t arc(Vec3 centre, double radius, const double (&orientation)[9], double a1, double a2,
                char user_flag = 0) {
        return Named(
            Type::Arc,
            DB_Create_Arc_3d_Tmp(centre.x, centre.y, centre.z, radius, orientation, a1, a2, user_flag),
            "DB_Create_Arc_3d_Tmp");
    }
    int32_t text(Vec3 position, const std::string &text, double height, Vec3 x_axis = {1, 0, 0},
                 Vec3 y_axis = {0, 1, 0}) {
        const double p[3] = {position.x, position.y, position.z};
        const double x[3] = {x_axis.x, x_axis.y, x_axis.z};
        const double y[3] = {y_axis.x, y_axis.y, y_axis.z};
        return Named(Type::Text, DB_Create_Text_Tmp(p, x, y, text.c_str(), height), "DB_Create_Text_Tmp");
    }
    // Member lists hold at most 65535 entries (the library refuses longer
    // records than that count can frame anyway).
    int32_t group(const std::vector<ElementRef> &members) {
        if (members.size() > 0xFFFF) return Index(-1, "DB_Create_Group_Tmp");
        return Named(Type::Group, DB_Create_Group_Tmp(Count(members.size()), members.data()),
                     "DB_Create_Group_Tmp");
    }
    int32_t family(Type member_type, const std::vector<int32_t> &indices) {
        if (indices.size() > 0xFFFF) return Index(-1, "DB_Create_Family_Tmp");
        return Named(
            Type::Family,
            DB_Create_Family_Tmp(static_cast<int16_t>(member_type), Count(indices.size()), indices.data()),
            "DB_Create_Family_Tmp");
    }
    // A closed or open profile over members, with its parametric values
    // left 0 but the heights.
    int32_t profile(const std::vector<ElementRef> &members, bool closed, double z_rough = 0,
                    double z_curr = 0, double z_finish = 0) {
        if (members.size() > 0xFFFF) return Index(-1, "DB_Create_Profile_Tmp");
        return Named(Type::Profile,
                     DB_Create_Profile_Tmp(0, Count(members.size()), members.data(), z_rough, z_curr,
                                           z_finish, 0, 0, 0, 0, 0, 0, 0, 0, 0, closed ? 1 : 0, 0),
                     "DB_Create_Profile_Tmp");
    }
    // A uniform cubic spline over new poles at points (3 to 4096 of them),
    // with a copy of attributes (e.g. another element's block).
    int32_t spline(const std::vector<Vec3> &points, const ElementAttributes &attributes) {
        int32_t first = -1;
        for (const Vec3 &p : points) {
            const double xyz[3] = {p.x, p.y, p.z};
            const int32_t pole = Index(db_Create_Pole_C_Tmp(xyz), "db_Create_Pole_C_Tmp");
            if (pole < 0) return -1;
            if (first < 0) first = pole;
        }
        const auto n = static_cast<int16_t>(points.size() > 4096 ? 4097 : points.size());
        return Index(db_Create_C_Spline_Tmp(0, n, first, 0, &attributes), "db_Create_C_Spline_Tmp");
    }

    // The element's attribute block, which stays where it is; nullptr /
    // Error when it has none.
    ElementAttributes *attributes(Type type, int32_t index) {
        ElementAttributes *a = DB_Get_Element_Attribute(static_cast<int16_t>(type), index);
        if (a == nullptr && errors_ == Errors::Throw) throw Error("DB_Get_Element_Attribute", -1);
        return a;
    }
    // Records of the type, temporary ones included.
    int32_t count(Type type) const { return db_mark(static_cast<int16_t>(type)); }
    void confirm() { DB_Confirm_All_Tmp(); }

    // Reads a geometry file into this database, which must hold nothing but
    // model 0. 0, or Load_Geometry's code / Error.
    int32_t load(const std::string &path) {
        const int32_t rc = Load_Geometry(path.c_str());
        if (rc != 0 && errors_ == Errors::Throw) throw Error("Load_Geometry", rc);
        return rc;
    }

private:
    // A creator's result: an index, or -1.
    int32_t Index(int32_t index, const char *call) const {
        if (index < 0 && errors_ == Errors::Throw) throw Error(call, index);
        return index;
    }
    int32_t Named(Type type, int32_t index, const char *call) {
        if (Index(index, call) >= 0) DB_Build_Attrib(static_cast<int16_t>(type), index);
        return index;
    }
    static uint16_t Count(size_t n) { return static_cast<uint16_t>(n); }

    Errors errors_;
};

// The output stream, from open_geo to close_geo.
class OutputFile {
public:
    explicit OutputFile(const std::string &path, Errors errors = Errors::Throw) : errors_(errors) {
        if (detail::Output_Alive()) throw std::logic_error("geoexport: an OutputFile is already open");
        file_ = open_geo(path.c_str());
        if (file_ == nullptr && errors_ == Errors::Throw) throw Error("open_geo", -1);
        detail::Output_Alive() = file_ != nullptr;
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

    // Writes the confirmed database. 0, or 16 / 61 (Save_Geometry's codes) /
    // Error.
    int32_t save(const std::string &program, const std::string &version, int32_t date = 0,
                 bool setup = true) {
        const int32_t rc = Save_Geometry(0, program.c_str(), version.c_str(), date, setup ? 1 : 0);
        if (rc != 0 && errors_ == Errors::Throw) throw Error("Save_Geometry", rc);
        return rc;
    }
    // 0, or -1 / Error. A file already closed gives 0.
    int32_t close() {
        if (file_ == nullptr) return 0;
        file_ = nullptr;
        detail::Output_Alive() = false;
        const int32_t rc = close_geo();
        if (rc != 0 && errors_ == Errors::Throw) throw Error("close_geo", rc);
        return rc;
    }

private:
    GeoFile *file_ = nullptr;
    Errors errors_;
};

}  // namespace geoexport

#endif  // GEOEXPORT_HPP
