// Tests of GeoFile: byte-exact overwrite semantics across the buffer window,
// the number of calls a patched save costs, and error and end-of-file
// reporting.
#include "fileio/geostream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The terminating zero is left out, so the result compares equal to a file that holds just the
// characters of s.
Bytes Text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// Returns the count the stream accepted, so a caller sees a refused or cut write as a number below
// strlen(s).
size_t Write_Text(GeoFile *f, const char *s) { return GeoFile_Write(f, s, std::strlen(s)); }

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. If the call fails, pos keeps its -1, which no valid position equals,
// and the caller's own comparison fails too.
int64_t Tell(GeoFile *f) {
    int64_t pos = -1;
    EXPECT_EQ(GeoFile_Tell(f, &pos), 0);
    return pos;
}

// The standard fixes the output of mt19937, so the same n and seed give the same bytes on each
// platform and a failure can be repeated. Each byte is the low eight bits of one draw.
Bytes Pattern(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (uint8_t &b : out) {
        b = static_cast<uint8_t>(gen());
    }
    return out;
}

// /dev/full accepts an open and fails every write; absent on Windows.
bool Have_Dev_Full() {
    // Opened for reading, so the probe needs no write to succeed and cannot create a file where
    // the device is absent.
    std::FILE *fp = std::fopen("/dev/full", "rb");
    if (fp == nullptr) {
        return false;
    }
    std::fclose(fp);
    return true;
}

// ---- Writing: byte-exact results of writes, seeks and flushes -------------

struct ScriptOp {
    // The kind decides which of the two fields below counts. W, S and F fill the other with null
    // or 0, and the test's switch never reads it.
    enum Kind { kWrite, kSeek, kFlush } kind;
    const char *text;  // kWrite
    int64_t pos;       // kSeek
};

ScriptOp W(const char *text) { return {ScriptOp::kWrite, text, 0}; }
ScriptOp S(int64_t pos) { return {ScriptOp::kSeek, nullptr, pos}; }
ScriptOp F() { return {ScriptOp::kFlush, nullptr, 0}; }

// One script: the operations run in order on a fresh file opened with the given buffer size, and
// the closed file must then hold exactly the expected text. The stream holds a quarter more than
// the buffer size before it writes, so a size of 16 holds 20 bytes and a size of 4 holds 5.
struct ScriptCase {
    const char *name;
    size_t buffer;
    std::vector<ScriptOp> ops;
    const char *expected;
    // Set only where no operation needs the file's own position moved. In the kept-quarter case,
    // 21 bytes are written, the first 16 leave, and the patch at 17 still falls into the window
    // that now starts at 16.
    bool in_memory;  // every seek stays within the window: no seek calls
};

TEST(GeoFileWrite, ScriptsGiveTheBytesOfAPlainSeekableFile) {
    const ScriptCase cases[] = {
        {"patch inside the window",
         16,
         {W("0123456789"), S(2), W("ab"), S(10), W("XYZ")},
         "01ab456789XYZ",
         true},
        // 16-byte buffer: 20 bytes are held, 16 written when full, 4 kept.
        {"patch of bytes already flushed",
         16,
         {W("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"), S(1), W("pq"), S(40), W("!")},
         "ApqDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd!",
         false},
        {"patch straddling the window's start",
         16,
         {W("abcdefghijklmnopqrstuvwx"), S(14), W("XYZW"), S(24), W("!")},
         "abcdefghijklmnXYZWstuvwx!",
         false},
        {"patch of the kept quarter after a flush",
         16,
         {W("abcdefghijklmnopqrstu"), S(17), W("QR"), S(21), W("!")},
         "abcdefghijklmnopqQRtu!",
         true},
        {"overwrite running past the end", 4, {W("0123456789"), S(8), W("abcdef")}, "01234567abcdef", false},
        {"flush from the middle of the window",
         16,
         {W("0123456789"), S(3), F(), W("ab"), S(10), W("Z")},
         "012ab56789Z",
         false},
        {"flush from the middle, then fill the buffer",
         16,
         {W("0123456789"), S(3), F(), W("abcdefghijklmnopqrstuvwxy")},
         "012abcdefghijklmnopqrstuvwxy",
         false},
        {"one-byte buffer", 1, {W("hello"), S(0), W("J"), S(5), W("!")}, "Jello!", false},
        {"rewrite everything from the start",
         8,
         {W("aaaaaaaaaaaa"), S(0), W("bbbbbbbbbbbb")},
         "bbbbbbbbbbbb",
         false},
        {"seek back and forth without writing",
         4,
         {W("abcdefghij"), S(0), S(10), S(3), S(10), W("k")},
         "abcdefghijk",
         false},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile tmp(c.name);
        GeoFile *f = GeoFile_Open(tmp.path(), "wb", c.buffer);
        ASSERT_NE(f, nullptr);
        // Where a plain file would stand: a write moves it by its length, a seek sets it, and a
        // flush leaves it alone, even a flush made in the middle of the window.
        int64_t expected_pos = 0;
        for (const ScriptOp &op : c.ops) {
            switch (op.kind) {
                case ScriptOp::kWrite:
                    ASSERT_EQ(Write_Text(f, op.text), std::strlen(op.text));
                    expected_pos += static_cast<int64_t>(std::strlen(op.text));
                    break;
                case ScriptOp::kSeek:
                    ASSERT_EQ(GeoFile_Seek(f, op.pos), 0) << op.pos;
                    expected_pos = op.pos;
                    break;
                case ScriptOp::kFlush:
                    ASSERT_EQ(GeoFile_Flush(f), 0);
                    break;
            }
            // Checked after each operation, so a wrong position is reported at the step that
            // caused it and not only as wrong bytes at the end.
            ASSERT_EQ(Tell(f), expected_pos);
        }
        EXPECT_FALSE(GeoFile_Error(f));
        if (c.in_memory) {
            // Read before the close, because f must not be used after it.
            EXPECT_EQ(GeoFile_Get_Stats(f).seek_calls, 0u);
        }
        ASSERT_EQ(GeoFile_Close(f), 0);
        EXPECT_EQ(tmp.Contents(), Text(c.expected));
    }
}

