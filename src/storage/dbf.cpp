// dbf.cpp -- paged record tables.
#include "storage/dbf.h"

#include <cstring>

#include "runtime/pages.h"
#include "runtime/trace.h"

TableDescriptor *DbfDirectory = nullptr;
int32_t DbfDirectoryLength = 0;  // fits a signed 16-bit table number + 1

// A piece of a large slab from the heap (dbf.h): its header, then its
// blocks. A table lists its pieces, the latest (highest blocks) first.
struct SlabPiece {
    SlabPiece *next;  // the piece before it
    uint32_t first;   // its first block
    uint32_t count;   // its blocks
};

namespace {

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
    if (table < 0 || table >= DbfDirectoryLength) {
        Fail(kDbfBadTable);
        return nullptr;
    }
    TableDescriptor &t = DbfDirectory[table];
    if (t.record_size == 0) {
        Fail(kDbfNotOpen);
        return nullptr;
    }
    return &t;
}

uint8_t *Record_Address(const TableDescriptor &t, uint32_t index) {
    return t.blocks[index >> t.block_shift] + static_cast<size_t>(index & t.index_mask) * t.record_size;
}

size_t Block_Bytes(const TableDescriptor &t) {
    return (static_cast<size_t>(t.index_mask) + 1u) * t.record_size;
}

// log2 of the blocks the table's growing slabs hold together: the largest
// power of two of blocks that fits kDbfSlabBytes, at least one block.
uint16_t Slab_Shift(uint16_t record_size, uint16_t index_mask) {
    const uint64_t block = (static_cast<uint64_t>(index_mask) + 1u) * record_size;
    uint16_t shift = 0;
    while (shift < 31 && (block << (shift + 1)) <= kDbfSlabBytes) ++shift;
    return shift;
}

// The blocks of a large slab: as many as fit kDbfLargeSlabBytes, at least one.
uint32_t Large_Blocks(uint16_t record_size, uint16_t index_mask) {
    const uint64_t block = (static_cast<uint64_t>(index_mask) + 1u) * record_size;
    const uint64_t fit = block == 0 ? 1 : kDbfLargeSlabBytes / block;
    return fit == 0 ? 1u : fit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(fit);
}

// The first block of the large slabs.
uint64_t Large_Start(const TableDescriptor &t) { return uint64_t{1} << t.slab_shift; }

// Whether the table's large slabs are mappings of kDbfLargeSlabBytes, the
// ones that are kept: the blocks are no larger than that.
bool Large_Mapped(const TableDescriptor &t) { return Block_Bytes(t) <= kDbfLargeSlabBytes; }

// The slabs follow one schedule from block 0, so that where each begins is
// a function of the block index alone: [0, 1), [1, 2), [2, 4), [4, 8), ...
// up to the growing slab of 1 << (slab_shift - 1) blocks, then one large
// slab of large_blocks after another.
uint64_t Slab_Size(const TableDescriptor &t, uint64_t start) {
    if (start == 0) return 1;
    return start < Large_Start(t) ? start : t.large_blocks;
}

// The first block after the slab holding block b.
uint64_t Slab_End_Of(const TableDescriptor &t, uint32_t b) {
    const uint64_t large = Large_Start(t);
    if (b >= large) return large + ((b - large) / t.large_blocks + 1) * t.large_blocks;
    uint64_t end = 1;
    while (end <= b) end <<= 1;
    return end;
}

// ---- Kept large slabs ---------------------------------------------------------
//
// A list threaded through the slabs themselves (their first bytes hold the
// next one), so that keeping one takes no memory.
struct KeptSlab {
    KeptSlab *next;
};
KeptSlab *g_kept = nullptr;
size_t g_kept_count = 0;
constexpr size_t kMostKept = kDbfKeptBytes / kDbfLargeSlabBytes;

// A large slab: a kept one (*kept set, its bytes left as they were), else a
// fresh zero-filled mapping; null when the system has no room.
uint8_t *Take_Large_Slab(bool *kept) {
    if (g_kept != nullptr) {
        KeptSlab *slab = g_kept;
        g_kept = slab->next;
        --g_kept_count;
        *kept = true;
        return reinterpret_cast<uint8_t *>(slab);
    }
    *kept = false;
    return static_cast<uint8_t *>(Lib_Map(kDbfLargeSlabBytes, "Dbf_Get_Block"));
}

// Keeps a large slab that a table lets go, or returns it to the system once
// kDbfKeptBytes are kept.
void Give_Large_Slab(uint8_t *slab) {
    if (g_kept_count >= kMostKept) {
        Lib_Unmap(slab, kDbfLargeSlabBytes, "Dbf_Truncate 1");
        return;
    }
    auto *kept = reinterpret_cast<KeptSlab *>(slab);
    kept->next = g_kept;
    g_kept = kept;
    ++g_kept_count;
}

