// creation.cpp -- the creation protocol, confirmation and db_mark.
#include "db/creation.h"

#include <cstring>

#include "storage/dbf.h"

int32_t Element_Reserve_Attributes(void) {
    const uint32_t a = TypeDescriptors[kTypeAttributes].count;
    if (Dbf_Alloc_Record(kTypeAttributes, a) == nullptr) return -1;
    return static_cast<int32_t>(a);
}

int32_t Element_Store(ElementType type, const void *record, size_t size) {
    TypeDescriptor &d = TypeDescriptors[type];
    const uint32_t n = d.count;
    void *slot = Dbf_Alloc_Record(type, n);
    if (slot == nullptr) return -1;
    std::memcpy(slot, record, size);
    TypeDescriptors[kTypeAttributes].count += 1;
    d.next_number += 1;
    d.count += 1;
    return static_cast<int32_t>(n);
}

int32_t Element_Store_Plain(ElementType type, const void *record, size_t size) {
    TypeDescriptor &d = TypeDescriptors[type];
    const uint32_t n = d.count;
    void *slot = Dbf_Alloc_Record(type, n);
    if (slot == nullptr) return -1;
    std::memcpy(slot, record, size);
    d.count += 1;
    return static_cast<int32_t>(n);
}

void DB_Confirm_All_Tmp(void) {
    for (int16_t t = 0; t < TypeLimit; ++t) {
        TypeDescriptor &d = TypeDescriptors[t];
        ConfirmHandler confirm = TypeHandlerRows[t].confirm;
        if (confirm != nullptr) {
            for (uint32_t i = d.confirmed; i < d.count; ++i) {
                if (confirm(t, static_cast<int32_t>(i)) == -1) break;
            }
        }
        d.confirmed = d.count;
        d.saved_count = -1;
    }
}

int32_t db_mark(int16_t type) {
    if (!Type_In_Range(type)) return 0;
    return static_cast<int32_t>(TypeDescriptors[type].count);
}
