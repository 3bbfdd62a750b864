// loading.cpp -- the database before, during and after a load.
#include "db/loading.h"

#include <cstring>
#include <initializer_list>

#include "db/models.h"
#include "geoexport.h"
#include "storage/dbf.h"

namespace {

// What the database held when the load began.
struct Before {
    // Set by Load_Begin and cleared by Load_Commit and Load_Undo; while it is false the rest of
    // the snapshot is stale.
    bool open;
    TypeDescriptor descriptors[kTypeCount];
    // Filled only when the model table held its one record; descriptors[kTypeModel].count tells
    // whether it means anything, and the attributes copy follows the same rule.
    ModelRecord model;
    ElementAttributes attributes;
};
Before g_before;

// The types whose one record a load reads over instead of appending to.
bool Keeps_Its_Slot(int16_t type) { return type == kTypeModel || type == kTypeAttributes; }

}  // namespace

bool Load_Can_Begin(void) {
    if (!Type_Is_Registered(kTypeAttributes)) return false;
    for (int16_t t = 0; t < TypeLimit; ++t) {
        if (!Type_Is_Registered(t)) continue;
        // count includes temporary records, so one unconfirmed element is enough to refuse the
        // load.
        if (TypeDescriptors[t].count > (Keeps_Its_Slot(t) ? 1u : 0u)) return false;
    }
    return true;
}

void Load_Begin(void) {
    g_before.open = true;
    std::memcpy(g_before.descriptors, TypeDescriptors, sizeof TypeDescriptors);
    // Both copies come before the loop below, which zeroes the very counts they test.
    if (TypeDescriptors[kTypeModel].count == 1) {
        std::memcpy(&g_before.model, Dbf_Get_Record(kTypeModel, 0), sizeof g_before.model);
    }
    if (TypeDescriptors[kTypeAttributes].count == 1) {
        std::memcpy(&g_before.attributes, Dbf_Get_Record(kTypeAttributes, 0), sizeof g_before.attributes);
    }
    for (ElementType t : {kTypeModel, kTypeAttributes}) {
        // Only the counters drop: without Dbf_Truncate the slot stays, so Load_Undo can copy back
        // into it.
        TypeDescriptors[t].count = 0;
        TypeDescriptors[t].confirmed = 0;
    }
}

void Load_Commit(const bool found[kTypeCount], const uint32_t number[kTypeCount]) {
    for (int16_t t = 0; t < TypeLimit; ++t) {
        if (!Type_Is_Registered(t)) continue;
        TypeDescriptor &d = TypeDescriptors[t];
        // True only for a kept slot the file did not fill: with one model before and none read, 0
        // < 1 cuts the table to 0.
        if (d.count < g_before.descriptors[t].count) Dbf_Truncate(t, d.count);
        d.confirmed = d.count;
        d.saved_count = -1;
        d.next_number = found[t] ? number[t] : 1;
    }
    g_before.open = false;
}

void Load_Undo(void) {
    for (int16_t t = 0; t < TypeLimit; ++t) {
        if (!Type_Is_Registered(t)) continue;
        const uint32_t keep = g_before.descriptors[t].count;
        // Runs before the descriptors are restored, since the live count bounds it. With keep 1
        // and three models read, records 1 and 2 are released.
        for (uint32_t i = keep; i < TypeDescriptors[t].count; ++i) Release_Record(t, static_cast<int32_t>(i));
        Dbf_Truncate(t, keep);
    }
    std::memcpy(TypeDescriptors, g_before.descriptors, sizeof TypeDescriptors);
    // Tests the restored count, not the number of models the load read.
    if (TypeDescriptors[kTypeModel].count == 1) {
        std::memcpy(Dbf_Get_Record(kTypeModel, 0), &g_before.model, sizeof g_before.model);
    }
    if (TypeDescriptors[kTypeAttributes].count == 1) {
        std::memcpy(Dbf_Get_Record(kTypeAttributes, 0), &g_before.attributes, sizeof g_before.attributes);
    }
    g_before.open = false;
}

uint32_t Load_Kept_Slots(ElementType type) {
    if (!g_before.open || !Keeps_Its_Slot(type)) return 0;
    return g_before.descriptors[type].count;
}