TEST(GeoFileWrite, PatchesWithinTheWindowCostNoCalls) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb", 16);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Write_Text(f, "0123456789"), 10u);
    ASSERT_EQ(GeoFile_Seek(f, 0), 0);
    ASSERT_EQ(Write_Text(f, "x"), 1u);
    // Back to the end before the flush, so the held bytes go out in one write and the stream has
    // no reason to move the file's position afterwards.
    ASSERT_EQ(GeoFile_Seek(f, 10), 0);
    GeoFileStats stats = GeoFile_Get_Stats(f);
    EXPECT_EQ(stats.write_calls, 0u);
    EXPECT_EQ(stats.seek_calls, 0u);
    ASSERT_EQ(GeoFile_Flush(f), 0);
    stats = GeoFile_Get_Stats(f);
    EXPECT_EQ(stats.write_calls, 1u);
    EXPECT_EQ(stats.seek_calls, 0u);
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(tmp.Contents(), Text("x123456789"));
}

// Random writes, seeks and flushes against a vector standing for the file.
TEST(GeoFileWrite, RandomOperationsMatchAReferenceModel) {
    // A size of 0 asks for the default buffer. Sizes 1 and 2 are too small to keep a quarter (1/4
    // and 2/4 are 0 in whole numbers), while 100 keeps 25 bytes.
    const size_t buffers[] = {1, 2, 8, 16, 100, 0};
    for (size_t buffer : buffers) {
        SCOPED_TRACE("buffer " + std::to_string(buffer));
        TempFile tmp(std::to_string(buffer).c_str());
        GeoFile *f = GeoFile_Open(tmp.path(), "wb", buffer);
        ASSERT_NE(f, nullptr);
        // The seed depends on the buffer size, so each size runs its own sequence and repeats it
        // on the next run.
        std::mt19937 engine(1234u + static_cast<uint32_t>(buffer));
        auto gen = [&engine] { return static_cast<uint32_t>(engine()); };
        Bytes model;
        size_t cur = 0;
        for (int step = 0; step < 5000; ++step) {
            // Out of 12 rolls, 0 to 5 write, 6 seeks anywhere, 7 seeks to the end, 8 and 9 step
            // back a little, and 10 and 11 flush.
            const uint32_t roll = gen() % 12;
            if (roll < 6) {
                // Lengths run from 0 to 60, so the sequence includes empty writes and writes
                // several times larger than the small buffers.
                const Bytes data = Pattern(gen() % 61, gen());
                ASSERT_EQ(GeoFile_Write(f, data.data(), data.size()), data.size());
                // The model grows only when a write runs past its end; otherwise the bytes are
                // overwritten in place. With size 10 and cur 8, a 6-byte write gives size 14.
                if (model.size() < cur + data.size()) {
                    model.resize(cur + data.size());
                }
                std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(cur));
                cur += data.size();
            } else if (roll < 10) {
                // Far anywhere, near (as a patch does), or to the end.
                const size_t near = std::min<size_t>(cur, gen() % 24);
                // The modulus is size + 1 so that the end itself can be chosen and an empty model
                // does not divide by zero. near is capped at cur, so the unsigned subtraction
                // cannot wrap. cur thus stays within the model, as the stream refuses seeks past
                // the end.
                cur = roll == 6 ? gen() % (model.size() + 1) : roll == 7 ? model.size() : cur - near;
                ASSERT_EQ(GeoFile_Seek(f, static_cast<int64_t>(cur)), 0);
            } else {
                ASSERT_EQ(GeoFile_Flush(f), 0);
            }
            ASSERT_EQ(Tell(f), static_cast<int64_t>(cur)) << "step " << step;
        }
        ASSERT_EQ(GeoFile_Close(f), 0);
        EXPECT_EQ(tmp.Contents(), model);
    }
}

