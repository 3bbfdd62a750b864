// A load keeps every value its file stores: files laid out by hand with
// each kind's fields at their edge values (-0, infinities, NaN payloads,
// the largest and the subnormal reals, angles beyond a turn, a negative
// radius, codes outside their documented ranges, all-ones integers) load
// and save again byte for byte, and the fields a record derives in memory
// are those its creation would derive from the same values. Member lists
// of every kind refuse a section code no type has, and loaded names end
// with their NUL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database.h"
#include "db/attributes.h"
#include "db/registry.h"
#include "elements/arcs.h"
#include "elements/element_extents.h"
#include "elements/element_types.h"
#include "elements/points.h"
#include "elements/profiles.h"
#include "fault_heap.h"
#include "load/loader.h"
#include "storage/dbf.h"
#include "records.h"
#include "test_files.h"

namespace {

// ---- Edge values, as the bits the file holds ---------------------------------

double D(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
float F(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

const std::vector<double> kDoubles = {
    D(0x8000000000000000),  // -0
    D(0x7FF0000000000000),  // +inf
    D(0xFFF0000000000000),  // -inf
    D(0x7FF8DEADBEEF0001),  // a quiet NaN with a payload
    D(0xFFF8000000000002),  // a negative one
    D(0x7FF0000000000001),  // a signalling NaN
    D(0x7FEFFFFFFFFFFFFF),  // the largest
    D(0xFFEFFFFFFFFFFFFF),  // its negative
    D(0x0010000000000000),  // the smallest normal
    D(0x0000000000000001),  // the smallest subnormal
    D(0x800FFFFFFFFFFFFF),  // the largest negative subnormal
    -5.0,
    7.0,
    1e300,
};

// No signalling NaN: a single is carried as a double on its way to the
// file, which makes a signalling NaN quiet (see the report of this work).
const std::vector<float> kFloats = {
    F(0x80000000), F(0x7F800000), F(0xFF800000), F(0x7FC12345), F(0xFFC00001),
    F(0x7F7FFFFF), F(0x00000001), F(0x807FFFFF), F(0x00800000), -5.0f,
};

const std::vector<int64_t> kLongs = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0, 0xFFFFFFFE};
const std::vector<int> kShorts = {0xFFFF, 0x8000, 0x7FFF, 0, 300};
const std::vector<int> kBytes = {0xFF, 0x80, 0x7F, 0};

template <class T>
T Pick(const std::vector<T> &values, size_t row, size_t field) {
    return values[(row + field) % values.size()];
}

// ---- Files laid out by hand ---------------------------------------------------

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The section codes of the base registry (flags 0), by element type: the
// types of the table of records (tools/geofmt/records.def) that every
// database registers.
std::map<int, int> Base_Codes() {
    std::map<int, int> codes;
    for (const geofmt::records::TypeRow &t : geofmt::records::kTypes) {
        if (std::string(t.group) == "always") codes[t.type] = t.code;
    }
    return codes;
}

const std::map<int, int> kCodes = Base_Codes();

Bytes Section(int code, uint32_t count, int flag, uint32_t number, const Bytes &body) {
    ByteBuilder b;
    b.i(code).l(10 + static_cast<int64_t>(body.size())).l(count).i(flag).l(number).bytes(body);
    return b.get();
}

struct TypeSection {
    int type;
    uint32_t count;
    int flag;
    uint32_t number;
    Bytes records;
};

// Header (time stamp 0, program "prog" "1.0" 0x01020304), section 40, the
// directory, then the sections given, which must be in ascending type.
Bytes File_Of(const std::vector<TypeSection> &sections) {
    ByteBuilder head;
    head.s("GEOMETRY").s("2.02").l(0).s("prog").s("1.0").l(0x01020304);
    Bytes out = Section(1, 1, 0, 1, head.get()) + Section(40, 1, 0, 1, ByteBuilder().i(1).get());
    std::map<int, size_t> at;
    size_t p = out.size() + 16 + 256 * 6;
    for (const TypeSection &s : sections) {
        at[s.type] = p;
        p += 16 + s.records.size();
    }
    ByteBuilder directory;
    for (int t = 0; t < 256; ++t) {
        const auto code = kCodes.find(t);
        const auto where = at.find(t);
        directory.i(code == kCodes.end() ? 0 : code->second);
        directory.l(where == at.end() ? -1 : static_cast<int64_t>(where->second));
    }
    out = out + Section(2, 256, 0, 1, directory.get());
    for (const TypeSection &s : sections) {
        out = out + Section(kCodes.at(s.type), s.count, s.flag, s.number, s.records);
    }
    return out;
}

constexpr uint32_t kBlocks = 4;  // every record names one of these

// A framed record: its 16-bit length, then the fields.
Bytes Framed(const ByteBuilder &fields) {
    return ByteBuilder().i(static_cast<int>(fields.size())).bytes(fields.get()).get();
}

// An attribute record holding values every field of a block can keep.
Bytes Attribute_Record(const std::string &name, size_t row) {
    ByteBuilder b;
    b.s(name).b(static_cast<int>(row % 4)).b(static_cast<int>(row % 2)).i(Pick(kShorts, row, 0));
    b.b(static_cast<int>((row + 1) % 2)).b(static_cast<int>(row % 2)).i(Pick(kShorts, row, 1));
    b.i(row % 2 == 0 ? 255 : 0).i(row % 2 == 0 ? 0 : 255);
    b.b(static_cast<int>(row % 8)).b(static_cast<int>((row + 3) % 4)).b(15 - static_cast<int>(row));
    for (int k = 0; k < 32; ++k) b.b((k * 37 + static_cast<int>(row)) & 0xFF);
    b.l(Pick(kLongs, row, 0)).l(row == 0 ? -1 : Pick(kLongs, row, 1));
    return Framed(b);
}

// Model 0 (the identity, block 0) and a model at the edge values.
TypeSection Model_Section() {
    ByteBuilder b;
    b.l(0);
    for (int k = 0; k < 16; ++k) b.d(k % 5 == 0 ? 1.0 : 0.0);
    b.l(1);
    for (size_t k = 0; k < 16; ++k) b.d(Pick(kDoubles, 3, k));
    return {8, 2, 0, 0xFFFFFFFF, b.get()};
}

TypeSection Attribute_Section() {
    Bytes records;
    const char *names[kBlocks] = {"", "A", "EDGE_VALUES", "P"};
    for (size_t k = 0; k < kBlocks; ++k) records = records + Attribute_Record(names[k], k);
    return {30, kBlocks, 1, 1, records};
}

// A file of model 0, the edge model, the blocks and the sections given,
// each put in its place by type.
Bytes Drawing_Of(std::vector<TypeSection> sections) {
    sections.push_back(Model_Section());
    sections.push_back(Attribute_Section());
    std::sort(sections.begin(), sections.end(),
              [](const TypeSection &a, const TypeSection &b) { return a.type < b.type; });
    return File_Of(sections);
}

uint32_t Block(size_t row) { return static_cast<uint32_t>(row % kBlocks); }

// A reference list at the edges: known codes, every index edge.
void Refs(ByteBuilder &b, size_t row, int nb) {
    const int codes[] = {101, 105, 60, 132, 10};
    b.i(nb);
    for (int k = 0; k < nb; ++k) {
        b.i(codes[(row + static_cast<size_t>(k)) % 5]).l(Pick(kLongs, row, static_cast<size_t>(k)));
    }
}

void Box(ByteBuilder &b, size_t row) {
    for (size_t k = 0; k < 6; ++k) b.f(Pick(kFloats, row, k));
}

size_t Rows() { return kDoubles.size(); }

TypeSection Points() {
    ByteBuilder b;
    for (size_t r = 0; r < Rows(); ++r) {
        b.l(Block(r));
        for (size_t k = 0; k < 3; ++k) b.d(Pick(kDoubles, r, k));
    }
    return {0, static_cast<uint32_t>(Rows()), 0, 0, b.get()};
}

TypeSection Segments() {
    ByteBuilder b;
    for (size_t r = 0; r < Rows(); ++r) {
        b.l(Block(r));
        for (size_t k = 0; k < 6; ++k) b.d(Pick(kDoubles, r, k));
    }
    return {2, static_cast<uint32_t>(Rows()), 0, 2, b.get()};
}

TypeSection Circles() {
    ByteBuilder b;
    for (size_t r = 0; r < Rows(); ++r) {
        b.l(Block(r));
        // The radius takes every edge, -5 and -0 among them.
        for (size_t k = 0; k < 7; ++k) b.d(Pick(kDoubles, r, k));
    }
    return {3, static_cast<uint32_t>(Rows()), 0, 3, b.get()};
}

// A pair within a turn whose sweep does not give the end back:
// s + (e - s) != e, so normalising it again would move the end by a bit.
const std::pair<double, double> kInexactSweep = {4.798937463950548, 1.602645954842546};

// Angle pairs beyond a turn, below zero, a full turn either way.
const double kTwoPiValue = 6.283185307179586;
const std::vector<std::pair<double, double>> kAnglePairs = {
    {0.0, 7.0},
    {-1.0, 1.0},
    {-3.0, -2.0},
    {100.0, 101.0},
    {0.0, kTwoPiValue},
    {3.141592653589793, -3.141592653589793},
    {0.5, 2.0},
    {-0.0, 1.0},
    {1e300, 1.0},
    {D(0x7FF0000000000000), 0.0},
    {D(0x7FF8DEADBEEF0001), 1.0},
    {2.0, D(0xFFF0000000000000)},
};

TypeSection Arcs() {
    ByteBuilder b;
    size_t n = 0;
    for (size_t r = 0; r < Rows(); ++r, ++n) {
        b.l(Block(r));
        for (size_t k = 0; k < 15; ++k) b.d(Pick(kDoubles, r, k));
        b.b(Pick(kBytes, r, 0));
    }
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::pair<double, double>> pairs = kAnglePairs;
    pairs.push_back(kInexactSweep);
    for (size_t r = 0; r < pairs.size(); ++r, ++n) {
        b.l(Block(r)).d(1.0).d(2.0).d(3.0).d(r % 2 == 0 ? 2.0 : -2.0);
        for (double v : identity) b.d(v);
        b.d(pairs[r].first).d(pairs[r].second).b(Pick(kBytes, r, 1));
    }
    return {4, static_cast<uint32_t>(n), 0, 4, b.get()};
}

TypeSection Splines() {
    ByteBuilder b;
    for (size_t r = 0; r < kLongs.size(); ++r) {
        b.l(Block(r))
            .b(Pick(kBytes, r, 0))
            .i(Pick(kShorts, r, 0))
            .l(Pick(kLongs, r, 1))
            .l(Pick(kLongs, r, 2));
        Box(b, r);
    }
    return {5, static_cast<uint32_t>(kLongs.size()), 0, 5, b.get()};
}

// Kinds and flags beyond their ranges, and the kinds whose parameters hold
// record indices (7, 10, 24, 36, 20) with -0 and NaN in those slots.
TypeSection Profiles() {
    const int kinds[] = {300, 0xFFFF, 0x8000, 7, 24, 10, 36, 20, 0x7FFF, 0x107};
    Bytes records;
    size_t n = 0;
    for (int kind : kinds) {
        for (size_t r = 0; r < 3; ++r, ++n) {
            ByteBuilder b;
            b.l(Block(n)).i(kind).i(Pick(kShorts, n, 0)).i(Pick(kShorts, n, 1));
            for (size_t k = 0; k < 15; ++k) b.d(Pick(kDoubles, n, k));
            Box(b, n);
            Refs(b, n, static_cast<int>(r));
            records = records + Framed(b);
        }
    }
    return {11, static_cast<uint32_t>(n), 1, 11, records};
}

TypeSection Texts() {
    ByteBuilder b;
    size_t n = 0;
    const std::string strings[] = {"", "x", std::string(255, 'w'), "\x01\xFF text"};
    for (int kind : {0, 0x80, 0xFF, 1}) {
        for (size_t r = 0; r < 4; ++r, ++n) {
            b.l(Block(n));
            for (size_t k = 0; k < 9; ++k) b.f(Pick(kFloats, n, k));
            b.b(Pick(kBytes, n, 0)).b(kind);
            if (kind == 0) {
                b.f(Pick(kFloats, n, 9));
            } else {
                b.b(Pick(kBytes, n, 1)).b(Pick(kBytes, n, 2)).l(Pick(kLongs, n, 0));
            }
            b.s(strings[r]);
        }
    }
    return {13, static_cast<uint32_t>(n), 1, 13, b.get()};
}

TypeSection Dimensions() {
    Bytes records;
    for (size_t r = 0; r < kFloats.size(); ++r) {
        ByteBuilder b;
        b.l(Block(r)).b(Pick(kBytes, r, 0)).b(Pick(kBytes, r, 1));
        for (size_t k = 0; k < 13; ++k) b.f(Pick(kFloats, r, k));
        b.b(Pick(kBytes, r, 2));
        Box(b, r);
        Refs(b, r, static_cast<int>(r % 3));
        records = records + Framed(b);
    }
    return {15, static_cast<uint32_t>(kFloats.size()), 1, 15, records};
}

TypeSection Families() {
    Bytes records;
    const int codes[] = {103, 101, 120, 10, 132};
    for (size_t r = 0; r < 5; ++r) {
        ByteBuilder b;
        b.l(Block(r)).i(codes[r]);
        Box(b, r);
        b.i(static_cast<int>(r));
        for (size_t k = 0; k < r; ++k) b.l(Pick(kLongs, r, k));
        records = records + Framed(b);
    }
    return {20, 5, 1, 20, records};
}

TypeSection Groups() {
    Bytes records;
    for (size_t r = 0; r < 5; ++r) {
        ByteBuilder b;
        b.l(Block(r));
        Box(b, r);
        Refs(b, r, static_cast<int>(r));
        records = records + Framed(b);
    }
    return {21, 5, 1, 0, records};
}

TypeSection Poles() {
    ByteBuilder b;
    for (size_t r = 0; r < Rows(); ++r) {
        for (size_t k = 0; k < 3; ++k) b.d(Pick(kDoubles, r, k));
    }
    return {31, static_cast<uint32_t>(Rows()), 0, 31, b.get()};
}

// ---- Loading and saving ----------------------------------------------------------

void Fresh_Database() {
    Fault_Heap_Reset();
    Database_Shutdown();
    std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);
    new_zarn_db(0);
}

class KeptValuesTest : public FreshDatabase {
protected:
    void TearDown() override {
        close_geo();
        for (const std::string &p : paths_) std::remove(p.c_str());
        FreshDatabase::TearDown();
    }
    std::string Temp(const Bytes &bytes) {
        paths_.push_back(Temp_Path("kept"));
        std::FILE *f = std::fopen(paths_.back().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return paths_.back();
    }
    int32_t Load(const Bytes &file) {
        Fresh_Database();
        return Load_Geometry(Temp(file).c_str());
    }
    // The file a save writes now, with the header's program and no setup.
    Bytes Save() {
        paths_.push_back(Temp_Path("kept-save"));
        EXPECT_NE(open_geo(paths_.back().c_str()), nullptr);
        EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0x01020304, 0), 0);
        close_geo();
        Bytes file = Read_File(paths_.back());
        Mask_Time_Stamp(file);
        return file;
    }
    std::vector<std::string> paths_;
};

