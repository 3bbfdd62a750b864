// section_io.h -- round trips of one type's section through its handler
// slots: write the confirmed records into a file of their own, then read
// them back with the type's read handler.
#ifndef GEOEXPORT_TESTS_SUPPORT_SECTION_IO_H
#define GEOEXPORT_TESTS_SUPPORT_SECTION_IO_H

#include <cstdint>
#include <string>

#include "db/registry.h"
#include "test_files.h"

struct WrittenSection {
    int16_t result;        // the write handler's code
    int16_t section_flag;  // as the handler set it
    Bytes records;         // the bytes after the 16-byte section header
    std::string path;      // the file: header then records
};

// Writes the type's section (header included) through TypeHandlerRows[type].write.
WrittenSection Write_Section(ElementType type);

// Opens a file for reading, positioned at its first record (after the
// 16-byte section header). Close it with GeoFile_Close.
GeoFile *Open_Section_For_Reading(const std::string &path);

// Reads count records of the type from a file written by Write_Section,
// through TypeHandlerRows[type].read with the given file version. Returns
// the read handler's code.
int16_t Read_Section(ElementType type, const std::string &path, uint16_t version, uint32_t count);

// Writes arbitrary bytes as a file holding one section header and them.
std::string Section_File_With(const Bytes &records);

#endif