// ---- Writing through a ring of the caller's buffers, on a helper thread ----

// The stream of a save: count buffers of size bytes, a helper thread
// writing the full ones. Writes, seeks near and far, patches behind the
// position (into bytes still buffered, under way on the helper, or on the
// disk) and flushes give the bytes of a plain file; one buffer, or small
// ones, take the same paths without the helper.
TEST(GeoFileOverlapped, RandomOperationsMatchAReferenceModel) {
    struct Case {
        int count;
        // The whole capacity of one buffer, unlike the size given to GeoFile_Open: 20 here matches
        // an open with 16, since 16 bytes go out at a time and 4 are kept.
        size_t size;  // a fifth of it is the kept quarter
    };
    const Case cases[] = {{1, 20}, {2, 5}, {2, 20}, {3, 40}, {4, 20}, {4, 100}, {6, 80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " buffers of " + std::to_string(c.size));
        TempFile tmp((std::to_string(c.count) + "x" + std::to_string(c.size)).c_str());
        // storage owns the memory and buffers only points into it. Neither may be resized while
        // the stream is attached, and storage must live until the detach.
        std::vector<Bytes> storage(static_cast<size_t>(c.count), Bytes(c.size));
        std::vector<uint8_t *> buffers;
        for (Bytes &b : storage) buffers.push_back(b.data());
        const FileHandle fh = File_Open_Write(tmp.path(), FileWrite::Emptying);
        ASSERT_NE(fh, kNoFile);
        GeoFile f;
        ASSERT_TRUE(GeoFile_Attach_Storage(&f, fh, 0, buffers.data(), c.count, c.size));
        // With two or more buffers the ring is in use, capped at kGeoFileRing; with a single
        // buffer its size is 0 and the writes happen on the calling thread.
        EXPECT_EQ(f.ring_size, c.count >= 2 ? std::min(c.count, kGeoFileRing) : 0) << "the helper writes";
        std::mt19937 engine(99u + static_cast<uint32_t>(c.count * 1000 + c.size));
        auto gen = [&engine] { return static_cast<uint32_t>(engine()); };
        Bytes model;
        size_t cur = 0;
        for (int step = 0; step < 5000; ++step) {
            // Out of 14 rolls, 0 to 6 write, 7 to 9 seek, 10 to 12 patch and 13 flushes. While the
            // file is shorter than the 4 bytes of a patch, the patch rolls flush instead.
            const uint32_t roll = gen() % 14;
            if (roll < 7) {
                const Bytes data = Pattern(gen() % 61, gen());
                ASSERT_EQ(GeoFile_Write(&f, data.data(), data.size()), data.size());
                if (model.size() < cur + data.size()) model.resize(cur + data.size());
                std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(cur));
                cur += data.size();
            } else if (roll < 10) {
                const size_t near = std::min<size_t>(cur, gen() % 24);
                cur = roll == 7 ? gen() % (model.size() + 1) : roll == 8 ? model.size() : cur - near;
                ASSERT_EQ(GeoFile_Seek(&f, static_cast<int64_t>(cur)), 0);
            } else if (roll < 13 && model.size() >= 4) {
                // A length patched behind the position: near it mostly.
                const size_t back = std::min<size_t>(model.size() - 4, roll == 10 ? gen() % 400 : gen() % 40);
                // Counted from the end of the file and not from cur, so after a seek back a patch
                // can also land at or beyond the position. With 100 bytes and back 30, it covers
                // 66 to 69.
                const size_t at = model.size() - 4 - back;
                const Bytes patch = Pattern(4, gen());
                ASSERT_EQ(GeoFile_Patch(&f, static_cast<int64_t>(at), patch.data(), patch.size()), 0);
                std::copy(patch.begin(), patch.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                ASSERT_EQ(GeoFile_Flush(&f), 0);
            }
            // A patch does not touch cur in the model, so this also checks that GeoFile_Patch
            // leaves the stream's position where it was.
            ASSERT_EQ(Tell(&f), static_cast<int64_t>(cur)) << "step " << step;
        }
        // Starts as false so that only the detach can make it true. The next test starts it as
        // true for the same reason.
        bool ok = false;
        // The detach ends the stream but leaves the handle open for its caller to close. Bytes
        // still held must be on their way to the file by then, or the comparison with the model
        // would find them missing.
        EXPECT_EQ(GeoFile_Detach(&f, &ok), fh);
        EXPECT_TRUE(ok);
        ASSERT_EQ(File_Close(fh), 0);
        EXPECT_EQ(tmp.Contents(), model);
    }
}