// The offset of the first byte where a and b differ, or -1.
long First_Difference(const Bytes &a, const Bytes &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        if (a[k] != b[k]) return static_cast<long>(k);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

struct KindCase {
    const char *name;
    TypeSection (*section)();
};

const KindCase kKinds[] = {
    {"points", Points},     {"segments", Segments}, {"circles", Circles},    {"arcs", Arcs},
    {"splines", Splines},   {"profiles", Profiles}, {"texts", Texts},        {"dimensions", Dimensions},
    {"families", Families}, {"groups", Groups},     {"spline poles", Poles},
};

TEST_F(KeptValuesTest, EveryStoredFieldAtItsEdgeValuesIsSavedAgainAsItWasRead) {
    std::vector<TypeSection> all;
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.name);
        const Bytes file = Drawing_Of({c.section()});
        ASSERT_EQ(Load(file), 0);
        EXPECT_EQ(First_Difference(Save(), file), -1);
        all.push_back(c.section());
    }
    // Every kind in one file, models and attribute blocks with them.
    SCOPED_TRACE("every kind in one file");
    const Bytes file = Drawing_Of(all);
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(First_Difference(Save(), file), -1);
}

// ---- What a read record derives ----------------------------------------------------

const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kTilted3[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};  // the plane through X and Z
const double kFlipped3[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};

