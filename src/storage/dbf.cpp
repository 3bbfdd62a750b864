// dbf.cpp -- paged record tables.
#include "storage/dbf.h"

#include <cstring>

#include "runtime/trace.h"

namespace {

TableDescriptor *g_directory = nullptr;
int32_t g_directory_length = 0;  // fits a signed 16-bit table number + 1
int16_t g_last_error = kDbfOk;

constexpr int32_t kDescriptorSize = static_cast<int32_t>(sizeof(TableDescriptor));
constexpr int32_t kBlockEntrySize = static_cast<int32_t>(sizeof(uint8_t *));

int16_t Fail(int16_t code) {
    g_last_error = code;
    return code;
}

int16_t Fail_Table(TableDescriptor &t, int16_t code) {
    t.table_error = static_cast<uint8_t>(code);
    return Fail(code);
}

// The descriptor of an open table, or null with the code set (3 or 4).
TableDescriptor *Open_Table(int16_t table) {
    if (table < 0 || table >= g_directory_length) {
        Fail(kDbfBadTable);
        return nullptr;
    }
    TableDescriptor &t = g_directory[table];
    if (t.record_size == 0) {
        Fail(kDbfNotOpen);
        return nullptr;
    }
    return &t;
}

uint8_t *Record_Address(const TableDescriptor &t, uint32_t index) {
    return t.blocks[index >> t.block_shift] +
           static_cast<size_t>(index & t.index_mask) * t.record_size;
}

}  // namespace

int16_t Dbf_Open(int16_t table, uint16_t record_size, uint16_t block_shift) {
    if (table < 0) return Fail(kDbfBadTable);
    if (table >= g_directory_length) {
        const int32_t length = table + 1;
        void *grown = Lib_Realloc(g_directory, kDescriptorSize, length, "Dbf_Open");
        if (grown == nullptr) return Fail(kDbfNoDirectoryMemory);
        g_directory = static_cast<TableDescriptor *>(grown);
        std::memset(g_directory + g_directory_length, 0,
                    static_cast<size_t>(length - g_directory_length) * sizeof(TableDescriptor));
        g_directory_length = length;
    }
    TableDescriptor &t = g_directory[table];
    if (t.record_size != 0) return Fail(kDbfAlreadyOpen);
    t.record_size = record_size;
    t.block_shift = block_shift;
    t.index_mask = static_cast<uint16_t>((1u << block_shift) - 1u);
    return kDbfOk;
}

uint8_t *Dbf_Get_Block(int16_t table, uint32_t block_index) {
    TableDescriptor &t = g_directory[table];
    if (block_index < t.block_count) return t.blocks[block_index];

    // The block array grows geometrically so that a table of n blocks costs
    // O(log n) reallocations, not one per block.
    if (block_index >= t.block_capacity) {
        uint32_t capacity = t.block_capacity < 8 ? 8 : t.block_capacity * 2;
        while (capacity <= block_index) capacity *= 2;
        if (capacity > static_cast<uint32_t>(INT32_MAX / kBlockEntrySize)) {
            capacity = block_index + 1;
        }
        void *grown = Lib_Realloc(t.blocks, kBlockEntrySize, static_cast<int32_t>(capacity),
                                  "Dbf_Get_Block");
        if (grown == nullptr) {
            Fail_Table(t, kDbfNoBlockMemory);
            return nullptr;
        }
        t.blocks = static_cast<uint8_t **>(grown);
        t.block_capacity = capacity;
    }
    const int32_t records_per_block = static_cast<int32_t>(t.index_mask) + 1;
    for (uint32_t b = t.block_count; b <= block_index; ++b) {
        void *block = Lib_Alloc(records_per_block, t.record_size, "Dbf_Get_Block");
        if (block == nullptr) {
            // Blocks allocated before the failing one stay counted, so that
            // they are neither lost nor allocated twice.
            Fail_Table(t, kDbfNoBlockMemory);
            return nullptr;
        }
        t.blocks[b] = static_cast<uint8_t *>(block);
        t.block_count = b + 1;
    }
    return t.blocks[block_index];
}

