// host.cpp -- a host in C++ over <geoexport/geoexport.hpp>: draws a bracket
// with every kind of element (a model, points, segments, a circle, an arc,
// texts, a dimension, a profile, a group, a family, poles and splines),
// with the database and the output file as scoped objects; then hears of
// failures both ways (exceptions, results with their description) on calls
// that must fail, and reads its file back.
//
//   geoexport_cpp_host OUT.geo
//   geoexport_cpp_host --full-disk PATH   PATH on a disk with no room left:
//                                         the save's error, printed
//
// Exit status 0 when every call gave what it should, 1 otherwise.
#include <geoexport/geoexport.hpp>

#include <cstdio>
#include <string>

namespace {

int g_failures = 0;

void Expect(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "geoexport_cpp_host: %s\n", what.c_str());
        ++g_failures;
    }
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

using geoexport::Ref;
using geoexport::Type;

void Draw(const std::string &path) {
    geoexport::Database db;  // throws geoexport::error on failure
    const int32_t frame = db.model(geoexport::Matrix::Translation({100, 0, 0}));
    db.pen(2, 1).layer(3);
    const int32_t a = db.segment({0, 0, 0}, {40, 0, 0});
    const int32_t b = db.segment({40, 0, 0}, {40, 30, 0});
    const int32_t c = db.segment({40, 30, 0}, {0, 0, 0});
    db.point({0, 0, 0});
    db.point({40, 30, 0});
    db.pen(5, 1);
    const int32_t bore = db.circle({30, 8, 0}, 4.0);
    db.arc({10, 5, 0}, 3.0, 0.0, 3.14159, geoexport::Plane{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}});
    const int32_t label = db.text({2, 20, 0}, "BRACKET", 3.0);
    const std::vector<int32_t> notes = db.texts({2, -20, 0}, {"STEEL", "2 OFF"}, 2.5, 4.0);
    Expect(notes.size() == 2 && notes[1] == notes[0] + 1, "two texts, one after the other");

    geoexport::Dimension width;
    width.members = {Ref(Type::Segment, a)};
    width.geometry = {0, 0, 0, 0, 0, 0, 40, 0};
    width.text_x = 20;
    width.text_y = -6;
    const int32_t dim = db.dimension(width);
    Expect(db.attributes(Type::Segment, a)->attr_flags & GEO_ATTR_PHYS_DEP_MASK,
           "the dimension marks its member");
    geoexport::Dimension radius;
    radius.kind = geoexport::DimensionKind::Radius;
    radius.members = {Ref(Type::Circle, bore)};
    radius.geometry = {30, 8, 4, 0, 0, 0, 0, 0};
    radius.text_x = 36;
    radius.text_y = 12;
    db.dimension(radius);

    geoexport::Profile outline;
    outline.members = {Ref(Type::Segment, a), Ref(Type::Segment, b), Ref(Type::Segment, c)};
    outline.z_rough = -5;
    outline.z_finish = -5;
    db.profile(outline);
    db.group({Ref(Type::Circle, bore), Ref(Type::Text, label), Ref(Type::Dimension, dim)});
    db.family(Type::Segment, {a, b, c});
    db.spline({{0, -10, 0}, {10, -14, 0}, {20, -10, 0}, {30, -14, 0}}, *db.attributes(Type::Circle, bore));
    // A spline over poles made one by one, in the model placed at x = 100.
    db.in_model(frame);
    const int32_t first = db.pole({0, 0, 0});
    db.pole({5, 5, 0});
    db.pole({10, 0, 0});
    ElementAttributes in_frame = *db.attributes(Type::Segment, a);
    in_frame.model = frame;
    db.spline_over_poles(first, 3, in_frame);
    db.confirm();
    Expect(db.count(Type::Segment) == 3 && db.count(Type::Pole) == 7 && db.count(Type::Spline) == 2 &&
               db.count(Type::Dimension) == 2 && db.count(Type::Text) == 3 && db.count(Type::Model) == 2,
           "counts before the save");
    Expect(std::string(db.attributes(Type::Segment, c)->name) == "SEG3", "the third segment is named SEG3");
    Expect(std::string(db.attributes(Type::Dimension, dim)->name).rfind("DIM", 0) == 0, "a dimension's name");

    geoexport::OutputFile out(path);  // open_geo; close_geo when it goes
    out.save("geoexport_cpp_host", GEOEXPORT_VERSION_STRING);

    // A second database while this one lives is a misuse, not a result.
    bool refused = false;
    try {
        geoexport::Database again;
    } catch (const std::logic_error &) {
        refused = true;
    }
    Expect(refused, "a second Database is refused");
}