Bytes Bits(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

Bytes Extents_Bits(int16_t type, int32_t index) {
    Extents e;
    Extents_Init(&e);
    Element_Extents_Add(&e, type, index);
    return Bits(&e, sizeof e);
}

TEST_F(KeptValuesTest, AnArcReadWithAnyAnglesKeepsThemAndDerivesWhatItsCreationDerives) {
    struct ArcCase {
        double radius;
        const double *orientation;
    };
    const ArcCase planes[] = {{2.0, kIdentity3}, {-2.0, kIdentity3}, {1.5, kTilted3}, {-1.0, kFlipped3}};
    for (const auto &angles : kAnglePairs) {
        for (const ArcCase &plane : planes) {
            SCOPED_TRACE(testing::Message()
                         << "angles " << angles.first << " to " << angles.second << ", radius "
                         << plane.radius << ", orientation " << plane.orientation[4]);
            ASSERT_GE(DB_Create_Arc_3d_Tmp(1, 2, 3, plane.radius, plane.orientation, angles.first,
                                           angles.second, 'f'),
                      0);
            const ArcRecord created = *static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
            const Bytes created_box = Extents_Bits(kTypeArc, 0);

            ByteBuilder arc;
            arc.l(0).d(1).d(2).d(3).d(plane.radius);
            for (int k = 0; k < 9; ++k) arc.d(plane.orientation[k]);
            arc.d(angles.first).d(angles.second).b('f');
            ASSERT_EQ(Load(Drawing_Of({{4, 1, 0, 2, arc.get()}})), 0);
            const ArcRecord &read = *static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
            // The stored angles as the file gave them ...
            EXPECT_EQ(Bits(&read.start_angle, 8), Bits(&angles.first, 8));
            EXPECT_EQ(Bits(&read.end_angle, 8), Bits(&angles.second, 8));
            // ... and the derived fields and the box of the created arc.
            EXPECT_EQ(Bits(&read.start_point, sizeof read.start_point),
                      Bits(&created.start_point, sizeof created.start_point));
            EXPECT_EQ(Bits(&read.end_point, sizeof read.end_point),
                      Bits(&created.end_point, sizeof created.end_point));
            EXPECT_EQ(Bits(read.mid_point, sizeof read.mid_point),
                      Bits(created.mid_point, sizeof created.mid_point));
            EXPECT_EQ(read.is_3d, created.is_3d);
            EXPECT_EQ(Extents_Bits(kTypeArc, 0), created_box);
            // A 3D arc reduced to the XY plane is measured again there.
            ArcRecord reduced_read, reduced_created;
            const int16_t flat = Arc_Reduce_2d(created, &reduced_created);
            EXPECT_EQ(Arc_Reduce_2d(read, &reduced_read), flat);
            if (created.is_3d != 0 && flat == 1) {
                EXPECT_EQ(Bits(&reduced_read.start_angle, 16), Bits(&reduced_created.start_angle, 16));
                EXPECT_EQ(Bits(&reduced_read.radius, 8), Bits(&reduced_created.radius, 8));
            }
            Fresh_Database();
        }
    }
}

// Angles already within a turn are taken as they are: the end point is the
// one at the stored angle, and an arc created, saved and loaded again has
// the derived fields of its creation.
TEST_F(KeptValuesTest, AnArcWithinATurnDerivesItsPointsFromItsStoredAngles) {
    const double s = kInexactSweep.first, e = kInexactSweep.second;
    ByteBuilder arc;
    arc.l(0).d(1).d(2).d(3).d(2.0);
    for (double v : kIdentity3) arc.d(v);
    arc.d(s).d(e).b(0);
    ASSERT_EQ(Load(Drawing_Of({{4, 1, 0, 2, arc.get()}})), 0);
    const auto *read = static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
    EXPECT_EQ(read->end_angle, e);
    EXPECT_EQ(read->end_point.x, 2.0 * std::cos(e) + 1.0);
    EXPECT_EQ(read->end_point.y, 2.0 * std::sin(e) + 2.0);

    Fresh_Database();
    ASSERT_EQ(DB_Create_Arc_3d_Tmp(1, 2, 3, 2.0, kIdentity3, s, e, 0), 0);
    DB_Confirm_All_Tmp();
    const ArcRecord created = *static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
    ASSERT_EQ(Load(Save()), 0);
    read = static_cast<const ArcRecord *>(Dbf_Get_Record(kTypeArc, 0));
    EXPECT_EQ(Bits(&read->start_angle, 16), Bits(&created.start_angle, 16));
    EXPECT_EQ(Bits(&read->start_point, 48), Bits(&created.start_point, 48));
    EXPECT_EQ(Bits(read->mid_point, 12), Bits(created.mid_point, 12));
}

TEST_F(KeptValuesTest, ACircleReadWithANegativeRadiusKeepsItAndIsBoundedAsCreated) {
    for (const double radius : {-5.0, -0.0, D(0xFFF8000000000002), 5.0}) {
        SCOPED_TRACE(radius);
        ASSERT_EQ(DB_Create_Circle_3d_Tmp(1, 2, 3, radius, 0, 0, 1), 0);
        const Bytes created_box = Extents_Bits(kTypeCircle, 0);
        ByteBuilder circle;
        circle.l(0).d(1).d(2).d(3).d(radius).d(0).d(0).d(1);
        const Bytes file = Drawing_Of({{3, 1, 0, 2, circle.get()}});
        ASSERT_EQ(Load(file), 0);
        const auto &read = *static_cast<const CircleRecord *>(Dbf_Get_Record(kTypeCircle, 0));
        EXPECT_EQ(Bits(&read.radius, 8), Bits(&radius, 8));
        EXPECT_EQ(Extents_Bits(kTypeCircle, 0), created_box);
        EXPECT_EQ(First_Difference(Save(), file), -1);
        // A circle created after the load still writes |radius|: the
        // directory (after the 47-byte header and section 40) places the
        // circle section; its second record's radius is at 28.
        ASSERT_EQ(DB_Create_Circle_3d_Tmp(1, 2, 3, -5.0, 0, 0, 1), 1);
        DB_Confirm_All_Tmp();
        const Bytes saved = Save();
        const size_t section = Le32(saved, 47 + 18 + 16 + 6 * kTypeCircle + 2);
        const size_t second_radius = section + 16 + 60 + 28;
        ASSERT_LT(second_radius + 8, saved.size());
        EXPECT_EQ(Bytes(saved.begin() + static_cast<long>(second_radius),
                        saved.begin() + static_cast<long>(second_radius) + 8),
                  ByteBuilder().d(5.0).get());
        Fresh_Database();
    }
}

TEST_F(KeptValuesTest, AProfileReadWithKindAndFlagsBeyondTheirRangesKeepsThemAndTakesTheCreatorsFields) {
    struct ProfileCase {
        int kind, closed, mat;
    };
    const ProfileCase cases[] = {
        {300, 2, 0}, {0xFFFF, 0xFFFF, 3}, {0x8000, 1, 0x8001}, {24, 0, 2}, {-1 & 0xFF, 5, 4}};
    for (const ProfileCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.closed << " " << c.mat);
        ASSERT_EQ(DB_Create_Profile_Tmp(static_cast<char>(c.kind & 0xFF), 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                                        -0.0, 0, 0, 0, static_cast<char>(c.closed), static_cast<char>(c.mat)),
                  0);
        const ProfileRecord created = *static_cast<const ProfileRecord *>(Dbf_Get_Record(kTypeProfile, 0));
        ByteBuilder b;
        b.l(0).i(c.kind).i(c.closed).i(c.mat);
        for (int k = 0; k < 15; ++k) b.d(k == 11 ? -0.0 : k == 8 ? 1.0 : 0.0);
        for (int k = 0; k < 3; ++k) b.f(3.4028234663852886e38f);
        for (int k = 0; k < 3; ++k) b.f(-3.4028234663852886e38f);
        b.i(0);
        const Bytes file = Drawing_Of({{11, 1, 1, 2, Framed(b)}});
        ASSERT_EQ(Load(file), 0);
        const auto &read = *static_cast<const ProfileRecord *>(Dbf_Get_Record(kTypeProfile, 0));
        EXPECT_EQ(read.kind, created.kind);
        EXPECT_EQ(read.flags, created.flags);
        EXPECT_TRUE(std::signbit(read.a));
        EXPECT_EQ(First_Difference(Save(), file), -1);
        Fresh_Database();
    }
}

