// creation.cpp -- confirmation and db_mark. The creation protocol's steps
// are inline in creation.h.
#include "db/creation.h"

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
