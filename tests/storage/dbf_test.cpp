// Tests of the paged record tables.
#include "storage/dbf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fault_heap.h"
#include "runtime/pages.h"

namespace {

class DbfTest : public testing::Test {
protected:
    void SetUp() override {
        Fault_Heap_Reset();
        Dbf_Release_All();
    }
    void TearDown() override {
        Fault_Heap_Reset();
        Dbf_Release_All();
    }
    // An open table of 16-byte records, 64 per block.
    static constexpr int16_t kTable = 7;
    void Open() { ASSERT_EQ(Dbf_Open(kTable, 16, 6), kDbfOk); }
};

TEST_F(DbfTest, OpeningTableThirtyCreatesThirtyOneDescriptorsOnlyOneOpen) {
    ASSERT_EQ(Dbf_Open(30, 72, 6), kDbfOk);
    EXPECT_EQ(Dbf_Directory_Length(), 31);
    for (int16_t t = 0; t < 31; ++t) {
        EXPECT_EQ(Dbf_Descriptor(t)->record_size, t == 30 ? 72 : 0) << "table " << t;
    }
    const TableDescriptor *d = Dbf_Descriptor(30);
    EXPECT_EQ(d->block_shift, 6);
    EXPECT_EQ(d->index_mask, 63);
    EXPECT_EQ(d->block_count, 0u);
    EXPECT_EQ(d->blocks, nullptr);
}

TEST_F(DbfTest, OpeningAnOpenTableFailsWithTwoAndKeepsItsRecordSize) {
    Open();
    EXPECT_EQ(Dbf_Open(kTable, 99, 6), kDbfAlreadyOpen);
    EXPECT_EQ(Dbf_Last_Error(), kDbfAlreadyOpen);
    EXPECT_EQ(Dbf_Descriptor(kTable)->record_size, 16);
}

TEST_F(DbfTest, AllocatingRecordsAllocatesContiguousZeroFilledBlocks) {
    Open();
    auto *r0 = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, 0));
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 1u);
    EXPECT_EQ(Dbf_Descriptor(kTable)->high_water, 1u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(r0[k], 0);

    auto *r200 = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, 200));
    ASSERT_NE(r200, nullptr);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 4u);  // blocks 1 to 3 added
    EXPECT_EQ(Dbf_Descriptor(kTable)->high_water, 201u);
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    EXPECT_EQ(r200, d->blocks[3] + (200 & 63) * 16);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(r200[k], 0);
}

TEST_F(DbfTest, RecordsNeverMoveWhileTheTableGrows) {
    Open();
    auto *first = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, 0));
    std::memset(first, 0xAB, 16);
    for (uint32_t i = 1; i < 5000; ++i) ASSERT_NE(Dbf_Alloc_Record(kTable, i), nullptr);
    EXPECT_EQ(Dbf_Get_Record(kTable, 0), first);
    EXPECT_EQ(first[15], 0xAB);
}

TEST_F(DbfTest, GetRecordAtTheHighWaterMarkFailsWithSix) {
    Open();
    ASSERT_NE(Dbf_Alloc_Record(kTable, 2), nullptr);
    EXPECT_NE(Dbf_Get_Record(kTable, 2), nullptr);
    EXPECT_EQ(Dbf_Get_Record(kTable, 3), nullptr);
    EXPECT_EQ(Dbf_Last_Error(), kDbfBeyondEnd);
    EXPECT_EQ(Dbf_Table_Error(kTable), kDbfBeyondEnd);
}

TEST_F(DbfTest, ARunReachesTheEndOfItsSlabOrTheHighWaterMark) {
    Open();  // 64 records per block; slabs of blocks [0], [1], [2, 3]
    for (uint32_t i = 0; i < 200; ++i) ASSERT_NE(Dbf_Alloc_Record(kTable, i), nullptr);
    struct Case {
        uint32_t index, run;
    };
    for (const Case &c : {Case{0, 64}, Case{60, 4}, Case{64, 64}, Case{100, 28}, Case{128, 72}, Case{150, 50},
                          Case{192, 8}, Case{199, 1}}) {
        uint32_t run = 99;
        const void *first = Dbf_Get_Run(kTable, c.index, &run);
        EXPECT_EQ(first, Dbf_Get_Record(kTable, c.index)) << c.index;
        EXPECT_EQ(run, c.run) << c.index;
        // The records of the run lie one after another, across the blocks
        // of one slab.
        EXPECT_EQ(static_cast<const uint8_t *>(first) + (run - 1) * 16,
                  Dbf_Get_Record(kTable, c.index + run - 1));
    }
    uint32_t run = 99;
    EXPECT_EQ(Dbf_Get_Run(kTable, 200, &run), nullptr);
    EXPECT_EQ(run, 0u);
    EXPECT_EQ(Dbf_Last_Error(), kDbfBeyondEnd);
}