// ---- Large slabs in pieces (SlabPiece above) -------------------------------

// The header's room: the blocks keep the alignment the heap gives.
constexpr int32_t kPieceHeader = 64;
static_assert(sizeof(SlabPiece) <= kPieceHeader, "the header fits its room");

// Frees the table's pieces from block `from` on.
void Free_Pieces(TableDescriptor &t, uint32_t from) {
    while (t.pieces != nullptr && t.pieces->first >= from) {
        SlabPiece *piece = t.pieces;
        t.pieces = piece->next;
        Lib_Free(piece, "Dbf_Truncate 1");
    }
}

// Whether the slab beginning at block `start` came in pieces.
bool Pieced_At(const TableDescriptor &t, uint32_t start) {
    for (const SlabPiece *p = t.pieces; p != nullptr && p->first >= start; p = p->next) {
        if (p->first == start) return true;
    }
    return false;
}

// The large slab of `blocks` blocks from block `start`, in pieces from the
// heap: each piece half the slab, or as large as the heap still gives, down
// to one block. False when not even one block is to be had; the pieces
// taken for it are then freed.
bool Take_Pieces(TableDescriptor &t, uint32_t start, uint32_t blocks) {
    const size_t block_bytes = Block_Bytes(t);
    const uint32_t end = start + blocks;
    uint32_t size = blocks > 1 ? blocks / 2 : 1;
    for (uint32_t at = start; at < end;) {
        if (size > end - at) size = end - at;
        const auto bytes = static_cast<int32_t>(kPieceHeader + size * block_bytes);
        auto *piece = static_cast<SlabPiece *>(Lib_Alloc(bytes, 1, "Dbf_Get_Block"));
        if (piece == nullptr) {
            if (size > 1) {
                size /= 2;
                continue;
            }
            Free_Pieces(t, start);
            return false;
        }
        piece->next = t.pieces;
        piece->first = at;
        piece->count = size;
        t.pieces = piece;
        uint8_t *first = reinterpret_cast<uint8_t *>(piece) + kPieceHeader;
        for (uint32_t k = 0; k < size; ++k) t.blocks[at + k] = first + k * block_bytes;
        Pages_Prefault(first, size * block_bytes);
        at += size;
    }
    return true;
}

// Clears blocks [from, to) of one slab to zero.
void Clear_Blocks(const TableDescriptor &t, uint32_t from, uint32_t to) {
    if (from >= to) return;
    const size_t block_bytes = Block_Bytes(t);
    if (t.pieces == nullptr) {
        std::memset(t.blocks[from], 0, (to - from) * block_bytes);
        return;
    }
    for (uint32_t b = from; b < to; ++b) std::memset(t.blocks[b], 0, block_bytes);
}

// Makes the block array hold at least `entries` entries. False when memory
// runs out; the array is then unchanged.
bool Reserve_Block_Entries(TableDescriptor &t, uint64_t entries) {
    if (entries <= t.block_capacity) return true;
    // The array grows geometrically so that a table of n blocks costs
    // O(log n) reallocations, not one per slab.
    constexpr uint64_t kMostEntries = static_cast<uint64_t>(INT32_MAX / kBlockEntrySize);
    if (entries > kMostEntries) return false;
    uint64_t capacity = t.block_capacity < 8 ? 8 : uint64_t{t.block_capacity} * 2;
    while (capacity < entries) capacity *= 2;
    if (capacity > kMostEntries) capacity = entries;
    void *grown = Lib_Realloc(t.blocks, kBlockEntrySize, static_cast<int32_t>(capacity), "Dbf_Get_Block");
    if (grown == nullptr) return false;
    t.blocks = static_cast<uint8_t **>(grown);
    t.block_capacity = static_cast<uint32_t>(capacity);
    return true;
}

// Frees the slabs from block `from` (the start of a slab) to the slab end;
// large ones are kept for later tables.
void Free_Slabs(TableDescriptor &t, uint32_t from) {
    const bool mapped = Large_Mapped(t);
    for (uint32_t s = from; s < t.slab_end; s += static_cast<uint32_t>(Slab_Size(t, s))) {
        if (s >= Large_Start(t) && mapped) {
            if (!Pieced_At(t, s)) Give_Large_Slab(t.blocks[s]);
        } else {
            Lib_Free(t.blocks[s], "Dbf_Truncate 1");
        }
    }
    Free_Pieces(t, from);
    t.slab_end = from;
    if (t.ready_end > from) t.ready_end = from;
}

