// database.h -- a fixture that gives every test the first database of a
// process: the registry is torn down before and after.
#ifndef GEOEXPORT_TESTS_SUPPORT_DATABASE_H
#define GEOEXPORT_TESTS_SUPPORT_DATABASE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "db/attributes.h"
#include "db/registry.h"
#include "fault_heap.h"

class FreshDatabase : public testing::Test {
protected:
    void SetUp() override {
        Fault_Heap_Reset();
        Database_Shutdown();
        std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);  // as at load
        new_zarn_db(Flags());
    }
    void TearDown() override {
        Fault_Heap_Reset();
        Database_Shutdown();
    }
    virtual int32_t Flags() const { return 0; }
};

// What a call that fails must leave as it was: the count and the next
// number of an element type, and the count of attribute records.
struct Type_Counters {
    uint32_t count, attributes, next_number;
    bool operator==(const Type_Counters &o) const {
        return count == o.count && attributes == o.attributes && next_number == o.next_number;
    }
};
inline Type_Counters Type_Counters_Of(ElementType type) {
    return {TypeDescriptors[type].count, TypeDescriptors[kTypeAttributes].count,
            TypeDescriptors[type].next_number};
}

#endif