TEST_F(DbfTest, PutAndGetCopyOneWholeRecord) {
    Open();
    uint8_t in[16], out[16] = {};
    for (int k = 0; k < 16; ++k) in[k] = static_cast<uint8_t>(k + 1);
    ASSERT_EQ(Dbf_Put(kTable, 70, in), kDbfOk);
    EXPECT_EQ(Dbf_Descriptor(kTable)->high_water, 71u);
    ASSERT_EQ(Dbf_Get(kTable, 70, out), kDbfOk);
    EXPECT_EQ(std::memcmp(in, out, 16), 0);
    EXPECT_EQ(Dbf_Get(kTable, 71, out), kDbfBeyondEnd);
}

TEST_F(DbfTest, EveryOperationRefusesATableBeyondTheDirectoryOrNotOpen) {
    Open();  // directory of 8 tables, only table 7 open
    uint8_t buf[16] = {};
    struct Case {
        int16_t table;
        int16_t code;
    } cases[] = {{8, kDbfBadTable}, {200, kDbfBadTable}, {-1, kDbfBadTable}, {3, kDbfNotOpen}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(Dbf_Alloc_Record(c.table, 0), nullptr);
        EXPECT_EQ(Dbf_Last_Error(), c.code);
        EXPECT_EQ(Dbf_Get_Record(c.table, 0), nullptr);
        EXPECT_EQ(Dbf_Last_Error(), c.code);
        EXPECT_EQ(Dbf_Put(c.table, 0, buf), c.code);
        EXPECT_EQ(Dbf_Get(c.table, 0, buf), c.code);
        EXPECT_EQ(Dbf_Truncate(c.table, 0), c.code);
    }
}

TEST_F(DbfTest, TruncateKeepsTheBlocksTheKeptRecordsNeed) {
    Open();
    ASSERT_NE(Dbf_Alloc_Record(kTable, 64), nullptr);  // 65 records, 2 blocks
    EXPECT_EQ(Dbf_Truncate(kTable, 66), kDbfBeyondEnd);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 2u);
    EXPECT_EQ(Dbf_Truncate(kTable, 65), kDbfOk);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 2u);
    EXPECT_EQ(Dbf_Truncate(kTable, 64), kDbfOk);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 1u);
    EXPECT_EQ(Dbf_Descriptor(kTable)->high_water, 64u);
}

TEST_F(DbfTest, TruncatingToZeroEmptiesTheTableButLeavesItOpen) {
    Open();
    ASSERT_NE(Dbf_Alloc_Record(kTable, 10), nullptr);
    ASSERT_EQ(Dbf_Truncate(kTable, 0), kDbfOk);
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    EXPECT_EQ(d->block_count, 0u);
    EXPECT_EQ(d->blocks, nullptr);
    EXPECT_EQ(d->high_water, 0u);
    EXPECT_EQ(d->record_size, 16);
    // A fresh block after the truncation is zero-filled again.
    auto *r = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, 10));
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], 0);
}

TEST_F(DbfTest, RecordsOfAKeptBlockBeyondTheCountKeepTheirBytes) {
    Open();
    auto *r5 = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, 5));
    std::memset(r5, 0x5A, 16);
    ASSERT_EQ(Dbf_Truncate(kTable, 3), kDbfOk);
    EXPECT_EQ(Dbf_Get_Record(kTable, 5), nullptr);
    auto *again = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, 5));
    EXPECT_EQ(again, r5);
    EXPECT_EQ(again[0], 0x5A);
}

TEST_F(DbfTest, NoMemoryForTheDirectoryFailsWithOneAndChangesNothing) {
    Open();
    {
        FaultHeapScope fail;
        EXPECT_EQ(Dbf_Open(40, 8, 6), kDbfNoDirectoryMemory);
    }
    EXPECT_EQ(Dbf_Last_Error(), kDbfNoDirectoryMemory);
    EXPECT_EQ(Dbf_Directory_Length(), kTable + 1);
    EXPECT_EQ(Dbf_Descriptor(kTable)->record_size, 16);
}