// Makes the blocks before `end` (at most the slab end) ready to hand out:
// those from ready_end on lie in the last slab, a large one. A kept slab's
// blocks are cleared, each as it goes out, while the table is about to fill
// it and it is in the cache anyway. A fresh mapping is zero already: its
// pages are made present up to the next kPagesAlign of the slab past `end`,
// a huge page at a time where the system has them, so that the table's
// memory stays within a huge page of what it uses.
void Prepare_Through(TableDescriptor &t, uint32_t end) {
    if (end <= t.ready_end) return;
    const size_t block_bytes = Block_Bytes(t);
    uint8_t *from = t.blocks[t.ready_end];
    if (t.last_slab_kept) {
        std::memset(from, 0, (end - t.ready_end) * block_bytes);
        t.ready_end = end;
        return;
    }
    const uint32_t start = t.slab_end - t.large_blocks;
    const size_t slab_bytes = static_cast<size_t>(t.large_blocks) * block_bytes;
    size_t ready = (static_cast<size_t>(end - start) * block_bytes + kPagesAlign - 1) & ~(kPagesAlign - 1);
    if (ready > slab_bytes) ready = slab_bytes;
    uint8_t *const ready_to = t.blocks[start] + ready;
    Pages_Prefault(from, static_cast<size_t>(ready_to - from));
    t.ready_end = start + static_cast<uint32_t>(ready / block_bytes);
}

// Dbf_Get_Block for a block not handed out yet: from the slabs there are,
// or from new ones.
uint8_t *Hand_Out_Block(TableDescriptor &t, uint32_t block_index) {
    if (block_index >= t.slab_end) {
        uint64_t end = t.slab_end;
        while (end <= block_index) end += Slab_Size(t, end);
        if (!Reserve_Block_Entries(t, end)) {
            Fail_Table(t, kDbfNoBlockMemory);
            return nullptr;
        }
        const size_t block_bytes = Block_Bytes(t);
        const int32_t records_per_block = static_cast<int32_t>(t.index_mask) + 1;
        const bool mapped = Large_Mapped(t);
        while (t.slab_end <= block_index) {
            // Every block of the last slab goes out before the next slab's.
            Prepare_Through(t, t.slab_end);
            const uint32_t start = t.slab_end;
            const uint32_t blocks = static_cast<uint32_t>(Slab_Size(t, start));
            const bool large = start >= Large_Start(t) && mapped;
            bool kept = false;
            uint8_t *slab =
                large ? Take_Large_Slab(&kept)
                      : static_cast<uint8_t *>(Lib_Alloc(records_per_block * static_cast<int32_t>(blocks),
                                                         t.record_size, "Dbf_Get_Block"));
            // No room for the mapping: the slab in pieces from the heap.
            const bool pieced = slab == nullptr && large && Take_Pieces(t, start, blocks);
            if (slab == nullptr && !pieced) {
                // Slabs obtained before the failing one stay, their blocks
                // counted, so that they are neither lost nor allocated twice.
                t.block_count = t.slab_end;
                Fail_Table(t, kDbfNoBlockMemory);
                return nullptr;
            }
            if (!pieced) {
                for (uint32_t k = 0; k < blocks; ++k) t.blocks[start + k] = slab + k * block_bytes;
            }
            t.slab_end = start + blocks;
            if (pieced) {
                t.last_slab_kept = 0;  // zero and present already
                t.ready_end = t.slab_end;
            } else if (large) {
                t.last_slab_kept = kept ? 1 : 0;  // its blocks are made ready as they go out
            } else {
                Pages_Prefault(slab, block_bytes * blocks);
                t.ready_end = t.slab_end;
            }
        }
    }
    Prepare_Through(t, block_index + 1);
    t.block_count = block_index + 1;
    return t.blocks[block_index];
}

// The block holding record index of an open table, for writing.
inline uint8_t *Writable_Block(TableDescriptor &t, uint32_t index) {
    const uint32_t b = index >> t.block_shift;
    return b < t.block_count ? t.blocks[b] : Hand_Out_Block(t, b);
}

}  // namespace

int16_t Dbf_Open(int16_t table, uint16_t record_size, uint16_t block_shift) {
    if (table < 0) return Fail(kDbfBadTable);
    if (table >= DbfDirectoryLength) {
        const int32_t length = table + 1;
        void *grown = Lib_Realloc(DbfDirectory, kDescriptorSize, length, "Dbf_Open");
        if (grown == nullptr) return Fail(kDbfNoDirectoryMemory);
        DbfDirectory = static_cast<TableDescriptor *>(grown);
        std::memset(DbfDirectory + DbfDirectoryLength, 0,
                    static_cast<size_t>(length - DbfDirectoryLength) * sizeof(TableDescriptor));
        DbfDirectoryLength = length;
    }
    TableDescriptor &t = DbfDirectory[table];
    if (t.record_size != 0) return Fail(kDbfAlreadyOpen);
    t.record_size = record_size;
    t.block_shift = block_shift;
    t.index_mask = static_cast<uint16_t>((1u << block_shift) - 1u);
    t.slab_shift = Slab_Shift(record_size, t.index_mask);
    t.large_blocks = Large_Blocks(record_size, t.index_mask);
    return kDbfOk;
}