void *Dbf_Alloc_Record(int16_t table, uint32_t index) {
    TableDescriptor *t = Open_Table(table);
    if (t == nullptr) return nullptr;
    uint8_t *block = Dbf_Get_Block(table, index >> t->block_shift);
    if (block == nullptr) return nullptr;
    if (index >= t->high_water) t->high_water = index + 1;
    return block + static_cast<size_t>(index & t->index_mask) * t->record_size;
}

void *Dbf_Get_Record(int16_t table, uint32_t index) {
    TableDescriptor *t = Open_Table(table);
    if (t == nullptr) return nullptr;
    if (index >= t->high_water) {
        Fail_Table(*t, kDbfBeyondEnd);
        return nullptr;
    }
    return Record_Address(*t, index);
}

const void *Dbf_Get_Run(int16_t table, uint32_t index, uint32_t *run) {
    *run = 0;
    const void *record = Dbf_Get_Record(table, index);
    if (record == nullptr) return nullptr;
    const TableDescriptor &t = g_directory[table];
    const uint32_t in_block = t.index_mask + 1u - (index & t.index_mask);
    const uint32_t left = t.high_water - index;
    *run = in_block < left ? in_block : left;
    return record;
}

int16_t Dbf_Put(int16_t table, uint32_t index, const void *source) {
    TableDescriptor *t = Open_Table(table);
    if (t == nullptr) return g_last_error;
    void *record = Dbf_Alloc_Record(table, index);
    if (record == nullptr) return g_last_error;
    std::memcpy(record, source, t->record_size);
    return kDbfOk;
}

int16_t Dbf_Get(int16_t table, uint32_t index, void *destination) {
    TableDescriptor *t = Open_Table(table);
    if (t == nullptr) return g_last_error;
    if (index >= t->high_water) return Fail_Table(*t, kDbfBeyondEnd);
    std::memcpy(destination, Record_Address(*t, index), t->record_size);
    return kDbfOk;
}

int16_t Dbf_Truncate(int16_t table, uint32_t n) {
    TableDescriptor *t = Open_Table(table);
    if (t == nullptr) return g_last_error;
    if (n > t->high_water) return Fail_Table(*t, kDbfBeyondEnd);
    const uint32_t keep = n == 0 ? 0 : ((n - 1) >> t->block_shift) + 1;
    if (keep < t->block_count) {
        for (uint32_t b = keep; b < t->block_count; ++b) Lib_Free(t->blocks[b], "Dbf_Truncate 1");
        if (keep == 0) {
            Lib_Free(t->blocks, "Dbf_Truncate 0");
            t->blocks = nullptr;
            t->block_capacity = 0;
        } else {
            void *shrunk = Lib_Realloc(t->blocks, kBlockEntrySize, static_cast<int32_t>(keep),
                                       "Dbf_Truncate");
            // A failed shrink keeps the larger array, which still holds the kept blocks.
            if (shrunk != nullptr) {
                t->blocks = static_cast<uint8_t **>(shrunk);
                t->block_capacity = keep;
            }
        }
        t->block_count = keep;
    }
    t->high_water = n;
    return kDbfOk;
}

int16_t Dbf_Last_Error(void) { return g_last_error; }

uint8_t Dbf_Table_Error(int16_t table) {
    if (table < 0 || table >= g_directory_length) return 0;
    return g_directory[table].table_error;
}

int16_t Dbf_Directory_Length(void) { return static_cast<int16_t>(g_directory_length); }

const TableDescriptor *Dbf_Descriptor(int16_t table) {
    if (table < 0 || table >= g_directory_length) return nullptr;
    return &g_directory[table];
}

void Dbf_Release_All(void) {
    for (int32_t i = 0; i < g_directory_length; ++i) {
        TableDescriptor &t = g_directory[i];
        for (uint32_t b = 0; b < t.block_count; ++b) Lib_Free(t.blocks[b], "Dbf_Truncate 1");
        if (t.blocks != nullptr) Lib_Free(t.blocks, "Dbf_Truncate 0");
    }
    if (g_directory != nullptr) Lib_Free(g_directory, "Dbf_Open");
    g_directory = nullptr;
    g_directory_length = 0;
    g_last_error = kDbfOk;
}