// ---- Member lists ---------------------------------------------------------------

TEST_F(KeptValuesTest, EveryMemberListNamingAnUnknownSectionCodeIsRefusedWith47) {
    struct ListCase {
        const char *name;
        int type;
        Bytes (*record)(int code);
    };
    const ListCase cases[] = {
        {"profile", 11,
         [](int code) {
             ByteBuilder b;
             b.l(0).i(0).i(0).i(0);
             for (int k = 0; k < 15; ++k) b.d(0.0);
             b.zeros(24).i(2).i(101).l(0).i(code).l(1);
             return Framed(b);
         }},
        {"dimension", 15,
         [](int code) {
             ByteBuilder b;
             b.l(0).b(0).b(0).zeros(13 * 4).b(0).zeros(24).i(1).i(code).l(0);
             return Framed(b);
         }},
        {"family", 20,
         [](int code) {
             ByteBuilder b;
             b.l(0).i(code).zeros(24).i(2).l(3).l(4);
             return Framed(b);
         }},
        {"group", 21,
         [](int code) {
             ByteBuilder b;
             b.l(0).zeros(24).i(2).i(code).l(5).i(101).l(0);
             return Framed(b);
         }},
    };
    for (const ListCase &c : cases) {
        for (const int code : {999, 0, 0xFFFF}) {
            SCOPED_TRACE(testing::Message() << c.name << ", code " << code);
            Fresh_Database();
            EXPECT_EQ(Load_Geometry(Temp(Drawing_Of({{c.type, 1, 1, 2, c.record(code)}})).c_str()), 47);
            EXPECT_EQ(TypeDescriptors[c.type].count, 0u);
            EXPECT_EQ(TypeDescriptors[kTypeModel].count, 1u);
            EXPECT_EQ(TypeDescriptors[kTypeAttributes].count, 1u);
            // The same list with a known code loads.
            EXPECT_EQ(Load(Drawing_Of({{c.type, 1, 1, 2, c.record(103)}})), 0);
            EXPECT_EQ(TypeDescriptors[c.type].count, 1u);
        }
    }
}

