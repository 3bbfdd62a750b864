// input_kind.cpp -- a file's kind by its first bytes (input_kind.h).
#include "input_kind.h"

#include <cstdio>

namespace geoconvert {

namespace {

// The header section: a 16-byte section header whose code (2 bytes,
// little-endian) is 1, then the text "GEOMETRY" with its length byte.
const char kGeometryCode[] = {'\x01', '\x00'};
const size_t kHeaderSize = 16;
const char kGeometryName[] = "\x08GEOMETRY";
const size_t kGeometryNameSize = sizeof kGeometryName - 1;
// Binary DXF opens with this sentinel (22 bytes, the NUL included).
const char kBinaryDxf[] = "AutoCAD Binary DXF\r\n\x1a";
const size_t kBinaryDxfSize = sizeof kBinaryDxf;  // with the terminating NUL, which the file has too
const size_t kHeadSize = 256;                     // enough for any of them, and a first line

bool Is_Blank(char c) { return c == ' ' || c == '\t'; }
bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

// An ASCII DXF's first line is a group code: an integer, maybe with blanks
// around it (writers right-align codes: "  0"), after a UTF-8 byte order
// mark if any.
bool Is_Group_Code_Line(const std::string &head) {
    size_t k = head.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    while (k < head.size() && Is_Blank(head[k])) ++k;
    if (k < head.size() && head[k] == '-') ++k;
    const size_t digits = k;
    while (k < head.size() && Is_Digit(head[k])) ++k;
    if (k == digits || k - digits > 6) return false;
    while (k < head.size() && Is_Blank(head[k])) ++k;
    if (k < head.size() && head[k] == '\r') ++k;
    return k < head.size() && head[k] == '\n';
}

}  // namespace

Input_Kind Kind_Of_Bytes(const std::string &head) {
    if (head.size() >= kHeaderSize + kGeometryNameSize && head.compare(0, 2, kGeometryCode, 2) == 0 &&
        head.compare(kHeaderSize, kGeometryNameSize, kGeometryName) == 0) {
        return Input_Kind::kGeometry;
    }
    if (head.size() >= kBinaryDxfSize && head.compare(0, kBinaryDxfSize, kBinaryDxf, kBinaryDxfSize) == 0) {
        return Input_Kind::kDxf;
    }
    return Is_Group_Code_Line(head) ? Input_Kind::kDxf : Input_Kind::kUnknown;
}

Input_Kind Kind_Of_File(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return Input_Kind::kUnknown;
    char buf[kHeadSize];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return Kind_Of_Bytes(std::string(buf, n));
}

}  // namespace geoconvert