// A write that fails on the helper thread shows at the stream's next
// transfer: the error indicator is set, nothing more is written, and the
// detach reports the failure. A file open only for reading refuses every
// write.
TEST(GeoFileOverlapped, AWriteThatFailsOnTheHelperFailsTheStream) {
    TempFile tmp;
    const Bytes earlier = Text("the earlier bytes");
    tmp.Fill(earlier);
    const FileHandle fh = File_Open_Read(tmp.path());
    ASSERT_NE(fh, kNoFile);
    std::vector<Bytes> storage(4, Bytes(20));
    uint8_t *buffers[] = {storage[0].data(), storage[1].data(), storage[2].data(), storage[3].data()};
    GeoFile f;
    ASSERT_TRUE(GeoFile_Attach_Storage(&f, fh, 0, buffers, 4, 20));
    ASSERT_EQ(f.ring_size, 4);
    // 16 bytes a write: the first full buffer goes to the helper, the
    // later ones wait for it and meet its failure.
    const Bytes data = Pattern(200, 7);
    // Only a short count is required, not an exact one: bytes are accepted into the buffers before
    // the helper's failure is noticed, so the count says nothing exact about what reached the
    // file.
    EXPECT_LT(GeoFile_Write(&f, data.data(), data.size()), data.size());
    EXPECT_TRUE(GeoFile_Error(&f));
    const uint64_t writes = GeoFile_Get_Stats(&f).write_calls;
    EXPECT_EQ(GeoFile_Write(&f, data.data(), 1), 0u);
    EXPECT_EQ(GeoFile_Flush(&f), -1);
    EXPECT_EQ(GeoFile_Get_Stats(&f).write_calls, writes) << "no write attempted after the error";
    bool ok = true;
    // The handle comes back even after a failure, since closing it remains the caller's duty.
    EXPECT_EQ(GeoFile_Detach(&f, &ok), fh);
    EXPECT_FALSE(ok);
    ASSERT_EQ(File_Close(fh), 0);
    EXPECT_EQ(tmp.Contents(), earlier);
}

// Storage the stream cannot use is refused, the file left to the caller.
TEST(GeoFileOverlapped, AttachRefusesNoFileNoBuffersAndTinyOnes) {
    TempFile tmp;
    const FileHandle fh = File_Open_Write(tmp.path(), FileWrite::Emptying);
    ASSERT_NE(fh, kNoFile);
    Bytes storage(20);
    uint8_t *buffers[] = {storage.data()};
    GeoFile f;
    // Each call spoils one argument and keeps the others usable, so each refusal has a single
    // cause. Nothing is ever attached, hence no detach.
    EXPECT_FALSE(GeoFile_Attach_Storage(&f, kNoFile, 0, buffers, 1, 20));
    EXPECT_FALSE(GeoFile_Attach_Storage(&f, fh, -1, buffers, 1, 20));
    EXPECT_FALSE(GeoFile_Attach_Storage(&f, fh, 0, nullptr, 1, 20));
    EXPECT_FALSE(GeoFile_Attach_Storage(&f, fh, 0, buffers, 0, 20));
    // Four bytes are too few; the smallest size that the random test attaches is 5, which sends 4
    // and keeps 1.
    EXPECT_FALSE(GeoFile_Attach_Storage(&f, fh, 0, buffers, 1, 4));
    EXPECT_EQ(File_Close(fh), 0) << "the file is still the caller's, open";
}

TEST(GeoFileWrite, SeekOutsideTheWrittenFileFailsAndKeepsThePosition) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb", 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GeoFile_Seek(f, 0), 0);
    // Valid targets run from 0 to the end of what was written, the end included. In an empty file
    // that leaves only 0, so a seek cannot open a gap.
    EXPECT_EQ(GeoFile_Seek(f, 1), -1);
    ASSERT_EQ(Write_Text(f, "0123456789"), 10u);
    ASSERT_EQ(GeoFile_Seek(f, 7), 0);
    // The file holds 10 bytes, so 11 is the first position out of range. The two extremes catch a
    // bounds check whose arithmetic would overflow.
    const int64_t bad[] = {11, -1, INT64_MAX, INT64_MIN};
    for (int64_t pos : bad) {
        EXPECT_EQ(GeoFile_Seek(f, pos), -1) << pos;
        EXPECT_EQ(Tell(f), 7);
    }
    // A refused seek is reported by its result alone. Were the error indicator set, the write
    // below would be refused.
    EXPECT_FALSE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Seek(f, 10), 0);
    ASSERT_EQ(Write_Text(f, "A"), 1u);
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(tmp.Contents(), Text("0123456789A"));
}

