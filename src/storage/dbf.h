// dbf.h -- paged record tables.
//
// A table holds fixed-size records addressed by a 32-bit index. Its storage
// is a list of equal blocks of a power of two of records, allocated on
// demand, zero-filled and never moved: a record's address stays valid while
// the table grows (until the table is truncated below it). Tables are
// numbered; they know nothing of what their records mean.
//
// Blocks are the unit of addressing; the heap is asked for slabs of blocks
// that lie one after another. The first slab holds block 0, and every
// further slab as many blocks as the table has before it (1, 2, 4, ...), so
// that the table's room doubles with each, until the table holds about
// 1 MiB (kDbfSlabBytes). From then on every slab is a large one: as many blocks
// as fit kDbfLargeSlabBytes (8 MiB), in a mapping of its own from the system
// (runtime/pages.h), aligned for huge pages where the system has them. A
// large slab's pages are made present a huge page ahead of the blocks
// handed out, so that filling it takes no fault per page and a table
// occupies little more than its records.
//
// Where the system has no room for a large slab's mapping (a 32-bit host
// whose free address space lies in holes smaller than 8 MiB), the slab's
// blocks come from the heap in pieces instead: half the slab, then a
// quarter, ..., down to a single block, each piece as large as the heap
// still gives, so that a table fails only when not one block more is to be
// had. A pieced slab's blocks lie one after another within each piece
// only; pieces are freed, never kept.
//
// A slab is freed once all its blocks lie beyond the records a truncation
// keeps. Large slabs are kept instead, up to kDbfKeptBytes in all, for the
// tables of the next database (a host that exports drawing after drawing
// truncates every table to 0 at each close): a kept slab is taken before
// the system is asked for a new one, and its blocks are cleared to zero as
// they are handed out. Dbf_Release_All returns the kept slabs.
//
// Failures are reported as codes, both as the result and in Dbf_Last_Error:
//   0 success                     4 the table is not open
//   1 no memory for the directory 5 no memory for a block or block array
//   2 the table is already open   6 the index is beyond the high-water mark
//   3 the table number is beyond the directory
#ifndef GEOEXPORT_STORAGE_DBF_H
#define GEOEXPORT_STORAGE_DBF_H

#include <cstddef>
#include <cstdint>

enum DbfCode : int16_t {
    kDbfOk = 0,
    kDbfNoDirectoryMemory = 1,
    kDbfAlreadyOpen = 2,
    kDbfBadTable = 3,
    kDbfNotOpen = 4,
    kDbfNoBlockMemory = 5,
    kDbfBeyondEnd = 6,
};

// A piece of a large slab taken from the heap (dbf.cpp).
struct SlabPiece;

struct TableDescriptor {
    uint32_t block_count;     // blocks in use, always contiguous from block 0
    uint8_t **blocks;         // one entry per block; null when there are none
    uint32_t high_water;      // one more than the highest index obtained for writing
    uint16_t record_size;     // bytes per record; 0 while the table is not open
    uint16_t block_shift;     // log2 of the records per block
    uint16_t index_mask;      // records per block - 1
    uint8_t table_error;      // the table's latest failure among 5 and 6
    uint32_t block_capacity;  // entries the block array has room for
    uint32_t slab_end;        // blocks the slabs hold; those from block_count on are unused, zero
    uint16_t
        slab_shift;  // log2 of the blocks of the largest growing slab: large slabs from block 1 << slab_shift on
    uint8_t last_slab_kept;  // the last slab is a kept one: its blocks from ready_end on hold old bytes
    uint32_t large_blocks;   // blocks per large slab
    uint32_t
        ready_end;  // blocks before it are zero or in use, and present; those from it on lie in the last slab
    SlabPiece *pieces;  // the pieces of large slabs the system would not map whole, the latest first
};

// The most bytes the growing slabs of a table take together, when it has
// several blocks.
constexpr uint32_t kDbfSlabBytes = 1u << 20;
// The bytes of the mapping of a large slab (a multiple of kPagesAlign); a
// block larger than this has a slab of its own from the heap, never kept.
constexpr size_t kDbfLargeSlabBytes = size_t{8} << 20;
// The most bytes of large slabs kept for later tables: 256 MiB on every
// target. In a 32-bit host's 2 GB that is an eighth, about what the records
// of one drawing of 10^6 elements take, which the next drawing reuses
// instead of faulting fresh pages in again.
constexpr size_t kDbfKeptBytes = size_t{256} << 20;

