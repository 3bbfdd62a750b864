// member_lists.h -- the member lists that composite records own: copying a
// host's references in, and releasing a record's list.
#ifndef GEOEXPORT_ELEMENTS_MEMBER_LISTS_H
#define GEOEXPORT_ELEMENTS_MEMBER_LISTS_H

#include <cstdint>

#include "db/registry.h"
#include "geoexport.h"
#include "geom/extents.h"
#include "runtime/trace.h"
#include "storage/dbf.h"

// A copy of the references (Mem_Alloc with tag), each member widening *box
// in order. A reference names its type in its low 16 bits. Null when memory
// runs out or a reference names a type that has no section code to write:
// one outside 0 to 255, or one this process has not registered (which no
// loader could place); nothing stays allocated then.
// Whether a member of this type can be written and read back: the type is
// registered, so it has its section code. Registration is fixed for the
// process by its first new_zarn_db, so what holds at creation holds at
// every later save. The type's table need not hold any record.
inline bool Member_Type_Has_Section(int32_t type) { return Type_Is_Registered(type); }

ElementRef *Member_List_Copy(uint16_t nb, const ElementRef *elems, Extents *box, const char *tag);

// The release handler of a composite type: frees the list that record
// index owns (created or read, it is a traced block) and clears it, so that
// a second release does nothing.
template <class Record, class Member>
void Release_Member_List(ElementType type, int32_t index, Member *Record::*list, const char *tag) {
    auto *rec = static_cast<Record *>(Dbf_Get_Record(type, static_cast<uint32_t>(index)));
    if (rec == nullptr || rec->*list == nullptr) return;
    Mem_Free(rec->*list, tag);
    rec->*list = nullptr;
    rec->nb = 0;
}

#endif