// The writer's pattern: a 2-byte length, the record, then the length
// patched once the record's size is known. The calls must grow with the
// bytes written, not with the records.
TEST(GeoFileWrite, RecordLengthPatchesCostCallsPerBufferNotPerRecord) {
    constexpr int kRecords = 10000;
    constexpr size_t kRecordBytes = 30;
    // 10,000 records of 32 bytes are 320,000 bytes. The 1000-byte buffer may therefore make 322
    // writes, where one call per record would make at least 10,000.
    constexpr uint64_t kTotal = kRecords * (2 + kRecordBytes);
    struct Case {
        size_t buffer;
        uint64_t max_writes;
        uint64_t max_seeks;
    };
    const Case cases[] = {
        {0, kTotal / kGeoFileDefaultBuffer + 2, 0},
        // A multiple of the record size: no record straddles a flush.
        {32 * 1024, kTotal / (32 * 1024) + 2, 0},
        // Records straddle flushes, but their prefixes stay in the kept
        // quarter (250 bytes).
        {1000, kTotal / 1000 + 2, 0},
        // A prefix 32 bytes back is beyond the kept 10 bytes: such a patch
        // costs a seek there and back and a write of its own.
        {40, 3 * (kTotal / 40) + 2, 2 * (kTotal / 40) + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buffer));
        TempFile tmp(std::to_string(c.buffer).c_str());
        GeoFile *f = GeoFile_Open(tmp.path(), "wb", c.buffer);
        ASSERT_NE(f, nullptr);
        for (int r = 0; r < kRecords; ++r) {
            const int64_t prefix = Tell(f);
            // The two zero bytes reserve the place of the length, which is not yet known. They
            // must be written, as the stream cannot seek over bytes that do not exist.
            const uint8_t zero[2] = {0, 0};
            ASSERT_EQ(GeoFile_Write(f, zero, 2), 2u);
            uint8_t record[kRecordBytes];
            for (size_t i = 0; i < kRecordBytes; ++i) {
                record[i] = static_cast<uint8_t>(r + static_cast<int>(i));
            }
            ASSERT_EQ(GeoFile_Write(f, record, kRecordBytes), kRecordBytes);
            const int64_t end = Tell(f);
            // The record's own size without its prefix: 32 - 0 - 2 = 30 for the first one, stored
            // low byte first as 30, 0.
            const int64_t length = end - prefix - 2;
            const uint8_t le[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
            ASSERT_EQ(GeoFile_Seek(f, prefix), 0);
            ASSERT_EQ(GeoFile_Write(f, le, 2), 2u);
            // Without this return, the next record would overwrite the one just written, right
            // after its length.
            ASSERT_EQ(GeoFile_Seek(f, end), 0);
        }
        // Flushed before the counts are read, so the write of the last, partly filled buffer is
        // included.
        ASSERT_EQ(GeoFile_Flush(f), 0);
        const GeoFileStats stats = GeoFile_Get_Stats(f);
        EXPECT_LE(stats.write_calls, c.max_writes);
        EXPECT_LE(stats.seek_calls, c.max_seeks);
        ASSERT_EQ(GeoFile_Close(f), 0);

        const Bytes bytes = tmp.Contents();
        ASSERT_EQ(bytes.size(), kTotal);
        for (int r = 0; r < kRecords; ++r) {
            const size_t at = static_cast<size_t>(r) * (2 + kRecordBytes);
            ASSERT_EQ(bytes[at], kRecordBytes) << "record " << r;
            ASSERT_EQ(bytes[at + 1], 0) << "record " << r;
            for (size_t i = 0; i < kRecordBytes; ++i) {
                ASSERT_EQ(bytes[at + 2 + i], static_cast<uint8_t>(r + static_cast<int>(i)))
                    << "record " << r << " byte " << i;
            }
        }
    }
}

// ---- Reading --------------------------------------------------------------

