// Tests of positions past what 32 bits hold, on every target: the stream
// writes, patches, seeks and reads there (on a sparse file, so that nothing
// of that size is written), and the file's 32-bit fields refuse a position
// they cannot hold instead of wrapping it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "runtime/files.h"
#include "test_files.h"

namespace {

// Past 4 GiB: neither a signed nor an unsigned 32-bit position holds it.
constexpr int64_t kFar = (int64_t{1} << 32) + 12345;

// A stream over a file whose first start bytes are a hole, written from
// start on; the file is removed at the end.
class FarStream {
public:
    explicit FarStream(int64_t start) : path_(Temp_Path("far")) {
        fh_ = File_Open_Write(path_.c_str(), FileWrite::Emptying);
        attached_ =
            fh_ != kNoFile && File_Seek(fh_, start) && GeoFile_Attach(&f_, fh_, true, start, 16, nullptr, 0);
    }
    ~FarStream() {
        if (fh_ != kNoFile) File_Close(attached_ ? GeoFile_Detach(&f_, nullptr) : fh_);
        std::remove(path_.c_str());
    }
    FarStream(const FarStream &) = delete;
    FarStream &operator=(const FarStream &) = delete;

    bool attached() const { return attached_; }
    GeoFile *stream() { return &f_; }
    const std::string &path() const { return path_; }
    // Flushes and closes: the file is complete.
    bool Finish() {
        bool ok = false;
        ok = File_Close(GeoFile_Detach(&f_, &ok)) == 0 && ok;
        attached_ = false;
        fh_ = kNoFile;
        return ok;
    }

private:
    std::string path_;
    FileHandle fh_ = kNoFile;
    GeoFile f_;
    bool attached_ = false;
};

TEST(LargeFile, AStreamWritesPatchesAndReadsBackPast4GiB) {
    FarStream far(kFar);
    ASSERT_TRUE(far.attached()) << far.path();
    GeoFile *f = far.stream();
    // 100 bytes through a 16-byte buffer: every flush positions the file
    // far out; a patch out of the window and one inside it; a seek back.
    std::vector<uint8_t> expected(100);
    for (size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<uint8_t>(7 * k + 1);
    ASSERT_EQ(GeoFile_Write(f, expected.data(), expected.size()), expected.size());
    const uint8_t early[2] = {0xAB, 0xCD};
    ASSERT_EQ(GeoFile_Patch(f, kFar + 2, early, 2), 0);
    expected[2] = 0xAB;
    expected[3] = 0xCD;
    const uint8_t late[1] = {0xEE};
    ASSERT_EQ(GeoFile_Patch(f, kFar + 98, late, 1), 0);
    expected[98] = 0xEE;
    ASSERT_EQ(GeoFile_Seek(f, kFar + 50), 0);
    ASSERT_EQ(GeoFile_Write(f, "XY", 2), 2u);
    expected[50] = 'X';
    expected[51] = 'Y';
    int64_t at = 0;
    ASSERT_EQ(GeoFile_Tell(f, &at), 0);
    EXPECT_EQ(at, kFar + 52);
    ASSERT_TRUE(far.Finish());

    GeoFile *r = GeoFile_Open(far.path().c_str(), "rb", 16);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->end, kFar + 100) << "the file's size";
    // The start is the hole; the end holds the bytes, patches and all.
    uint8_t head[4] = {1, 1, 1, 1};
    ASSERT_EQ(GeoFile_Read(r, head, sizeof head), sizeof head);
    EXPECT_EQ(head[0] | head[1] | head[2] | head[3], 0);
    ASSERT_EQ(GeoFile_Seek(r, kFar), 0);
    std::vector<uint8_t> got(expected.size());
    ASSERT_EQ(GeoFile_Read(r, got.data(), got.size()), got.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(GeoFile_Close(r), 0);
}

TEST(LargeFile, SectionLengthsAndDirectoryOffsetsThatDoNotFitTheirFieldsAreWriteFailures) {
    // A section whose header lies at 0 and whose end lies past 2^31 - 1,
    // and a directory entry for a section starting there: the lengths and
    // offsets are 32-bit fields, so both stop with 61 and leave the fields
    // as they were (0 and -1), never a wrapped value.
    const std::string path = Temp_Path("fields");
    {
        std::FILE *fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        const uint8_t fields[32] = {
            0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,
            0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // header; entry: code 0, offset -1
        ASSERT_EQ(std::fwrite(fields, 1, sizeof fields, fp), sizeof fields);
        ASSERT_EQ(std::fclose(fp), 0);
    }
    const FileHandle fh = File_Open_Write(path.c_str(), FileWrite::InPlace);
    ASSERT_NE(fh, kNoFile);
    constexpr int64_t kPast = int64_t{INT32_MAX} + 1;
    ASSERT_TRUE(File_Seek(fh, kPast));
    GeoFile f;
    ASSERT_TRUE(GeoFile_Attach(&f, fh, true, kPast, 16, nullptr, 0));
    // The length counts from the 6th byte of the header: 2^31 + 2 here.
    ASSERT_EQ(GeoFile_Write(&f, "the tail", 8), 8u);
    EXPECT_EQ(Section_End(&f, SectionMark{0}, 1), kFileWriteFailed);
    EXPECT_EQ(Directory_Patch(&f, DirectoryMark{16}, 0), kFileWriteFailed);
    bool flushed = false;
    ASSERT_EQ(File_Close(GeoFile_Detach(&f, &flushed)), 0);
    EXPECT_TRUE(flushed);
    const FileHandle in = File_Open_Read(path.c_str());
    ASSERT_NE(in, kNoFile);
    uint8_t fields[32] = {};
    EXPECT_EQ(File_Read(in, fields, sizeof fields), 32);
    EXPECT_EQ(File_Size(in), kPast + 8);
    File_Close(in);
    std::remove(path.c_str());
    const Bytes got(fields, fields + 32);
    EXPECT_EQ(Le32(got, 2), 0u) << "the section's length";
    EXPECT_EQ(Le16(got, 10), 0u) << "the section's flag";
    EXPECT_EQ(Le32(got, 18), 0xFFFFFFFFu) << "the directory entry's offset";
}

}  // namespace
