// record_reader.cpp -- cutting a table back after a failed read.
#include "fileio/record_reader.h"

void Read_Rollback(ElementType type, uint32_t before) {
    TypeDescriptor &d = TypeDescriptors[type];
    for (uint32_t i = before; i < d.count; ++i) Release_Record(type, static_cast<int32_t>(i));
    d.count = before;
    // The slots the failed read took, and any block it added, go too.
    Dbf_Truncate(type, before);
}
