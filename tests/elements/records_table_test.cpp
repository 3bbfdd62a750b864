// The library keeps its own record layouts, so that its loader stays
// independent of the checkers; the tools and the Python reader take theirs
// from the table of records (tools/geofmt/records.def). This holds the
// library's rows (the kinds of elements/codecs.cpp, the fixed sections of
// fileio/framing.h, the record writers' field letters) against the table,
// row by row: a kind missing on either side, or one that differs, fails
// naming the kind and the place.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "elements/arcs.h"
#include "elements/codecs.h"
#include "elements/collections.h"
#include "elements/dimensions.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "elements/splines.h"
#include "elements/texts.h"
#include "fileio/framing.h"
#include "fileio/geometry_file.h"
#include "records.h"

namespace {

using geofmt::records::kLayouts;
using geofmt::records::kSections;
using geofmt::records::kTypes;
using geofmt::records::LayoutRow;
using geofmt::records::TypeRow;

constexpr char kTable[] = "tools/geofmt/records.def";
constexpr char kKinds[] = "src/elements/codecs.cpp";

// A table row's fields in the library's letters: the integers by width
// (j i, u l), the layer bytes as 32 b, the extents as six f; a member list
// (R, F) and a text's kind-dependent part (K) keep their letters.
std::string File_Letters(const char *fields) {
    std::string out;
    const std::string all(fields);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        const std::string token = all.substr(at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        int repeat = token.size() > 1 && token[1] == '*' ? std::stoi(token.substr(2)) : 1;
        std::string one(1, token[0]);
        if (one == "j") one = "i";
        if (one == "u") one = "l";
        if (one == "L") one = std::string(32, 'b');
        if (one == "E") one = kExtentsLetters;
        for (int k = 0; k < repeat; ++k) out += one;
    }
    return out;
}

// The letters each record writer writes, by section code and file
// version, composed as the writers compose them.
std::string Library_Letters(uint16_t code, uint16_t version) {
    const std::string e = kExtentsLetters;
    switch (code) {
        case 10:
            return std::string(kAttributeHeadLetters) + kAttributeLayerLetters + kAttributeTailLetters;
        case 107:
            return kModelLetters;
        case 101:
            return kPointLetters;
        case 103:
            return kSegmentLetters;
        case 104:
            return kCircleLetters;
        case 105:
            if (version == kArcVersionNoOrientation) return kArcLetters100;
            return version < kArcVersionUserFlag ? kArcLettersBefore129 : kArcLetters;
        case 108:
            return std::string(kTextHeadLetters) + "K" + kTextStringLetters;
        case 109:
            return kDimensionHeadLetters + e + "R";
        case 120:
            return kProfileHeadLetters + e + "R";
        case 61:
            return kFamilyHeadLetters + e + "F";
        case 60:
            return kGroupHeadLetters + e + "R";
        case 130:
            return kSplineLetters;
        case 132:
            return kPoleLetters;
        default:
            return "";
    }
}

const LayoutRow *Table_Layout(uint16_t code, uint16_t version) {
    for (const LayoutRow &l : kLayouts) {
        if (l.code == code && version >= l.first_version && version <= l.last_version) return &l;
    }
    return nullptr;
}

const char *Group_Name(CodecGroup g) {
    switch (g) {
        case kCodecAlways:
            return "always";
        case kCodecSurface:
            return "surface";
        case kCodecMachining:
            return "machining";
        case kCodecType80:
            return "type80";
    }
    return "?";
}

const ElementKind *Library_Kind(int type) {
    for (size_t i = 0; i < kElementKindCount; ++i) {
        if (kElementKinds[i].type == type && kElementKinds[i].section_code != 0) return &kElementKinds[i];
    }
    return nullptr;
}

TEST(RecordsTableTest, EveryRegisteredKindIsTheTablesType) {
    for (size_t i = 0; i < kElementKindCount; ++i) {
        const ElementKind &k = kElementKinds[i];
        if (k.section_code == 0) continue;  // slots only, never registered
        const TypeRow *t = geofmt::records::Type_Row(k.type);
        ASSERT_NE(t, nullptr) << "type " << k.type << " (code " << k.section_code << ") of " << kKinds
                              << " has no GEO_TYPE row in " << kTable;
        SCOPED_TRACE(testing::Message()
                     << "type " << k.type << " (" << t->name << "): " << kKinds << " against " << kTable);
        EXPECT_EQ(k.section_code, t->code);
        EXPECT_STREQ(k.tag != nullptr ? k.tag : "", t->tag);
        EXPECT_EQ((k.kind_flags & kKindHasAttributes) != 0, t->attr != 0);
        EXPECT_EQ((k.kind_flags & kKindGeometric) != 0, t->geo != 0);
        EXPECT_STREQ(Group_Name(k.group), t->group);
    }
    for (const TypeRow &t : kTypes) {
        EXPECT_NE(Library_Kind(t.type), nullptr) << "type " << t.type << " (" << t.name << ") of " << kTable
                                                 << " is no registered kind of " << kKinds;
    }
}

// Each kind's records, in every version the table knows, against the
// table's layout: which kinds keep records, the section's flag, the fixed
// size, and the field letters of the record writer.
TEST(RecordsTableTest, EveryKindsRecordsAreTheTablesLayout) {
    for (size_t i = 0; i < kElementKindCount; ++i) {
        const ElementKind &k = kElementKinds[i];
        if (k.section_code == 0) continue;
        for (uint16_t version = 100; version <= 202; ++version) {
            SCOPED_TRACE(testing::Message()
                         << "type " << k.type << " (code " << k.section_code << "), version " << version
                         << ": " << kKinds << " against " << kTable);
            const LayoutRow *l = Table_Layout(k.section_code, version);
            ASSERT_EQ(k.layout != nullptr, l != nullptr)
                << (l != nullptr ? "the table has a layout, the library none"
                                 : "the library has a layout, the table none");
            if (l == nullptr) continue;
            const RecordLayout library = k.layout(version);
            EXPECT_EQ(library.flag, std::strcmp(l->framing, "fixed") == 0 ? 0 : 1) << "the section's flag";
            EXPECT_EQ(library.shape == RecordShape::kText, std::strcmp(l->framing, "text") == 0);
            const std::string letters = Library_Letters(k.section_code, version);
            ASSERT_FALSE(letters.empty()) << "this test knows no record writer's letters for the kind";
            EXPECT_EQ(letters, File_Letters(l->fields)) << "the record's field letters";
            if (library.shape == RecordShape::kFixed) {
                EXPECT_EQ(library.bytes, Bin_Letters_Size(letters.c_str())) << "the fixed record's size";
            }
        }
    }
}

// The letters the table's composite fields stand for, as the library
// writes them.
TEST(RecordsTableTest, CompositeFieldsAreTheLibrarys) {
    EXPECT_STREQ(kRefEntryLetters, "il") << "R: a member of a reference list";
    EXPECT_STREQ(kFamilyIndexLetters, "l") << "F: a family's member";
    EXPECT_STREQ(kTextHeightLetters, "f") << "K: a text's height (kind 0)";
    EXPECT_STREQ(kTextKindValuesLetters, "ccl") << "K: a text's values (another kind)";
    EXPECT_STREQ(kExtentsLetters, "ffffff") << "E: extents";
}

TEST(RecordsTableTest, FixedSectionsAreTheTables) {
    std::map<uint16_t, FixedSection> library = {{kSection40.code, kSection40}};
    for (const FixedSection &f : kSetupSections) library[f.code] = f;
    std::set<uint16_t> table;
    for (const geofmt::records::SectionRow &s : kSections) {
        table.insert(s.code);
        if (s.code == kHeaderCode || s.code == 2) continue;  // written field by field, entry by entry
        SCOPED_TRACE(testing::Message() << "section " << s.code << " (" << s.name
                                        << "): src/fileio/framing.h against " << kTable);
        const auto it = library.find(s.code);
        ASSERT_NE(it, library.end()) << "no fixed section of the library has the code";
        EXPECT_EQ(it->second.count, s.count);
        const LayoutRow *l = Table_Layout(s.code, 202);
        ASSERT_NE(l, nullptr) << "the table has no layout for it";
        EXPECT_EQ(it->second.letters, File_Letters(l->fields));
    }
    for (const auto &f : library) {
        EXPECT_EQ(table.count(f.first), 1u)
            << "fixed section " << f.first << " of src/fileio/framing.h has no "
            << "GEO_SECTION row in " << kTable;
    }
}

}  // namespace
