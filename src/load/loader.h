// loader.h -- reading a geometry file back into the database
// (Load_Geometry, declared in the public header).
//
// A load needs a database that holds nothing but model 0 (the identity
// model of the first new_zarn_db, with its attribute block) or nothing at
// all. The file's contents then take the place of that model: after a load
// the tables hold exactly the file's records, all confirmed, each type's
// next_number is the number its section header carries, and a save writes
// the same file again (the time stamp aside). Because every table starts
// empty, no index of the file needs shifting. A load that fails leaves the
// database exactly as it was.
//
// The file is checked as it is walked, section by section, before any
// record is read: the header and its version, the fixed sections, the
// directory against the sections found, each section's length against the
// file and its records against its length. So no record is read past its
// section's end, and nothing is allocated for records, member lists or
// texts that the file's bytes do not hold.
//
// A file of several saves (each a whole file from its header section on,
// as Save_Geometry appends them to one open stream) is read save by save,
// each checked whole, and the last one read stays; a broken save anywhere
// fails the load with its code.
#ifndef GEOEXPORT_LOAD_LOADER_H
#define GEOEXPORT_LOAD_LOADER_H

#include <cstdint>

// The results of Load_Geometry beyond the record readers' 4, 47 and 62.
enum LoadCode : int32_t {
    kLoadOk = 0,
    kLoadNoMemory = 4,         // no record slot, list or string
    kLoadUnknownSection = 47,  // a section code (or a member's) that no type has
    kLoadShortRead = 62,       // a read came short though the bytes are there
    kLoadCannotOpen = 63,      // no path, or no regular file to read there
    kLoadNotGeometry = 64,     // no header with "GEOMETRY" first, fixed or type sections out of place
    kLoadUnknownVersion = 65,  // a version text the readers do not know
    kLoadPastEnd = 66,         // a section header or section runs past the end of the file
    kLoadDirectory = 67,       // no directory, or one that disagrees with the sections
    kLoadRecords = 68,         // records that do not fit their section exactly, or a wrong count or flag
    kLoadNotEmpty = 69,        // no database, or one holding more than model 0
    kLoadBadLink = 70,         // an attribute index beyond the attribute section
};

// The versions whose record layouts the readers know: "1.00" to "2.02",
// each exactly those four bytes, as the number 100 to 202.
constexpr uint16_t kLoadOldestVersion = 100;
constexpr uint16_t kLoadNewestVersion = 202;

#endif
