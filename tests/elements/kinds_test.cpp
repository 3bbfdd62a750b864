// Walks the table of element kinds: a row left incomplete fails here, and
// every row is registered, installed and used as it says.
#include "elements/codecs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "database.h"
#include "db/registry.h"
#include "fileio/geometry_file.h"
#include "geom/extents.h"
#include "storage/dbf.h"
#include "test_files.h"

namespace {

// Every flag at once: each row's group is brought in.
class ElementKindsTest : public FreshDatabase {
protected:
    int32_t Flags() const override { return 2 | 8; }
};

TEST_F(ElementKindsTest, EveryRowIsComplete) {
    std::set<int> types;
    std::set<int> codes;
    for (size_t i = 0; i < kElementKindCount; ++i) {
        const ElementKind &k = kElementKinds[i];
        SCOPED_TRACE(testing::Message() << "type " << k.type);
        ASSERT_TRUE(Type_In_Range(k.type));
        EXPECT_TRUE(types.insert(k.type).second) << "one row per type";
        // Every kind is written and read by its slots; one whose records
        // this library keeps has its struct and its load layout, and one
        // that holds none has neither.
        EXPECT_NE(k.write, nullptr);
        EXPECT_NE(k.read, nullptr);
        EXPECT_EQ(k.struct_size != 0, k.layout != nullptr);
        if (k.section_code == 0) {
            // Slots only: nothing to register, name or bound.
            EXPECT_EQ(k.record_size, 0);
            EXPECT_EQ(k.tag, nullptr);
            EXPECT_EQ(k.struct_size, 0);
            continue;
        }
        EXPECT_TRUE(codes.insert(k.section_code).second) << "one type per section code";
        EXPECT_NE(k.record_size, 0);
        // A name is a tag and a number in the kind's attribute block.
        if (k.tag != nullptr) {
            EXPECT_NE(k.kind_flags & kKindHasAttributes, 0);
        }
        EXPECT_EQ(k.kind_flags & ~(kKindHasAttributes | kKindGeometric), 0);
        // A kind that can be bounded keeps records to bound.
        if (k.extents != nullptr) {
            EXPECT_NE(k.struct_size, 0);
        }
        if (k.layout != nullptr) {
            // The layouts of the format's versions the loader knows.
            for (int version : {100, 128, 129, 202}) {
                const RecordLayout l = k.layout(static_cast<uint16_t>(version));
                EXPECT_NE(l.shape, RecordShape::kNone);
                EXPECT_TRUE(l.flag == 0 || l.flag == 1);
                if (l.shape == RecordShape::kFixed) {
                    EXPECT_GT(l.bytes, 0);
                }
                if (l.shape == RecordShape::kFramed) {
                    EXPECT_GT(l.entry, 0);
                }
            }
        }
    }
}

TEST_F(ElementKindsTest, EveryRowIsRegisteredAndInstalledAsItSays) {
    for (size_t i = 0; i < kElementKindCount; ++i) {
        const ElementKind &k = kElementKinds[i];
        SCOPED_TRACE(testing::Message() << "type " << k.type);
        EXPECT_EQ(Type_Kind(k.type), &k);
        EXPECT_EQ(TypeHandlerRows[k.type].write, k.write);
        EXPECT_EQ(TypeHandlerRows[k.type].read, k.read);
        EXPECT_EQ(TypeHandlerRows[k.type].release, k.release);
        const TypeDescriptor &d = TypeDescriptors[k.type];
        if (k.section_code == 0) {
            EXPECT_FALSE(Type_Is_Registered(k.type));
            EXPECT_EQ(d.section_code, 0);
            continue;
        }
        ASSERT_TRUE(Type_Is_Registered(k.type));
        EXPECT_EQ(d.section_code, k.section_code);
        EXPECT_EQ(Type_Has_Attributes(k.type), (k.kind_flags & kKindHasAttributes) != 0);
        EXPECT_EQ((d.type_flags & kTypeGeometric) != 0, (k.kind_flags & kKindGeometric) != 0);
        if (k.tag == nullptr) {
            EXPECT_EQ(TypeTags[k.type], nullptr);
        } else {
            EXPECT_STREQ(TypeTags[k.type], k.tag);
        }
        // The table holds the struct on this target, and the size the
        // 32-bit host lists where that is larger.
        const TableDescriptor *table = Dbf_Descriptor(k.type);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->record_size, k.struct_size > k.record_size ? k.struct_size : k.record_size);
        bool always = false;
        EXPECT_EQ(Type_Listed_Code(k.type, &always), k.section_code);
        EXPECT_EQ(always, k.group == kCodecAlways);
    }
    // A type no row names is left alone.
    std::set<int> named;
    for (size_t i = 0; i < kElementKindCount; ++i) named.insert(kElementKinds[i].type);
    for (int t = 0; t < kTypeCount; ++t) {
        if (named.count(t) != 0) continue;
        EXPECT_EQ(Type_Kind(t), nullptr) << t;
        EXPECT_FALSE(Type_Is_Registered(t)) << t;
        EXPECT_EQ(TypeHandlerRows[t].write, nullptr) << t;
    }
}

// The record structs fit the sizes the 32-bit host lists for them.
TEST_F(ElementKindsTest, RecordStructsFitTheirListedSizeOnThe32BitHost) {
    for (size_t i = 0; i < kElementKindCount; ++i) {
        const ElementKind &k = kElementKinds[i];
        if (sizeof(void *) == 4 && k.struct_size != 0) {
            EXPECT_LE(k.struct_size, k.record_size) << k.type;
        }
    }
}

// Models and attribute blocks are rows like the others: the file's model
// and attribute sections are what their slots write.
TEST_F(ElementKindsTest, ModelsAndAttributeBlocksAreWrittenByTheirSlots) {
    for (ElementType type : {kTypeModel, kTypeAttributes}) {
        SCOPED_TRACE(type);
        ASSERT_NE(TypeHandlerRows[type].write, nullptr);
        const std::string path = Temp_Path("kinds");
        GeoFile *f = GeoFile_Open(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        int16_t flag = -1;
        EXPECT_EQ(TypeHandlerRows[type].write(f, &flag), 0);
        ASSERT_EQ(GeoFile_Close(f), 0);
        // The identity model: attribute record 0 and 16 doubles; the
        // attribute block: its length, the unnamed block's empty text (one
        // length byte) and 55 bytes.
        if (type == kTypeModel) {
            EXPECT_EQ(flag, 0);
            EXPECT_EQ(Read_File(path).size(), size_t{4 + 16 * 8});
        } else {
            EXPECT_EQ(flag, 1);
            EXPECT_EQ(Read_File(path).size(), size_t{2 + 1 + 55});
        }
        std::remove(path.c_str());
    }
}

}  // namespace
