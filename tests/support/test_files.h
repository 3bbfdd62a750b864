// test_files.h -- temporary files, whole-file reads and little-endian byte
// builders for the expected contents of geometry files.
#ifndef GEOEXPORT_TESTS_SUPPORT_TEST_FILES_H
#define GEOEXPORT_TESTS_SUPPORT_TEST_FILES_H

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A path in the test temporary folder, unique per call within the process.
std::string Temp_Path(const std::string &stem);
Bytes Read_File(const std::string &path);
bool File_Exists(const std::string &path);
void Write_Text_File(const std::string &path, const std::string &text);
std::string Read_Text_File(const std::string &path);

// Appends little-endian fields, one per call, in the order of the format.
class ByteBuilder {
public:
    ByteBuilder &b(int v) {
        out_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteBuilder &i(int v) { return raw_le(static_cast<uint32_t>(v), 2); }
    ByteBuilder &l(int64_t v) { return raw_le(static_cast<uint32_t>(v), 4); }
    ByteBuilder &f(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return raw_le(u, 4);
    }
    ByteBuilder &d(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int k = 0; k < 8; ++k) out_.push_back(static_cast<uint8_t>(u >> (8 * k)));
        return *this;
    }
    ByteBuilder &s(const std::string &text) {
        out_.push_back(static_cast<uint8_t>(text.size()));
        out_.insert(out_.end(), text.begin(), text.end());
        return *this;
    }
    ByteBuilder &bytes(const Bytes &more) {
        out_.insert(out_.end(), more.begin(), more.end());
        return *this;
    }
    ByteBuilder &zeros(size_t n) {
        out_.insert(out_.end(), n, 0);
        return *this;
    }
    const Bytes &get() const { return out_; }
    size_t size() const { return out_.size(); }

private:
    ByteBuilder &raw_le(uint32_t u, int n) {
        for (int k = 0; k < n; ++k) out_.push_back(static_cast<uint8_t>(u >> (8 * k)));
        return *this;
    }
    Bytes out_;
};

// Reads little-endian fields at an offset of a file image.
inline uint16_t Le16(const Bytes &b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Le32(const Bytes &b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

// The sections of a file image by code, with their record counts, walking
// the lengths from the first section to the last, which must end exactly at
// the end of the file (a failed expectation otherwise).
std::map<uint16_t, uint32_t> Section_Counts(const Bytes &file);

// The time stamp of the header section: the only bytes that differ between
// two runs of the same calls.
constexpr size_t kTimeStampOffset = 30;
inline void Mask_Time_Stamp(Bytes &file) {
    for (size_t k = 0; k < 4 && kTimeStampOffset + k < file.size(); ++k) file[kTimeStampOffset + k] = 0;
}

#endif
