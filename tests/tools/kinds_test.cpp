// Tests of the kinds the drawing tools take from the table of the file's
// records (tools/geofmt/records.def): the scene draws every kind the table
// gives a drawn class, as that class and in the table's order, and gathers
// every composite; a drawn class the scene has no way to draw fails here,
// naming the row and the scene's list, instead of being drawn as another;
// a field a class's drawing reads that its kind's layout lacks fails naming
// the kind, the versions and the field, instead of being drawn as zeros.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "geofmt.h"
#include "records.h"
#include "text.h"
#include "scene.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

TEST(Kinds, EveryDrawnClassOfTheTableIsOneTheSceneDraws) {
    size_t drawn = 0;
    for (const geofmt::TypeInfo &t : geofmt::Types()) {
        if (t.drawn[0] == '\0') continue;
        ++drawn;
        scene::Class c;
        ASSERT_TRUE(scene::Class_Named(t.drawn, &c))
            << "tools/geofmt/records.def: type " << t.type << " (section " << t.code << ", " << t.name
            << ") is drawn as \"" << t.drawn << "\", a class tools/scene/scene.h's kClassNames lacks";
        const scene::Drawn_Section *d = scene::Drawn_Of(t.code);
        ASSERT_NE(d, nullptr) << "section " << t.code << " is missing from scene::Drawn_Sections()";
        EXPECT_EQ(d->cls, c) << t.code;
        EXPECT_STREQ(d->name, t.drawn) << t.code;
        EXPECT_GT(t.order, 0) << "tools/geofmt/records.def: type " << t.type << " is drawn but has no order";
    }
    EXPECT_EQ(scene::Drawn_Sections().size(), drawn);
    // Each class names itself, and no name stands for two classes.
    for (size_t k = 0; k < scene::kClassCount; ++k) {
        scene::Class c;
        ASSERT_TRUE(scene::Class_Named(scene::kClassNames[k], &c));
        EXPECT_EQ(static_cast<size_t>(c), k) << scene::kClassNames[k];
    }
    scene::Class c;
    EXPECT_FALSE(scene::Class_Named("no such class", &c));
    EXPECT_FALSE(scene::Class_Named("", &c));
}

// A scene of one record in each section asked for (no attributes, models or
// poles): its elements as visited, section by section.
struct Visit {
    uint16_t code;
    scene::Class klass;
    std::string cls;
    uint64_t record;
};

TEST(Kinds, TheSceneVisitsEachDrawnKindAsItsClassInTheTableOrder) {
    std::vector<uint16_t> asked;
    scene::Records_Of records = [&](uint16_t code,
                                    const std::function<void(uint64_t, const geofmt::Record &)> &visit) {
        asked.push_back(code);
        if (geofmt::Drawn_Class(code) == nullptr) return;
        geofmt::Record r;
        for (uint64_t k = 0; k < 2; ++k) visit(k, r);
    };
    const scene::Scene s(records, scene::Options(), {});
    std::vector<Visit> seen;
    s.Each([&](const scene::Element &e) { seen.push_back({e.code, e.klass, e.cls, e.record}); });

    const std::vector<uint16_t> &codes = geofmt::Drawn_Codes();
    ASSERT_EQ(seen.size(), 2 * codes.size());
    for (size_t k = 0; k < codes.size(); ++k) {
        for (uint64_t j = 0; j < 2; ++j) {
            const Visit &v = seen[2 * k + j];
            EXPECT_EQ(v.code, codes[k]) << "element " << 2 * k + j;
            EXPECT_EQ(v.record, j) << v.code;
            EXPECT_EQ(v.cls, geofmt::Drawn_Class(codes[k])) << v.code;
            EXPECT_STREQ(scene::kClassNames[static_cast<size_t>(v.klass)], geofmt::Drawn_Class(codes[k]))
                << v.code;
        }
    }
    // One section alone.
    seen.clear();
    s.Each(
        [&](const scene::Element &e) {
            seen.push_back({e.code, e.klass, e.cls, e.record});
        },
        codes.back());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, codes.back());
    // No section the table does not draw is read for its elements.
    for (uint16_t code : asked) {
        const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
        ASSERT_NE(t, nullptr) << code;
        EXPECT_TRUE(t->drawn[0] != '\0' || code == 10 || code == 107 || code == 132) << code;
    }
}