TEST(GeoFileRead, PiecesReassembleTheFileWithFewReadCalls) {
    struct Case {
        size_t buffer;
        size_t piece;
    };
    // The pairs cover pieces smaller than, equal to and larger than the buffer, and pieces that do
    // not divide the file: 1000 bytes in pieces of 7 end with a read of 6.
    const Case cases[] = {{1, 1}, {3, 2}, {16, 5}, {16, 16}, {16, 40}, {0, 7}};
    const Bytes data = Pattern(1000, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buffer) + " piece " + std::to_string(c.piece));
        TempFile tmp;
        tmp.Fill(data);
        GeoFile *f = GeoFile_Open(tmp.path(), "rb", c.buffer);
        ASSERT_NE(f, nullptr);
        Bytes got;
        Bytes piece(c.piece);
        size_t n = 0;
        while ((n = GeoFile_Read(f, piece.data(), piece.size())) > 0) {
            got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_EQ(Tell(f), static_cast<int64_t>(got.size()));
        }
        EXPECT_EQ(got, data);
        EXPECT_TRUE(GeoFile_Eof(f));
        EXPECT_FALSE(GeoFile_Error(f));
        const size_t buffer = c.buffer != 0 ? c.buffer : kGeoFileDefaultBuffer;
        // The larger of buffer and piece sets the limit. For a buffer of 16 and pieces of 40 it is
        // 1000/40 + 2 = 27 calls, which cannot be met by fetching 16 bytes at a time, as that
        // takes 63.
        EXPECT_LE(GeoFile_Get_Stats(f).read_calls, data.size() / std::max(buffer, c.piece) + 2);
        EXPECT_EQ(GeoFile_Close(f), 0);
    }
}

