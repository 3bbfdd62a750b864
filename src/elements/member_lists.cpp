// member_lists.cpp -- member lists of composite records.
#include "elements/member_lists.h"

#include <cstring>

#include "elements/element_extents.h"

ElementRef *Member_List_Copy(uint16_t nb, const ElementRef *elems, Extents *box, const char *tag) {
    auto *list = static_cast<ElementRef *>(Mem_Alloc(nb, static_cast<int32_t>(sizeof(ElementRef)), tag));
    if (list == nullptr) return nullptr;
    std::memcpy(list, elems, nb * sizeof(ElementRef));
    for (uint16_t k = 0; k < nb; ++k) {
        // A reference names its type in its low 16 bits, as everywhere else.
        const auto type = static_cast<int16_t>(list[k].type);
        if (!Member_Type_Has_Section(type)) {
            Mem_Free(list, tag);
            return nullptr;
        }
        Element_Extents_Add(box, type, list[k].index);
    }
    return list;
}