TEST(Kinds, CompositesAreTheTablesWithTheirMembers) {
    std::vector<uint16_t> codes;
    for (const scene::Composite_Section &c : scene::Composite_Sections()) codes.push_back(c.code);
    EXPECT_EQ(codes, geofmt::Composite_Codes());
    // What each holds, as the DXF's groups describe them.
    const std::map<uint16_t, std::string> what = {{60, "group"}, {61, "family"}, {120, "profile"}};
    ASSERT_EQ(scene::Composite_Sections().size(), what.size());
    for (const scene::Composite_Section &c : scene::Composite_Sections()) EXPECT_EQ(c.what, what.at(c.code));

    // A family's members are of its member_code; a group's and a profile's
    // are a reference list's (code, index) pairs.
    scene::Records_Of records = [](uint16_t code,
                                   const std::function<void(uint64_t, const geofmt::Record &)> &visit) {
        const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
        if (t == nullptr || !t->has_members || t->drawn[0] != '\0') return;
        geofmt::Record r;
        if (code == 61) {
            r.fields.emplace_back("member_code", geofmt::Field::Kind::Int, 0);
            r.fields.back().i = 104;
            r.fields.emplace_back("members", geofmt::Field::Kind::Indices, 0);
            r.fields.back().indices = {2, 0};
        } else {
            r.fields.emplace_back("members", geofmt::Field::Kind::Refs, 0);
            r.fields.back().refs = {{103, 1, 0}, {109, 4, 0}};
        }
        visit(0, r);
    };
    const scene::Scene s(records, scene::Options(), {});
    std::vector<uint16_t> visited;
    s.Each_Composite([&](const scene::Composite &c) {
        visited.push_back(c.code);
        EXPECT_EQ(c.what, what.at(c.code));
        ASSERT_EQ(c.members.size(), 2u) << c.code;
        if (c.code == 61) {
            EXPECT_EQ(c.members[0].code, 104);
            EXPECT_EQ(c.members[0].index, 2);
            EXPECT_EQ(c.members[1].code, 104);
            EXPECT_EQ(c.members[1].index, 0);
        } else {
            EXPECT_EQ(c.members[0].code, 103);
            EXPECT_EQ(c.members[0].index, 1);
            EXPECT_EQ(c.members[1].code, 109);
            EXPECT_EQ(c.members[1].index, 4);
        }
    });
    EXPECT_EQ(visited, geofmt::Composite_Codes());
}

// ---- The fields each drawing reads -----------------------------------------------