// ---- Names --------------------------------------------------------------------

TEST_F(KeptValuesTest, ALoadedNameEndsWithItsNulAndKeepsTheCharactersTheBlockHolds) {
    for (const size_t length : {11u, 12u, 13u, 255u}) {
        SCOPED_TRACE(length);
        std::string name;
        for (size_t k = 0; k < length; ++k) name += static_cast<char>('A' + k % 26);
        ByteBuilder point;
        point.l(3).d(1).d(2).d(3);
        std::vector<TypeSection> sections = {{0, 1, 0, 2, point.get()}};
        sections.push_back(Model_Section());
        Bytes blocks;
        for (size_t k = 0; k < kBlocks; ++k) blocks = blocks + Attribute_Record(k == 3 ? name : "", k);
        sections.push_back({30, kBlocks, 1, 1, blocks});
        std::sort(sections.begin(), sections.end(),
                  [](const TypeSection &a, const TypeSection &b) { return a.type < b.type; });
        const Bytes file = File_Of(sections);
        ASSERT_EQ(Load(file), 0);

        const ElementAttributes *a = DB_Get_Element_Attribute(0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->name[sizeof a->name - 1], '\0');
        EXPECT_EQ(std::string(a->name), name.substr(0, 11));
        // A name the block holds whole is saved as it was; a longer one
        // has lost what the block cannot hold.
        const Bytes saved = Save();
        if (length <= 11) {
            EXPECT_EQ(First_Difference(saved, file), -1);
        } else {
            EXPECT_EQ(saved.size(), file.size() - (length - 11));
        }
    }
}

// The names made here follow the same rule: the number of many digits is
// cut, and the name ends with its NUL.
TEST_F(KeptValuesTest, ANameMadeForAnElementIsCutAsALoadedNameIs) {
    ASSERT_EQ(DB_Create_Point_Tmp(0, 0, 0), 0);
    TypeDescriptors[kTypePoint].next_number = 4294967295u;  // names PT4294967294, 12 characters
    DB_Build_Attrib(kTypePoint, 0);
    const ElementAttributes made = *DB_Get_Element_Attribute(kTypePoint, 0);
    EXPECT_EQ(std::string(made.name), "PT429496729");
    EXPECT_EQ(made.name[11], '\0');

    ByteBuilder point;
    point.l(3).d(0).d(0).d(0);
    Bytes blocks;
    for (size_t k = 0; k < kBlocks; ++k) blocks = blocks + Attribute_Record(k == 3 ? "PT4294967294" : "", k);
    ASSERT_EQ(Load(File_Of({{0, 1, 0, 2, point.get()}, Model_Section(), {30, kBlocks, 1, 1, blocks}})), 0);
    EXPECT_EQ(Bits(DB_Get_Element_Attribute(kTypePoint, 0)->name, 12), Bits(made.name, 12));
}

}  // namespace
