// creation.cpp -- confirmation, db_mark and the cut back after a failed
// read. The creation protocol's steps are inline in creation.h.
#include "db/creation.h"

#include "db/loading.h"

void Creation_Cut_Back(ElementType type, uint32_t before) {
    TypeDescriptor &d = TypeDescriptors[type];
    for (uint32_t i = before; i < d.count; ++i) Release_Record(type, static_cast<int32_t>(i));
    d.count = before;
    // The slots a failed read took, and any block it added, go too; but not
    // a slot that an open load keeps for the record it reads over.
    const uint32_t kept = Load_Kept_Slots(type);
    Dbf_Truncate(type, before > kept ? before : kept);
}

void Confirm_All(void) {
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

void DB_Confirm_All_Tmp(void) { Confirm_All(); }
