// replaced_file.h -- a file that a save replaces in one step.
//
// A save never writes into the file it replaces. It writes a temporary file
// beside the target, pushes it to the disk, and renames it over the target
// only once everything is written, so that at every moment the target's path
// holds either its earlier complete file or the new complete one. A save
// that fails removes its temporary file and leaves the target untouched.
//
// A target that is a symbolic link keeps being one: the file it leads to is
// replaced. The new file takes the mode (and, where the process may set it,
// the owner) of the file it replaces. A target that exists and is not a
// regular file (a device such as /dev/null, a FIFO) cannot be replaced:
// it is written in place, as it is.
//
// The temporary file's name is the target's, hidden behind a dot, with the
// process number and ".incomplete" after it: ".part.geo.4242-1.incomplete".
// A process killed during a save leaves it behind; nothing reads it.
//
// Nothing here takes memory from the heap: a save works once the database
// has exhausted it.
#ifndef GEOEXPORT_FILEIO_REPLACED_FILE_H
#define GEOEXPORT_FILEIO_REPLACED_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/files.h"

struct ReplacedFile {
    char target[kFilePathMax] = {};  // the name replaced: links followed
    char temp[kFilePathMax] = {};    // the temporary file of the save under way, or ""
    bool in_place = false;           // the target is not a regular file: written as it is
    int64_t kept = 0;                // bytes of the target that earlier saves of this stream wrote
    uint32_t serial = 0;             // numbers the temporary files of this process
};

// Takes path as the target of the saves to come. Returns 0, or -1 when the
// target cannot be written: a directory, an existing file the process may
// not write, a folder where no file can be created, a path too long.
// Nothing is created or changed.
int Replaced_File_Prepare(ReplacedFile *r, const char *path);

// Begins a save: creates the temporary file and copies into it the kept
// bytes of the earlier saves (scratch, of scratch_size bytes, carries the
// copy). Returns the file positioned after them, or null.
std::FILE *Replaced_File_Begin(ReplacedFile *r, uint8_t *scratch, size_t scratch_size);

// Completes a save of size bytes in all whose file fp is: pushes it to the
// disk, closes it and renames it over the target. Returns 0, or -1 with the
// temporary file removed and the target untouched. fp is closed either way.
int Replaced_File_Commit(ReplacedFile *r, std::FILE *fp, int64_t size);

// Abandons a save: closes fp and removes the temporary file.
void Replaced_File_Abandon(ReplacedFile *r, std::FILE *fp);

#endif
