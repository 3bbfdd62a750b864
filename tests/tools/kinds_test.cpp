// Tests of the kinds the drawing tools take from the table of the file's
// records (tools/geofmt/records.def): the scene draws every kind the table
// gives a drawn class, as that class and in the table's order, and gathers
// every composite; a drawn class the scene has no way to draw fails here,
// naming the row and the scene's list, instead of being drawn as another.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "geofmt.h"
#include "scene.h"

namespace {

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
    EXPECT_FALSE(scene::Class_Named("ellipse", &c));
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

}  // namespace
