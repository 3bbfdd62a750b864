// section_io.cpp -- section round trips through the handler slots.
#include "section_io.h"

#include <cstdio>

#include "fileio/framing.h"
#include "fileio/geostream.h"

// Writes one type's section to a temporary file and reads sections back by calling the
// TypeHandlerRows handlers directly. The header is framed here and skipped on reading, so the
// handlers deal with the records alone. A result of -1 can mean an unopened file or a missing
// handler.
WrittenSection Write_Section(ElementType type) {
    WrittenSection out{-1, -1, {}, Temp_Path("section")};
    GeoFile *f = GeoFile_Open(out.path.c_str(), "wb");
    if (f == nullptr) return out;
    const TypeDescriptor &d = TypeDescriptors[type];
    out.section_flag = 0;
    SectionMark mark;
    if (Section_Begin(f, d.section_code, d.confirmed, d.next_number, &mark) == kFileOk) {
        WriteHandler write = TypeHandlerRows[type].write;
        out.result = write != nullptr ? write(f, &out.section_flag) : int16_t{-1};
        // Closing the section comes after the handler because the flag is only final then.
        Section_End(f, mark, out.section_flag);
    }
    GeoFile_Close(f);
    const Bytes file = Read_File(out.path);
    // A file shorter than the header leaves records empty instead of forming an iterator past the
    // end.
    if (file.size() >= kSectionHeaderBytes)
        out.records.assign(file.begin() + kSectionHeaderBytes, file.end());
    return out;
}

GeoFile *Open_Section_For_Reading(const std::string &path) {
    GeoFile *f = GeoFile_Open(path.c_str(), "rb");
    if (f != nullptr && GeoFile_Seek(f, kSectionHeaderBytes) != 0) {
        GeoFile_Close(f);
        return nullptr;
    }
    return f;
}

int16_t Read_Section(ElementType type, const std::string &path, uint16_t version, uint32_t count) {
    GeoFile *f = Open_Section_For_Reading(path);
    if (f == nullptr) return -1;
    ReadHandler read = TypeHandlerRows[type].read;
    const int16_t rc = read != nullptr ? read(f, version, count) : int16_t{-1};
    GeoFile_Close(f);
    return rc;
}

std::string Section_File_With(const Bytes &records) {
    const std::string path = Temp_Path("crafted");
    // A zeroed header is enough, since Open_Section_For_Reading seeks past it without reading it.
    Bytes file(kSectionHeaderBytes, 0);
    file.insert(file.end(), records.begin(), records.end());
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return path;
}