TEST_F(DbfTest, NoMemoryForABlockFailsWithFiveAndLosesNoBlock) {
    Open();
    ASSERT_NE(Dbf_Alloc_Record(kTable, 0), nullptr);
    {
        FaultHeapScope fail;
        EXPECT_EQ(Dbf_Alloc_Record(kTable, 64), nullptr);
        EXPECT_EQ(Dbf_Put(kTable, 64, "0123456789abcdef"), kDbfNoBlockMemory);
    }
    EXPECT_EQ(Dbf_Last_Error(), kDbfNoBlockMemory);
    EXPECT_EQ(Dbf_Table_Error(kTable), kDbfNoBlockMemory);
    EXPECT_EQ(Dbf_Descriptor(kTable)->high_water, 1u);

    // The array grew, block 1 was allocated, block 2 failed: block 1 stays
    // counted and is reused, not allocated a second time.
    Fault_Heap_Fail_After(1);
    EXPECT_EQ(Dbf_Alloc_Record(kTable, 128), nullptr);
    Fault_Heap_Reset();
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 2u);
    uint8_t *block1 = Dbf_Descriptor(kTable)->blocks[1];
    ASSERT_NE(Dbf_Alloc_Record(kTable, 128), nullptr);
    EXPECT_EQ(Dbf_Descriptor(kTable)->blocks[1], block1);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 3u);
}

// ---- Slabs ------------------------------------------------------------------
//
// A table of 4096-byte records, 16 per block (64 KiB blocks): slabs of
// blocks [0], [1], [2, 3], [4, 8), [8, 16), then large slabs of 128 blocks
// (8 MiB) each: [16, 144), [144, 272), ...
class DbfSlabTest : public DbfTest {
protected:
    static constexpr uint16_t kSize = 4096;
    static constexpr uint32_t kPerBlock = 16;
    void SetUp() override {
        DbfTest::SetUp();
        ASSERT_EQ(Dbf_Open(kTable, kSize, 4), kDbfOk);
    }
    static uint32_t First_Of_Block(uint32_t b) { return b * kPerBlock; }
    // Whether the record can be had while every allocation fails, that is
    // whether its slab is there already.
    static bool Obtainable_Without_Memory(uint32_t index) {
        FaultHeapScope fail;
        return Dbf_Alloc_Record(kTable, index) != nullptr;
    }
};

TEST_F(DbfSlabTest, EachSlabDoublesTheTableUpToOneMebibyteThenHoldsEight) {
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(5)), nullptr);  // slabs up to [4, 8)
    EXPECT_EQ(d->block_count, 6u);
    EXPECT_EQ(d->high_water, First_Of_Block(5) + 1);
    // Blocks of one slab lie one after another.
    for (uint32_t b : {3u, 5u, 6u, 7u}) {
        EXPECT_EQ(d->blocks[b], d->blocks[b - 1] + kPerBlock * kSize) << b;
    }
    // The rest of the last slab is handed out without asking the heap, and is zero.
    ASSERT_TRUE(Obtainable_Without_Memory(First_Of_Block(8) - 1));
    EXPECT_EQ(d->block_count, 8u);
    const auto *last = static_cast<const uint8_t *>(Dbf_Get_Record(kTable, First_Of_Block(8) - 1));
    for (uint32_t k = 0; k < kSize; ++k) ASSERT_EQ(last[k], 0) << k;
    // Block 8 begins a new slab, block 16 the first large one: 128 blocks
    // one after another, every one of them zero.
    EXPECT_FALSE(Obtainable_Without_Memory(First_Of_Block(8)));
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(17)), nullptr);
    for (uint32_t b = 9; b < 18; ++b) {
        if (b == 16) continue;
        EXPECT_EQ(d->blocks[b], d->blocks[b - 1] + kPerBlock * kSize) << b;
    }
    EXPECT_EQ(d->slab_end, 144u);
    ASSERT_TRUE(Obtainable_Without_Memory(First_Of_Block(144) - 1));
    EXPECT_EQ(d->blocks[143], d->blocks[16] + 127 * kPerBlock * kSize);
    for (uint32_t b = 16; b < 144; ++b) {
        const uint8_t *block = d->blocks[b];
        for (uint32_t k = 0; k < kPerBlock * kSize; k += 512) ASSERT_EQ(block[k], 0) << b << " " << k;
    }