// Opens a table of record_size-byte records, 1 << block_shift per block,
// growing the directory when needed. 0, 1 or 2.
int16_t Dbf_Open(int16_t table, uint16_t record_size, uint16_t block_shift);

// REQUIRES: the table exists and is open (callers check first).
// The address of block block_index, allocating every missing block up to
// it; null (code 5) when memory runs out. Slabs obtained before the one that
// failed stay with the table, their blocks counted.
uint8_t *Dbf_Get_Block(int16_t table, uint32_t block_index);

// The address of record index for writing, extending the high-water mark;
// null on failure (codes 3, 4, 5).
inline void *Dbf_Alloc_Record(int16_t table, uint32_t index);

// The address of an existing record for reading; null on failure (3, 4, 6).
inline void *Dbf_Get_Record(int16_t table, uint32_t index);

// The address of an existing record for reading, and in *run the number of
// records that lie one after another from it (itself included, up to the end
// of its slab, none beyond the high-water mark): a reader may step through
// them by the record size. Null on failure (3, 4, 6), *run then 0.
const void *Dbf_Get_Run(int16_t table, uint32_t index, uint32_t *run);

// Copies one record in (0, 3, 4 or 5) or out (0, 3, 4 or 6).
int16_t Dbf_Put(int16_t table, uint32_t index, const void *source);
int16_t Dbf_Get(int16_t table, uint32_t index, void *destination);

// Keeps the first n records and frees the slabs whose blocks all lie beyond
// them; dropped blocks of a kept slab are cleared to zero, as fresh blocks
// are. 0, 3, 4 or 6.
int16_t Dbf_Truncate(int16_t table, uint32_t n);

// The latest failure of any call, and of one table (0 when none).
int16_t Dbf_Last_Error(void);
uint8_t Dbf_Table_Error(int16_t table);

// Read-only views of the directory, for the database and for tests.
int16_t Dbf_Directory_Length(void);
const TableDescriptor *Dbf_Descriptor(int16_t table);

// The bytes of the large slabs kept for later tables (at most kDbfKeptBytes).
size_t Dbf_Kept_Bytes(void);

// Frees every table, the directory and the kept slabs: the module returns
// to its state at process start. Used when the whole database is torn down.
void Dbf_Release_All(void);

// ---- The common paths of Dbf_Alloc_Record and Dbf_Get_Record, inline ------
//
// Creators and writers reach one record per call: when the table is open
// and the record's block is there, its address is a shift and a mask away,
// without a call. Everything else (a new block, a bad table, an index
// beyond the end) goes to the out-of-line path, which reports the failure.

// The directory, written by dbf.cpp only. A table that is not open has no
// blocks and no records, so the checks below need not test record_size.
extern TableDescriptor *DbfDirectory;
extern int32_t DbfDirectoryLength;

void *Dbf_Alloc_Record_Slow(int16_t table, uint32_t index);
void *Dbf_Get_Record_Slow(int16_t table, uint32_t index);

inline void *Dbf_Get_Record(int16_t table, uint32_t index) {
    if (table >= 0 && table < DbfDirectoryLength) {
        const TableDescriptor &t = DbfDirectory[table];
        if (index < t.high_water) {
            return t.blocks[index >> t.block_shift] +
                   static_cast<size_t>(index & t.index_mask) * t.record_size;
        }
    }
    return Dbf_Get_Record_Slow(table, index);
}

inline void *Dbf_Alloc_Record(int16_t table, uint32_t index) {
    if (table >= 0 && table < DbfDirectoryLength) {
        TableDescriptor &t = DbfDirectory[table];
        const uint32_t block = index >> t.block_shift;
        if (block < t.block_count) {
            if (index >= t.high_water) t.high_water = index + 1;
            return t.blocks[block] + static_cast<size_t>(index & t.index_mask) * t.record_size;
        }
    }
    return Dbf_Alloc_Record_Slow(table, index);
}

#endif