// The calls that must fail, each with its code, the code's meaning and,
// for a file, the system's reason.
void Failures(const std::string &path) {
    const std::string missing = path + ".missing";
    // Exceptions.
    {
        geoexport::Database db;
        try {
            db.load(missing);
            Expect(false, "loading a missing file throws");
        } catch (const geoexport::error &e) {
            Expect(e.code() == 63 && std::string(e.call()) == "Load_Geometry" &&
                       Contains(e.meaning(), "no regular file") && e.system_code() != 0 &&
                       !e.system_reason().empty() && Contains(e.what(), missing) &&
                       Contains(e.what(), e.system_reason()),
                   std::string("a missing file throws 63 with the system's reason: ") + e.what());
        }
        try {
            geoexport::OutputFile out(missing + "/part.geo");
            Expect(false, "opening in a missing folder throws");
        } catch (const geoexport::error &e) {
            Expect(
                std::string(e.call()) == "open_geo" && e.code() == -1 &&
                    Contains(e.meaning(), "missing folder") && !e.system_reason().empty(),
                std::string("a missing folder throws from open_geo with the system's reason: ") + e.what());
        }
        try {
            db.attributes(Type::Segment, 7);
            Expect(false, "the block of a missing element throws");
        } catch (const geoexport::error &e) {
            Expect(e.system_reason().empty() && Contains(e.what(), "does not exist"),
                   std::string("a missing element's block: ") + e.what());
        }
        try {
            db.dimension(geoexport::Dimension{geoexport::DimensionKind::Horizontal, false, {{300, 0}}});
            Expect(false, "a dimension over a type outside 0 to 255 throws");
        } catch (const geoexport::error &e) {
            Expect(std::string(e.call()) == "DB_Create_Dimension_Tmp" && e.code() == -1 &&
                       Contains(e.meaning(), "outside 0 to 255"),
                   std::string("a dimension over type 300: ") + e.what());
        }
    }
    // Results: the same calls, and the failure kept for last_failure().
    {
        geoexport::Database db(geoexport::Errors::Return);
        Expect(db.load(missing) == 63 && db.last_failure().code == 63 &&
                   !db.last_failure().system_reason.empty(),
               "a missing file gives 63 and its reason");
        Expect(db.attributes(Type::Segment, 7) == nullptr &&
                   db.last_failure().call == "DB_Get_Element_Attribute",
               "the block of a missing element is null");
        Expect(db.group(std::vector<ElementRef>(70000, Ref(Type::Point, 0))) == -1 &&
                   db.last_failure().call == "DB_Create_Group_Tmp",
               "a group of 70000 members gives -1");
        db.pole({0, 0, 0});
        db.pole({1, 0, 0});
        const ElementAttributes blank{};
        Expect(db.spline_over_poles(0, 2, blank) == -1 && Contains(db.last_failure().meaning, "fewer than 3"),
               "a spline over 2 poles gives -1");
        Expect(db.model(geoexport::Matrix{}, 5) == -1 && Contains(db.last_failure().message(), "parent"),
               "a model under a missing parent gives -1");
        geoexport::OutputFile out(missing + "/part.geo", geoexport::Errors::Return);
        Expect(!out.is_open() && out.last_failure().call == "open_geo" &&
                   !out.last_failure().system_reason.empty(),
               "the file in a missing folder is not open");
        Expect(out.save("geoexport_cpp_host", "1") == 61 &&
                   Contains(out.last_failure().meaning, "no file is open") &&
                   out.last_failure().system_reason.empty(),
               "saving with no file open gives 61, with no system reason");
    }
}

void Read_Back(const std::string &path) {
    geoexport::Database db(geoexport::Errors::Return);
    Expect(db.load(path) == 0, "the file loads");
    Expect(db.count(Type::Segment) == 3 && db.count(Type::Circle) == 1 && db.count(Type::Arc) == 1 &&
               db.count(Type::Point) == 2 && db.count(Type::Text) == 3 && db.count(Type::Dimension) == 2 &&
               db.count(Type::Profile) == 1 && db.count(Type::Group) == 1 && db.count(Type::Family) == 1 &&
               db.count(Type::Spline) == 2 && db.count(Type::Pole) == 7 && db.count(Type::Model) == 2,
           "the counts come back");
    const ElementAttributes *bore = db.attributes(Type::Circle, 0);
    Expect(bore != nullptr && bore->colour == 5, "the bore keeps its colour");
    const ElementAttributes *framed = db.attributes(Type::Spline, 1);
    Expect(framed != nullptr && framed->model == 1, "the second spline is in model 1");
    // A database that holds more than model 0 takes no file.
    Expect(db.load(path) == 69 && Contains(db.last_failure().meaning, "more than model 0"),
           "a second load into it gives 69");
}

// A save onto a full disk: code 61, what it means, and the system's
// reason, both ways.
int Full_Disk(const std::string &path) {
    geoexport::Database db;
    for (int k = 0; k < 1000; ++k) db.segment({0, 0, 0}, {k * 1.0, 1, 0});
    db.confirm();
    {
        geoexport::OutputFile out(path, geoexport::Errors::Return);
        Expect(out.save("geoexport_cpp_host", "1") == 61 && out.last_failure().system_code != 0,
               "a save onto a full disk gives 61 and the system's error");
    }
    try {
        geoexport::OutputFile out(path);
        out.save("geoexport_cpp_host", "1");
        Expect(false, "a save onto a full disk throws");
    } catch (const geoexport::error &e) {
        Expect(e.code() == 61 && std::string(e.call()) == "Save_Geometry", "the save's error");
        std::printf("%s\n", e.what());
    }
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--full-disk") return Full_Disk(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: geoexport_cpp_host OUT.geo | --full-disk PATH\n");
        return 2;
    }
    if (!geoexport::Library_Matches_Header()) {
        std::fprintf(stderr, "geoexport_cpp_host: library %s, header %s\n", geoexport_version(),
                     GEOEXPORT_VERSION_STRING);
        return 1;
    }
    try {
        Draw(argv[1]);
        // The scoped database is closed: nothing is left in it.
        Expect(db_mark(GEO_TYPE_SEGMENT) == 0, "the database is empty once its object is gone");
        Failures(argv[1]);
        Read_Back(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "geoexport_cpp_host: %s\n", e.what());
        return 1;
    }
    if (g_failures != 0) return 1;
    std::printf("geoexport_cpp_host: wrote %s and read it back\n", argv[1]);
    return 0;
}