#if defined(__linux__)
    // Aligned for huge pages.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d->blocks[16]) % kPagesAlign, 0u);
#endif
    EXPECT_FALSE(Obtainable_Without_Memory(First_Of_Block(144)));
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(144)), nullptr);
    EXPECT_EQ(d->slab_end, 272u);
    // A run ends with its slab.
    uint32_t run = 0;
    ASSERT_NE(Dbf_Get_Run(kTable, First_Of_Block(100), &run), nullptr);
    EXPECT_EQ(run, First_Of_Block(144) - First_Of_Block(100));
}

TEST_F(DbfSlabTest, RecordsNeverMoveAcrossSlabs) {
    // One marked record in every block of five slabs.
    std::vector<uint8_t *> records;
    for (uint32_t b = 0; b < 40; ++b) {
        auto *r = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, First_Of_Block(b) + 3));
        ASSERT_NE(r, nullptr);
        r[0] = static_cast<uint8_t>(b + 1);
        records.push_back(r);
    }
    for (uint32_t b = 0; b < 40; ++b) {
        EXPECT_EQ(Dbf_Get_Record(kTable, First_Of_Block(b) + 3), records[b]) << b;
        EXPECT_EQ(records[b][0], b + 1) << b;
    }
}

TEST_F(DbfSlabTest, AFailedSlabLosesAndCountsNothing) {
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(2)), nullptr);  // slabs up to [2, 4)
    const TableDescriptor before = *Dbf_Descriptor(kTable);
    const std::vector<uint8_t> source(kSize, 0x11);
    {
        FaultHeapScope fail;
        EXPECT_EQ(Dbf_Alloc_Record(kTable, First_Of_Block(4)), nullptr);
        EXPECT_EQ(Dbf_Put(kTable, First_Of_Block(6), source.data()), kDbfNoBlockMemory);
        EXPECT_EQ(Fault_Heap_Failures(), 2);
    }
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    EXPECT_EQ(Dbf_Table_Error(kTable), kDbfNoBlockMemory);
    // Every block before the failing one is in use, as when blocks came one
    // at a time: here block 3, the rest of slab [2, 4).
    EXPECT_EQ(before.block_count, 3u);
    EXPECT_EQ(d->block_count, 4u);
    EXPECT_EQ(d->slab_end, before.slab_end);
    EXPECT_EQ(d->high_water, before.high_water);
    EXPECT_EQ(d->blocks, before.blocks);
    // Block 9 wants a larger block array and slabs [4, 8) and [8, 16): the
    // array and the first slab come, the second slab fails. The first stays,
    // its blocks counted, and is not asked for again: one allocation, of the
    // second slab, is all the next try needs.
    Fault_Heap_Fail_After(2);
    EXPECT_EQ(Dbf_Alloc_Record(kTable, First_Of_Block(9)), nullptr);
    Fault_Heap_Reset();
    EXPECT_EQ(d->block_count, 8u);
    EXPECT_EQ(d->slab_end, 8u);
    EXPECT_EQ(d->high_water, before.high_water);
    uint8_t *block4 = d->blocks[4];
    {
        FaultHeapScope only_one(1);
        ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(9)), nullptr);
    }
    EXPECT_EQ(d->blocks[4], block4);
    EXPECT_EQ(d->block_count, 10u);
    EXPECT_EQ(d->slab_end, 16u);
}