void Put(std::string &out, uint64_t v, int n) {
    for (int k = 0; k < n; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}
void Put_F(std::string &out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put(out, u, 4);
}
void Put_D(std::string &out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    Put(out, u, 8);
}
void Put_S(std::string &out, const std::string &text) {
    out += static_cast<char>(text.size());
    out += text;
}

// One record of a layout's fields (records.def's "letter:name" list), as the
// file holds it: integers 0 (a text or dimension of kind 0), reals 1, texts
// "ab", empty lists, a box from 0 to 1.
std::string Record_Of_Fields(const char *fields) {
    std::string out;
    std::istringstream tokens(fields);
    std::string token;
    while (tokens >> token) {
        const char letter = token[0];
        int repeat = 1;
        if (token.size() > 1 && token[1] == '*') repeat = std::stoi(token.substr(2));
        for (int k = 0; k < repeat; ++k) {
            switch (letter) {
                case 'b':
                case 'c':
                    Put(out, 0, 1);
                    break;
                case 'i':
                case 'j':
                case 'R':  // i n, no entries
                case 'F':
                    Put(out, 0, 2);
                    break;
                case 'u':
                case 'l':
                    Put(out, 0, 4);
                    break;
                case 'f':
                case 'K':  // kind 0: f height
                    Put_F(out, 1.0f);
                    break;
                case 'd':
                    Put_D(out, 1.0);
                    break;
                case 's':
                    Put_S(out, "ab");
                    break;
                case 'L':
                    out.append(32, '\0');
                    break;
                case 'E':
                    for (int e = 0; e < 6; ++e) Put_F(out, e < 3 ? 0.0f : 1.0f);
                    break;
                default:
                    ADD_FAILURE() << "letter " << letter << " of \"" << fields << "\"";
            }
        }
    }
    return out;
}

// A section: its 16-byte header (code, length from offset 6, count, flag,
// number 1) and its records.
std::string Section_Of(uint16_t code, uint32_t count, uint16_t flag, const std::string &records) {
    std::string out;
    Put(out, code, 2);
    Put(out, 10 + records.size(), 4);
    Put(out, count, 4);
    Put(out, flag, 2);
    Put(out, 1, 4);
    return out + records;
}

// A file of the given version ("M.NN") holding the header and one section
// of code with the record, framed as the layout says.
std::vector<uint8_t> File_Of_One(const std::string &version, const geofmt::records::LayoutRow &layout) {
    std::string header;
    Put_S(header, "GEOMETRY");
    Put_S(header, version);
    Put(header, 0, 4);
    Put_S(header, "t");
    Put_S(header, "1");
    Put(header, 0, 4);
    std::string record = Record_Of_Fields(layout.fields);
    const std::string framing = layout.framing;
    if (framing == "framed") {
        std::string prefix;
        Put(prefix, record.size(), 2);
        record = prefix + record;
    }
    const std::string file =
        Section_Of(1, 1, 0, header) + Section_Of(layout.code, 1, framing == "fixed" ? 0 : 1, record);
    return std::vector<uint8_t>(file.begin(), file.end());
}

// A version each layout row covers, as its files write it: the last one of
// its range, 2.02 at most and 1.00 at least.
std::string Version_Of(const geofmt::records::LayoutRow &layout) {
    const int v = std::max(100, std::min(202, static_cast<int>(layout.last_version)));
    return geofmt::Format("%d.%02d", v / 100, v % 100);
}

TEST(Kinds, EveryFieldADrawingReadsIsInItsKindsLayoutForEveryVersion) {
    size_t checked = 0;
    for (const geofmt::records::TypeRow &t : geofmt::records::kTypes) {
        if (t.drawn[0] == '\0') continue;
        size_t layouts = 0;
        for (const geofmt::records::LayoutRow &layout : geofmt::records::kLayouts) {
            if (layout.code != t.code) continue;
            ++layouts;
            const std::string version = Version_Of(layout);
            const std::string place = geofmt::Format(
                "tools/geofmt/records.def: type %d (%s, section %d) in files of %s, drawn as \"%s\"", t.type,
                t.name, t.code, version.c_str(), t.drawn);
            const std::vector<uint8_t> bytes = File_Of_One(version, layout);
            const geofmt::File file = geofmt::Decode(bytes.data(), bytes.size());
            const geofmt::Section *s = file.Find_Section(t.code);
            ASSERT_NE(s, nullptr) << place;
            ASSERT_EQ(s->records.size(), 1u) << place << ": the record of its layout does not decode";
            const scene::Scene scene(file, scene::Options());
            size_t seen = 0;
            scene.Each(
                [&](const scene::Element &e) {
                    ++seen;
                    EXPECT_EQ(e.why.find("its record has no"), std::string::npos)
                        << place << ": tools/scene/scene.cpp's drawing of the class reads a field the row's "
                        << "layout lacks (" << e.why << ")";
                },
                t.code);
            EXPECT_EQ(seen, 1u) << place;
            ++checked;
        }
        EXPECT_GT(layouts, 0u) << "tools/geofmt/records.def: type " << t.type
                               << " is drawn but has no layout";
    }
    EXPECT_GE(checked, 7u);
}

// The drawing of a record without a field it reads: the element is left
// out naming the field, whichever the class.
TEST(Kinds, ARecordWithoutAFieldItsDrawingReadsIsLeftOutNamingIt) {
    struct Case {
        uint16_t code;  // drawn as
        const char *dropped;
        const char *why;
    };
    const Case cases[] = {
        {104, "radius", "its record has no real field \"radius\""},
        {103, "end_point.y", "its record has no real field \"end_point.y\""},
        {130, "nb_pts", "its record has no integer field \"nb_pts\""},
        {108, "text", "its record has no text field \"text\""},
        {109, "geom[7]", "its record has no real field \"geom[7]\""},
    };
    for (const Case &c : cases) {
        const geofmt::records::LayoutRow *layout = nullptr;
        for (const geofmt::records::LayoutRow &l : geofmt::records::kLayouts) {
            if (l.code == c.code && l.last_version >= 202) layout = &l;
        }
        ASSERT_NE(layout, nullptr) << c.code;
        const std::vector<uint8_t> bytes = File_Of_One("2.02", *layout);
        geofmt::File file = geofmt::Decode(bytes.data(), bytes.size());
        geofmt::Section *s = nullptr;
        for (geofmt::Section &each : file.sections) {
            if (each.code == c.code) s = &each;
        }
        ASSERT_NE(s, nullptr) << c.code;
        ASSERT_EQ(s->records.size(), 1u) << c.code;
        std::vector<geofmt::Field> &fields = s->records[0].fields;
        const size_t before = fields.size();
        fields.erase(
            std::remove_if(fields.begin(), fields.end(),
                           [&](const geofmt::Field &f) { return std::strcmp(f.name, c.dropped) == 0; }),
            fields.end());
        ASSERT_EQ(fields.size() + 1, before) << c.code << " " << c.dropped;
        const scene::Scene scene(file, scene::Options());
        size_t seen = 0;
        scene.Each(
            [&](const scene::Element &e) {
                ++seen;
                EXPECT_EQ(e.state, scene::Element::State::kLeftOut) << c.code << " " << c.dropped;
                EXPECT_EQ(e.why, c.why);
                EXPECT_TRUE(e.shapes.empty()) << c.code;
            },
            c.code);
        EXPECT_EQ(seen, 1u) << c.code;
    }
}

// A file of 1.00 holds three unused doubles where later arcs hold their
// plane: its arcs lie in the XY plane.
TEST(Kinds, AnArcOfAFileOfVersion100IsDrawnInTheXYPlane) {
    std::string header, arc;
    Put_S(header, "GEOMETRY");
    Put_S(header, "1.00");
    Put(header, 0, 4);
    Put_S(header, "t");
    Put_S(header, "1");
    Put(header, 0, 4);
    Put(arc, 0, 4);  // attr_index
    for (double v : {1.0, 2.0, 0.0, 3.0, 7.0, 7.0, 7.0, 0.0, kHalfPi}) Put_D(arc, v);
    const std::string image = Section_Of(1, 1, 0, header) + Section_Of(105, 1, 0, arc);
    const geofmt::File file = geofmt::Decode(reinterpret_cast<const uint8_t *>(image.data()), image.size());
    const scene::Scene scene(file, scene::Options());
    size_t seen = 0;
    scene.Each(
        [&](const scene::Element &e) {
            ++seen;
            EXPECT_EQ(e.state, scene::Element::State::kDrawn) << e.why;
            ASSERT_EQ(e.shapes.size(), 1u);
            const scene::Shape &c = e.shapes[0];
            ASSERT_EQ(c.kind, scene::Shape::Kind::kConic);
            EXPECT_EQ((std::vector<double>{c.pts[0].x, c.pts[0].y, c.pts[0].z}),
                      (std::vector<double>{1, 2, 0}));
            EXPECT_EQ((std::vector<double>{c.u.x, c.u.y, c.u.z}), (std::vector<double>{3, 0, 0}));
            EXPECT_EQ((std::vector<double>{c.v.x, c.v.y, c.v.z}), (std::vector<double>{0, 3, 0}));
            EXPECT_EQ(c.start, 0.0);
            EXPECT_DOUBLE_EQ(c.sweep, kHalfPi);
        },
        105);
    EXPECT_EQ(seen, 1u);
}

}  // namespace