TEST(GeoFileRead, EndOfFileIsSetByAShortReadAndIsSticky) {
    TempFile tmp;
    tmp.Fill(Text("0123456789"));
    GeoFile *f = GeoFile_Open(tmp.path(), "rb", 4);
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(GeoFile_Read(f, buf, 4), 4u);
    EXPECT_EQ(GeoFile_Read(f, buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_FALSE(GeoFile_Eof(f)) << "reading exactly the rest is not a short read";
    EXPECT_EQ(GeoFile_Read(f, buf, 1), 0u);
    EXPECT_TRUE(GeoFile_Eof(f));
    EXPECT_EQ(GeoFile_Read(f, buf, 1), 0u);
    EXPECT_TRUE(GeoFile_Eof(f));
    EXPECT_FALSE(GeoFile_Error(f));

    // A seek clears it and the bytes are there again; a short read sets it.
    ASSERT_EQ(GeoFile_Seek(f, 8), 0);
    EXPECT_FALSE(GeoFile_Eof(f));
    EXPECT_EQ(GeoFile_Read(f, buf, 5), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_TRUE(GeoFile_Eof(f));
    // Clears the end-of-file mark but does not move the position, so the next read again finds
    // nothing at 10 and sets the mark once more.
    GeoFile_Clear_Error(f);
    EXPECT_FALSE(GeoFile_Eof(f));
    EXPECT_EQ(GeoFile_Read(f, buf, 1), 0u);
    EXPECT_TRUE(GeoFile_Eof(f));
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(GeoFileRead, SeeksInsideAndOutsideTheWindowReadTheRightBytes) {
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) {
        // Each byte equals its offset, so a wrong value below tells which place in the file it was
        // read from.
        data[i] = static_cast<uint8_t>(i);
    }
    TempFile tmp;
    tmp.Fill(data);
    struct Case {
        int64_t pos;
        bool in_window;  // the first 16 bytes are buffered
    };
    // Position 16 is one past the buffered bytes, yet costs no seek: the file itself already
    // stands there after the first fill. From 97, the three bytes read are the last in the file.
    const Case cases[] = {{5, true}, {0, true}, {16, true}, {50, false}, {97, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("seek to " + std::to_string(c.pos));
        GeoFile *f = GeoFile_Open(tmp.path(), "rb", 16);
        ASSERT_NE(f, nullptr);
        uint8_t buf[3] = {};
        ASSERT_EQ(GeoFile_Read(f, buf, 3), 3u);
        const uint64_t seeks = GeoFile_Get_Stats(f).seek_calls;
        ASSERT_EQ(GeoFile_Seek(f, c.pos), 0);
        EXPECT_EQ(GeoFile_Get_Stats(f).seek_calls, seeks + (c.in_window ? 0 : 1));
        ASSERT_EQ(GeoFile_Read(f, buf, 3), 3u);
        EXPECT_EQ(Tell(f), c.pos + 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buf[i], static_cast<uint8_t>(c.pos + i));
        }
        EXPECT_EQ(GeoFile_Close(f), 0);
    }
}

TEST(GeoFileRead, SeekIsBoundedByTheFileSize) {
    TempFile tmp;
    tmp.Fill(Text("abcdef"));
    GeoFile *f = GeoFile_Open(tmp.path(), "rb", 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GeoFile_Seek(f, 7), -1);
    EXPECT_EQ(GeoFile_Seek(f, -1), -1);
    EXPECT_EQ(Tell(f), 0);
    // The end itself is a valid target; reading there gives end of file and not an error.
    ASSERT_EQ(GeoFile_Seek(f, 6), 0);
    char c = 0;
    EXPECT_EQ(GeoFile_Read(f, &c, 1), 0u);
    EXPECT_TRUE(GeoFile_Eof(f));
    EXPECT_FALSE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Close(f), 0);
}

// ---- Opening, direction and errors ----------------------------------------

TEST(GeoFileOpen, RefusesUnknownModesAndMissingFiles) {
    TempFile tmp;
    // The mode must match "rb" or "wb" exactly, case included. Near misses such as "r+b" are
    // refused and not taken for the closest known mode.
    const char *modes[] = {"w", "r", "ab", "r+b", "wb+", "", "WB"};
    for (const char *mode : modes) {
        EXPECT_EQ(GeoFile_Open(tmp.path(), mode), nullptr) << '"' << mode << '"';
    }
    // Also shows that none of the refused modes above created the file on its way to failing.
    EXPECT_EQ(GeoFile_Open(tmp.path(), "rb"), nullptr) << "the file does not exist";
    const std::string in_missing_dir = testing::TempDir() + "no_such_dir_9f3a/x.bin";
    EXPECT_EQ(GeoFile_Open(in_missing_dir.c_str(), "wb"), nullptr);
    EXPECT_EQ(GeoFile_Open(nullptr, "wb"), nullptr);
    EXPECT_EQ(GeoFile_Open(tmp.path(), nullptr), nullptr);
}

TEST(GeoFileOpen, WriteModeEmptiesAnExistingFile) {
    TempFile tmp;
    tmp.Fill(Text("old contents"));
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Write_Text(f, "new"), 3u);
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(tmp.Contents(), Text("new"));
}

TEST(GeoFileErrors, WrongDirectionSetsTheErrorWhichStopsWritesUntilCleared) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb", 8);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(GeoFile_Error(f));
    char c = 0;
    EXPECT_EQ(GeoFile_Read(f, &c, 1), 0u);
    EXPECT_TRUE(GeoFile_Error(f));
    // The refused bytes are dropped, not kept for later: once the error is cleared, only "kept"
    // reaches the file.
    EXPECT_EQ(Write_Text(f, "lost"), 0u);
    EXPECT_EQ(GeoFile_Flush(f), -1);
    EXPECT_TRUE(GeoFile_Error(f));
    GeoFile_Clear_Error(f);
    EXPECT_FALSE(GeoFile_Error(f));
    EXPECT_EQ(Write_Text(f, "kept"), 4u);
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(tmp.Contents(), Text("kept"));

    f = GeoFile_Open(tmp.path(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Write_Text(f, "x"), 0u);
    EXPECT_TRUE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Read(f, &c, 1), 0u) << "nothing is read while the error is set";
    // Closing a reader succeeds with the error set, as no data can be lost. A writer in the same
    // state fails its close, as the next test shows.
    EXPECT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(tmp.Contents(), Text("kept"));
}

TEST(GeoFileErrors, CloseOfAWriterWhoseErrorIsSetFails) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    char c = 0;
    GeoFile_Read(f, &c, 1);
    ASSERT_TRUE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Close(f), -1);
}

TEST(GeoFileErrors, NullStreamIsRefused) {
    int64_t pos = 0;
    EXPECT_EQ(GeoFile_Close(nullptr), -1);
    EXPECT_EQ(GeoFile_Tell(nullptr, &pos), -1);
    EXPECT_EQ(GeoFile_Seek(nullptr, 0), -1);
    EXPECT_EQ(GeoFile_Flush(nullptr), -1);
    EXPECT_EQ(GeoFile_Write(nullptr, "x", 1), 0u);
    // A null stream counts as failed, so a caller that checks only the indicator still notices an
    // open that did not work.
    EXPECT_TRUE(GeoFile_Error(nullptr));

    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GeoFile_Tell(f, nullptr), -1);
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(GeoFileErrors, DevFullFailsFlushAndClose) {
    if (!Have_Dev_Full()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    GeoFile *f = GeoFile_Open("/dev/full", "wb", 64);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Write_Text(f, "0123456789"), 10u) << "still buffered";
    EXPECT_FALSE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Flush(f), -1);
    EXPECT_TRUE(GeoFile_Error(f));
    const uint64_t writes = GeoFile_Get_Stats(f).write_calls;
    EXPECT_EQ(Write_Text(f, "more"), 0u);
    EXPECT_EQ(GeoFile_Flush(f), -1);
    EXPECT_EQ(GeoFile_Get_Stats(f).write_calls, writes) << "no write attempted after the error";
    EXPECT_TRUE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Close(f), -1);
}