TEST_F(DbfSlabTest, TruncateFreesTheSlabsBeyondTheKeptBlocksAndClearsTheRestOfItsSlab) {
    for (uint32_t b = 0; b < 12; ++b) {
        auto *r = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, First_Of_Block(b) + 1));
        ASSERT_NE(r, nullptr);
        std::memset(r, 0xC3, kSize);
    }
    // Keep blocks 0 to 5: slab [4, 8) stays, slab [8, 16) goes.
    ASSERT_EQ(Dbf_Truncate(kTable, First_Of_Block(5) + 1), kDbfOk);
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    EXPECT_EQ(d->block_count, 6u);
    EXPECT_EQ(d->slab_end, 8u);
    // The kept block keeps its bytes beyond the count; the dropped blocks of
    // the kept slab come back zero, without asking the heap.
    auto *kept = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, First_Of_Block(5) + 1));
    EXPECT_EQ(kept[0], 0xC3);
    ASSERT_TRUE(Obtainable_Without_Memory(First_Of_Block(6) + 1));
    ASSERT_TRUE(Obtainable_Without_Memory(First_Of_Block(7) + 1));
    const auto *r6 = static_cast<const uint8_t *>(Dbf_Get_Record(kTable, First_Of_Block(6) + 1));
    const auto *r7 = static_cast<const uint8_t *>(Dbf_Get_Record(kTable, First_Of_Block(7) + 1));
    for (uint32_t k = 0; k < kSize; ++k) {
        ASSERT_EQ(r6[k], 0) << k;
        ASSERT_EQ(r7[k], 0) << k;
    }
    // Slab [8, 16) was freed: block 8 needs the heap again, and comes zero.
    EXPECT_FALSE(Obtainable_Without_Memory(First_Of_Block(8) + 1));
    const auto *r8 = static_cast<const uint8_t *>(Dbf_Alloc_Record(kTable, First_Of_Block(8) + 1));
    ASSERT_NE(r8, nullptr);
    for (uint32_t k = 0; k < kSize; ++k) ASSERT_EQ(r8[k], 0) << k;
    // Truncating to a count inside block 1 frees slabs [2, 4) onwards.
    ASSERT_EQ(Dbf_Truncate(kTable, First_Of_Block(1) + 1), kDbfOk);
    EXPECT_EQ(d->block_count, 2u);
    EXPECT_EQ(d->slab_end, 2u);
    EXPECT_FALSE(Obtainable_Without_Memory(First_Of_Block(2)));
}

// ---- Kept large slabs -----------------------------------------------------
//
// Truncating a table to 0, as every close of the database does, keeps its
// large slabs for the next tables, up to kDbfKeptBytes.

TEST_F(DbfSlabTest, ALargeSlabLetGoIsKeptAndTheNextTableGetsItCleared) {
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(20)), nullptr);
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    uint8_t *const large = d->blocks[16];
    for (uint32_t b = 16; b <= 20; ++b) std::memset(d->blocks[b], 0xC3, kPerBlock * kSize);
    EXPECT_EQ(Dbf_Kept_Bytes(), 0u);
    ASSERT_EQ(Dbf_Truncate(kTable, 0), kDbfOk);
    EXPECT_EQ(Dbf_Kept_Bytes(), kDbfLargeSlabBytes);
    EXPECT_EQ(d->blocks, nullptr);

    // Another table, of 72-byte records (4608-byte blocks): growing slabs up
    // to block 128, then large slabs of 1820 blocks. Its block array and
    // its eight growing slabs are all it asks the heap for: the large slab
    // is the kept one, its old bytes cleared as its blocks go out.
    constexpr int16_t kOther = 9;
    constexpr uint32_t kBlock = 64 * 72;
    ASSERT_EQ(Dbf_Open(kOther, 72, 6), kDbfOk);
    {
        FaultHeapScope only(9);
        ASSERT_NE(Dbf_Alloc_Record(kOther, 64 * 129 + 5), nullptr);
    }
    const TableDescriptor *o = Dbf_Descriptor(kOther);
    EXPECT_EQ(o->blocks[128], large);
    EXPECT_EQ(o->slab_end, 128u + 1820u);
    EXPECT_EQ(Dbf_Kept_Bytes(), 0u);
    for (uint32_t k = 0; k < 2 * kBlock; ++k) ASSERT_EQ(large[k], 0) << k;
    // The blocks not handed out yet are cleared when they are.
    ASSERT_NE(Dbf_Alloc_Record(kOther, 64 * 141), nullptr);
    for (uint32_t k = 0; k < 12 * kBlock; ++k) ASSERT_EQ(o->blocks[130][k], 0) << k;
    // Truncating inside the large slab keeps it, its dropped blocks cleared.
    std::memset(o->blocks[128], 0x5A, 13 * kBlock);
    ASSERT_EQ(Dbf_Truncate(kOther, 64 * 129), kDbfOk);
    EXPECT_EQ(Dbf_Kept_Bytes(), 0u);
    ASSERT_NE(Dbf_Alloc_Record(kOther, 64 * 140), nullptr);
    EXPECT_EQ(o->blocks[128][kBlock - 1], 0x5A);  // a kept block keeps its bytes
    for (uint32_t k = kBlock; k < 13 * kBlock; ++k) ASSERT_EQ(o->blocks[128][k], 0) << k;
    // Releasing the module returns the kept slabs too.
    ASSERT_EQ(Dbf_Truncate(kOther, 0), kDbfOk);
    EXPECT_EQ(Dbf_Kept_Bytes(), kDbfLargeSlabBytes);
    Dbf_Release_All();
    EXPECT_EQ(Dbf_Kept_Bytes(), 0u);
}

