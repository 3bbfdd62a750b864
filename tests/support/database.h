// database.h -- a fixture that gives every test the first database of a
// process: the registry is torn down before and after.
#ifndef GEOEXPORT_TESTS_SUPPORT_DATABASE_H
#define GEOEXPORT_TESTS_SUPPORT_DATABASE_H

#include <gtest/gtest.h>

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

#endif