TEST(GeoFileErrors, DevFullFailsAWriteThatOverflowsTheBuffer) {
    if (!Have_Dev_Full()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    GeoFile *f = GeoFile_Open("/dev/full", "wb", 16);
    ASSERT_NE(f, nullptr);
    const Bytes data = Pattern(40, 3);
    // 20 bytes fit (16 and the kept quarter); the flush for the 21st fails.
    EXPECT_EQ(GeoFile_Write(f, data.data(), data.size()), 20u);
    EXPECT_TRUE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Close(f), -1);
}

TEST(GeoFileErrors, DevFullFailsCloseWithoutAnExplicitFlush) {
    if (!Have_Dev_Full()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    GeoFile *f = GeoFile_Open("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Write_Text(f, "abc"), 3u);
    // With no flush before it, the close is the first to send the three bytes and the last that
    // can report their loss, so its result must be checked by callers.
    EXPECT_EQ(GeoFile_Close(f), -1);
}

TEST(GeoFileErrors, DevFullErrorAlsoStopsSeeksOutOfTheWindow) {
    if (!Have_Dev_Full()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // A buffer of 8 holds 10 bytes, 8 and the kept quarter of 2, so the eleventh byte is the first
    // to force a write.
    GeoFile *f = GeoFile_Open("/dev/full", "wb", 8);
    ASSERT_NE(f, nullptr);
    // Fill the 10 bytes held: nothing has reached the file yet.
    ASSERT_EQ(Write_Text(f, "0123456789"), 10u);
    ASSERT_EQ(GeoFile_Seek(f, 2), 0) << "inside the window";
    ASSERT_EQ(GeoFile_Seek(f, 10), 0);
    ASSERT_FALSE(GeoFile_Error(f));
    EXPECT_EQ(Write_Text(f, "A"), 0u) << "needs a flush, which fails";
    EXPECT_TRUE(GeoFile_Error(f));
    EXPECT_EQ(GeoFile_Seek(f, 0), -1);
    // Neither the refused write nor the refused seek moved the position.
    EXPECT_EQ(Tell(f), 10);
    EXPECT_EQ(GeoFile_Close(f), -1);
}

// GeoFile_Patch overwrites earlier bytes and leaves the position alone,
// in memory while they are buffered and through the file once they are not.
TEST(GeoFilePatch, OverwritesInAndOutOfTheBufferAndKeepsThePosition) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb", 8);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(GeoFile_Write(f, "0123456789abcdefghij", 20), 20u);  // the first bytes left the buffer
    const GeoFileStats before = GeoFile_Get_Stats(f);
    // Of the 20 bytes, 8 leave when the 11th arrives and 8 more at the 19th, so offsets 16 to 19
    // are still in memory.
    ASSERT_EQ(GeoFile_Patch(f, 18, "XY", 2), 0);  // still buffered: no call
    EXPECT_EQ(GeoFile_Get_Stats(f).seek_calls, before.seek_calls);
    // This one has to go through the file, after which the stream must return to its place: the
    // "!" below has to land at 20 and not behind the patch.
    ASSERT_EQ(GeoFile_Patch(f, 1, "AB", 2), 0);  // on disk already
    int64_t pos = -1;
    ASSERT_EQ(GeoFile_Tell(f, &pos), 0);
    EXPECT_EQ(pos, 20);
    ASSERT_EQ(GeoFile_Write(f, "!", 1), 1u);
    // The file is 21 bytes long and this patch would end at 27. It is refused as a whole, without
    // overwriting the "!", since a patch may not lengthen the file.
    EXPECT_EQ(GeoFile_Patch(f, 20, "toolong", 7), -1);  // beyond what was written
    EXPECT_EQ(GeoFile_Patch(f, -1, "x", 1), -1);
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_EQ(tmp.Contents(), Text("0AB3456789abcdefghXY!"));
}

TEST(GeoFilePatch, RefusesAReadingOrFailedStream) {
    TempFile tmp;
    tmp.Fill(Text("abc"));
    GeoFile *r = GeoFile_Open(tmp.path(), "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GeoFile_Patch(r, 0, "x", 1), -1);
    EXPECT_EQ(GeoFile_Close(r), 0);
    EXPECT_EQ(GeoFile_Patch(nullptr, 0, "x", 1), -1);
    EXPECT_EQ(tmp.Contents(), Text("abc"));
}

}  // namespace