TEST_F(DbfSlabTest, NoMoreThanTheBoundIsKept) {
    // One large slab more than the bound holds, one record in each.
    constexpr uint32_t kLarge = 128;
    const uint32_t slabs = static_cast<uint32_t>(kDbfKeptBytes / kDbfLargeSlabBytes) + 1;
    for (uint32_t s = 0; s < slabs; ++s) {
        ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(16 + s * kLarge)), nullptr) << s;
    }
    EXPECT_EQ(Dbf_Descriptor(kTable)->slab_end, 16 + slabs * kLarge);
    // Dropping the last one, then all of them: the bound is never passed.
    ASSERT_EQ(Dbf_Truncate(kTable, First_Of_Block(16 + (slabs - 1) * kLarge)), kDbfOk);
    EXPECT_EQ(Dbf_Kept_Bytes(), kDbfLargeSlabBytes);
    ASSERT_EQ(Dbf_Truncate(kTable, 0), kDbfOk);
    EXPECT_EQ(Dbf_Kept_Bytes(), kDbfKeptBytes);
}

TEST_F(DbfSlabTest, WithSlabsKeptAFailingSlabStillFailsWithFive) {
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(16)), nullptr);
    ASSERT_EQ(Dbf_Truncate(kTable, 0), kDbfOk);
    ASSERT_EQ(Dbf_Kept_Bytes(), kDbfLargeSlabBytes);
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    {
        // The block array and the five growing slabs come from the heap,
        // the first large slab is the kept one, the second fails: its
        // mapping, then its pieces of 64, 32, 16, 8, 4, 2 and 1 blocks.
        FaultHeapScope only(6);
        EXPECT_EQ(Dbf_Alloc_Record(kTable, First_Of_Block(144)), nullptr);
        EXPECT_EQ(Fault_Heap_Failures(), 1 + 7);
    }
    EXPECT_EQ(Dbf_Last_Error(), kDbfNoBlockMemory);
    EXPECT_EQ(Dbf_Table_Error(kTable), kDbfNoBlockMemory);
    EXPECT_EQ(d->block_count, 144u);  // the slabs it has, counted
    EXPECT_EQ(d->high_water, 0u);
    EXPECT_EQ(Dbf_Kept_Bytes(), 0u);
    // Its blocks are all zero, the kept slab's old bytes cleared.
    for (uint32_t b = 16; b < 144; ++b) {
        for (uint32_t k = 0; k < kPerBlock * kSize; k += 256) ASSERT_EQ(d->blocks[b][k], 0) << b;
    }
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(144)), nullptr);
    EXPECT_EQ(d->slab_end, 272u);
}

// ---- A large slab the system will not map whole ------------------------------
//
// The address space in holes of at most `largest` bytes: the 8 MiB mapping
// of slab [16, 144) is refused, and its blocks come from the heap in pieces
// of `piece` blocks (each piece one header larger than its blocks).
struct PieceCase {
    size_t largest;
    uint32_t piece;
};
constexpr size_t kBlockBytes = size_t{16} * 4096;
constexpr PieceCase kPieceCases[] = {
    {kDbfLargeSlabBytes - 1, 64},  // half the slab fits
    {size_t{4} << 20, 32},         // 4 MiB holes: 4 MiB and a header do not fit
    {kBlockBytes + 64, 1},         // one block and its header, no more
};

