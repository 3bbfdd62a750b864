// host.cpp -- a host in C++ over geoexport.hpp: draws a bracket with the
// database and the output file as scoped objects, then shows both ways of
// hearing about failures (exceptions, result codes) on calls that must
// fail, and reads its file back.
//
//   geoexport_cpp_host OUT.geo
//
// Exit status 0 when every call gave what it should, 1 otherwise.
#include <cstdio>
#include <string>

#include "geoexport.hpp"

namespace {

int g_failures = 0;

void Expect(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "geoexport_cpp_host: %s\n", what);
        ++g_failures;
    }
}

void Draw(const std::string &path) {
    geoexport::Database db;  // throws geoexport::Error on failure
    db.pen(2, 1).layer(3);
    const int32_t a = db.segment({0, 0, 0}, {40, 0, 0});
    const int32_t b = db.segment({40, 0, 0}, {40, 30, 0});
    const int32_t c = db.segment({40, 30, 0}, {0, 0, 0});
    db.pen(5, 1);
    const int32_t bore = db.circle({30, 8, 0}, 4.0);
    const int32_t label = db.text({2, 20, 0}, "BRACKET", 3.0);
    using geoexport::Ref;
    using geoexport::Type;
    db.profile({Ref(Type::Segment, a), Ref(Type::Segment, b), Ref(Type::Segment, c)}, true, -5, 0, -5);
    db.group({Ref(Type::Circle, bore), Ref(Type::Text, label)});
    db.spline({{0, -10, 0}, {10, -14, 0}, {20, -10, 0}, {30, -14, 0}}, *db.attributes(Type::Circle, bore));
    db.confirm();
    Expect(db.count(Type::Segment) == 3 && db.count(Type::Pole) == 4, "counts before the save");
    Expect(std::string(db.attributes(Type::Segment, c)->name) == "SEG3", "the third segment is named SEG3");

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

void Failures(const std::string &path) {
    // Exceptions: a missing file to load, a folder that does not exist to
    // write into.
    {
        geoexport::Database db;
        try {
            db.load(path + ".missing");
            Expect(false, "loading a missing file throws");
        } catch (const geoexport::Error &e) {
            Expect(e.code() == 63 && std::string(e.call()) == "Load_Geometry",
                   "a missing file throws code 63");
        }
        try {
            geoexport::OutputFile out(path + ".missing/part.geo");
            Expect(false, "opening in a missing folder throws");
        } catch (const geoexport::Error &e) {
            Expect(std::string(e.call()) == "open_geo", "a missing folder throws from open_geo");
        }
        try {
            db.attributes(geoexport::Type::Segment, 7);
            Expect(false, "the block of a missing element throws");
        } catch (const geoexport::Error &) {
        }
    }
    // Result codes: the same calls.
    {
        geoexport::Database db(geoexport::Errors::Return);
        Expect(db.load(path + ".missing") == 63, "a missing file gives 63");
        Expect(db.attributes(geoexport::Type::Segment, 7) == nullptr,
               "the block of a missing element is null");
        Expect(db.group(std::vector<ElementRef>(70000, geoexport::Ref(geoexport::Type::Point, 0))) == -1,
               "a group of 70000 members gives -1");
        geoexport::OutputFile out(path + ".missing/part.geo", geoexport::Errors::Return);
        Expect(!out.is_open(), "the file in a missing folder is not open");
        Expect(out.save("geoexport_cpp_host", "1") == 61, "saving with no file open gives 61");
    }
}

void Read_Back(const std::string &path) {
    geoexport::Database db(geoexport::Errors::Return);
    Expect(db.load(path) == 0, "the file loads");
    Expect(db.count(geoexport::Type::Segment) == 3 && db.count(geoexport::Type::Circle) == 1 &&
               db.count(geoexport::Type::Profile) == 1 && db.count(geoexport::Type::Spline) == 1,
           "the counts come back");
    const ElementAttributes *bore = db.attributes(geoexport::Type::Circle, 0);
    Expect(bore != nullptr && bore->colour == 5, "the bore keeps its colour");
    // A database that holds more than model 0 takes no file.
    Expect(db.load(path) == 69, "a second load into it gives 69");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: geoexport_cpp_host OUT.geo\n");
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
        Expect(db_mark(2) == 0, "the database is empty once its object is gone");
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