uint8_t *Dbf_Get_Block(int16_t table, uint32_t block_index) {
    TableDescriptor &t = DbfDirectory[table];
    if (block_index < t.block_count) return t.blocks[block_index];
    return Hand_Out_Block(t, block_index);
}

void *Dbf_Alloc_Record_Slow(int16_t table, uint32_t index) {
    TableDescriptor *t = Open_Table(table);
    if (t == nullptr) return nullptr;
    uint8_t *block = Writable_Block(*t, index);
    if (block == nullptr) return nullptr;
    if (index >= t->high_water) t->high_water = index + 1;
    return block + static_cast<size_t>(index & t->index_mask) * t->record_size;
}

void *Dbf_Get_Record_Slow(int16_t table, uint32_t index) {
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
    const TableDescriptor &t = DbfDirectory[table];
    // The blocks of a slab lie one after another: the run goes on to the
    // slab's end.
    const uint32_t block = index >> t.block_shift;
    uint64_t slab_end = Slab_End_Of(t, block);
    // A pieced slab's blocks lie one after another within each piece only.
    for (const SlabPiece *p = t.pieces; p != nullptr && p->first + uint64_t{p->count} > block; p = p->next) {
        if (p->first <= block) {
            slab_end = p->first + uint64_t{p->count};
            break;
        }
    }
    slab_end <<= t.block_shift;
    const uint64_t in_slab = slab_end - index;
    const uint32_t left = t.high_water - index;
    *run = in_slab < left ? static_cast<uint32_t>(in_slab) : left;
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
        // The slab of the last kept block stays whole: its dropped blocks
        // are cleared, so that handing them out again gives zero bytes as a
        // fresh block does. The slabs after it are freed.
        const uint32_t kept_end = keep == 0 ? 0 : static_cast<uint32_t>(Slab_End_Of(*t, keep - 1));
        const uint32_t used_end = t->block_count < kept_end ? t->block_count : kept_end;
        Clear_Blocks(*t, keep, used_end);
        Free_Slabs(*t, kept_end);
        if (kept_end == 0) {
            Lib_Free(t->blocks, "Dbf_Truncate 0");
            t->blocks = nullptr;
            t->block_capacity = 0;
        } else if (kept_end < t->block_capacity) {
            void *shrunk =
                Lib_Realloc(t->blocks, kBlockEntrySize, static_cast<int32_t>(kept_end), "Dbf_Truncate");
            // A failed shrink keeps the larger array, which still holds the kept blocks.
            if (shrunk != nullptr) {
                t->blocks = static_cast<uint8_t **>(shrunk);
                t->block_capacity = kept_end;
            }
        }
        t->block_count = keep;
    }
    t->high_water = n;
    return kDbfOk;
}

int16_t Dbf_Last_Error(void) { return g_last_error; }

uint8_t Dbf_Table_Error(int16_t table) {
    if (table < 0 || table >= DbfDirectoryLength) return 0;
    return DbfDirectory[table].table_error;
}

size_t Dbf_Kept_Bytes(void) { return g_kept_count * kDbfLargeSlabBytes; }

int16_t Dbf_Directory_Length(void) { return static_cast<int16_t>(DbfDirectoryLength); }

const TableDescriptor *Dbf_Descriptor(int16_t table) {
    if (table < 0 || table >= DbfDirectoryLength) return nullptr;
    return &DbfDirectory[table];
}

void Dbf_Release_All(void) {
    for (int32_t i = 0; i < DbfDirectoryLength; ++i) {
        TableDescriptor &t = DbfDirectory[i];
        Free_Slabs(t, 0);
        if (t.blocks != nullptr) Lib_Free(t.blocks, "Dbf_Truncate 0");
    }
    if (DbfDirectory != nullptr) Lib_Free(DbfDirectory, "Dbf_Open");
    while (g_kept != nullptr) {
        KeptSlab *slab = g_kept;
        g_kept = slab->next;
        Lib_Unmap(slab, kDbfLargeSlabBytes, "Dbf_Truncate 1");
    }
    g_kept_count = 0;
    DbfDirectory = nullptr;
    DbfDirectoryLength = 0;
    g_last_error = kDbfOk;
}