TEST_F(DbfSlabTest, ALargeSlabTheSystemWillNotMapComesInPiecesDownToOneBlock) {
    for (const PieceCase &c : kPieceCases) {
        SCOPED_TRACE(c.piece);
        Dbf_Release_All();
        ASSERT_EQ(Dbf_Open(kTable, kSize, 4), kDbfOk);
        ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(16) - 1), nullptr);  // the growing slabs
        const TableDescriptor *d = Dbf_Descriptor(kTable);
        Fault_Heap_Limit(c.largest);
        // Every block of the slab, zero, marked with its number.
        for (uint32_t b = 16; b < 144; ++b) {
            auto *r = static_cast<uint8_t *>(Dbf_Alloc_Record(kTable, First_Of_Block(b)));
            ASSERT_NE(r, nullptr) << b;
            for (uint32_t k = 0; k < kBlockBytes; k += 1024) ASSERT_EQ(d->blocks[b][k], 0) << b;
            r[0] = static_cast<uint8_t>(b);
        }
        Fault_Heap_Reset();
        EXPECT_EQ(d->slab_end, 144u);
        EXPECT_EQ(Dbf_Table_Error(kTable), 0);
        for (uint32_t b = 16; b < 144; ++b) {
            EXPECT_EQ(*static_cast<const uint8_t *>(Dbf_Get_Record(kTable, First_Of_Block(b))), b) << b;
            // Within a piece the blocks lie one after another.
            if ((b - 16) % c.piece != 0) {
                EXPECT_EQ(d->blocks[b], d->blocks[b - 1] + kBlockBytes) << b;
            }
        }
        // A run ends with its piece.
        uint32_t run = 0;
        ASSERT_NE(Dbf_Get_Run(kTable, First_Of_Block(16), &run), nullptr);
        EXPECT_EQ(run, c.piece * kPerBlock);
        ASSERT_NE(Dbf_Get_Run(kTable, First_Of_Block(143), &run), nullptr);
        EXPECT_EQ(run, Dbf_Descriptor(kTable)->high_water - First_Of_Block(143));

        // Truncated into the slab, it keeps its pieces and clears what it
        // drops; truncated before it, it lets them go (and a leak would show
        // under the sanitizers), none of them kept for later tables.
        const uint32_t keep = First_Of_Block(20);
        ASSERT_EQ(Dbf_Truncate(kTable, keep), kDbfOk);
        EXPECT_EQ(d->slab_end, 144u);
        const auto *dropped = static_cast<const uint8_t *>(Dbf_Alloc_Record(kTable, First_Of_Block(100)));
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped[0], 0);
        ASSERT_EQ(Dbf_Truncate(kTable, First_Of_Block(16)), kDbfOk);
        EXPECT_EQ(d->slab_end, 16u);
        EXPECT_EQ(d->pieces, nullptr);
        EXPECT_EQ(Dbf_Kept_Bytes(), 0u);
        // With room again, the slab is one mapping.
        ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(143)), nullptr);
        EXPECT_EQ(d->blocks[143], d->blocks[16] + 127 * kBlockBytes);
        EXPECT_EQ(d->pieces, nullptr);
    }
}

TEST_F(DbfSlabTest, NotOneBlockLeftFailsWithFiveAndKeepsNoPiece) {
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(16) - 1), nullptr);
    const TableDescriptor *d = Dbf_Descriptor(kTable);
    Fault_Heap_Limit(kBlockBytes);  // a block, but not its piece's header
    EXPECT_EQ(Dbf_Alloc_Record(kTable, First_Of_Block(16)), nullptr);
    // The mapping, then pieces of 64, 32, 16, 8, 4, 2 and 1 blocks.
    EXPECT_EQ(Fault_Heap_Failures(), 1 + 7);
    Fault_Heap_Reset();
    EXPECT_EQ(Dbf_Table_Error(kTable), kDbfNoBlockMemory);
    EXPECT_EQ(d->block_count, 16u);
    EXPECT_EQ(d->slab_end, 16u);
    EXPECT_EQ(d->pieces, nullptr);
    ASSERT_NE(Dbf_Alloc_Record(kTable, First_Of_Block(16)), nullptr);
    EXPECT_EQ(d->slab_end, 144u);
}

TEST_F(DbfTest, NoMemoryForTheBlockArrayFailsWithFive) {
    Open();
    FaultHeapScope fail;
    EXPECT_EQ(Dbf_Alloc_Record(kTable, 0), nullptr);
    EXPECT_EQ(Dbf_Last_Error(), kDbfNoBlockMemory);
    EXPECT_EQ(Dbf_Descriptor(kTable)->block_count, 0u);
}

}  // namespace
