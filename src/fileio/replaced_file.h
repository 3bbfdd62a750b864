// replaced_file.h -- a file that a save replaces in one step.
//
// A save never writes into the file it replaces. It writes a temporary file
// beside the target, pushes it to the disk, and renames it over the target
// only once everything is written, so that at every moment the target's path
// holds either its earlier complete file or the new complete one. A save
// that fails removes its temporary file and leaves the target untouched.
//
// A target that is a symbolic link keeps being one: the file it leads to is
// replaced, where each link of the chain is one the kernel's rule for
// sticky folders would follow (File_Resolve_Links); another user's link in
// a sticky folder that anyone may write is refused. The new file takes the
// mode, the owner (where the process may set it) and the extended
// attributes (those the process may set; the others are reported on the
// trace log) of the file it replaces. A target
// with several names (hard links) is replaced all the same: the other names
// keep the earlier file, and the trace log says so. A target that exists and
// is not a regular file (a device such as /dev/null, a FIFO) cannot be
// replaced: it is written in place, as it is.
//
// Where no temporary file can be made beside an existing target the process
// may write (a folder it may not create files in), or the temporary file
// cannot be renamed over it (a sticky folder, a target another program holds
// open), the save writes the target in place instead, synced, and says why
// on the trace log. That path is not crash-safe: a save killed or failing
// part way through leaves the target damaged.
//
// A later save into the same stream starts from the bytes the earlier saves
// wrote, read back through the file the stream keeps open, never from the
// path, which another program may have replaced meanwhile.
//
// The temporary file's name is the target's, hidden behind a dot, with a
// random number and ".incomplete" after it: ".part.geo.3f09c2a17be4.incomplete",
// the target's part cut short where the folder's name limit needs it. It is
// created only where no name exists (a planted link is never followed). A
// process killed during a save leaves it behind; nothing reads it.
//
// Nothing here takes memory from the heap: a save works once the process
// has exhausted it.
#ifndef GEOEXPORT_FILEIO_REPLACED_FILE_H
#define GEOEXPORT_FILEIO_REPLACED_FILE_H

#include <cstddef>
#include <cstdint>

#include "runtime/files.h"

struct ReplacedFile {
    char target[kFilePathMax] = {};  // the name replaced: links followed
    size_t name_start = 0;           // where the target's name starts in target
    FileFolder folder;               // the target's folder, open from Prepare to Close
    char temp[256] = {};             // the temporary file of the save under way, or ""
    FileHandle held = kNoFile;       // the file at the target that the last save wrote
    bool as_is = false;              // the target is not a regular file: written as it is
    bool in_place = false;           // no temporary file serves: saves write the target itself
    int64_t kept = 0;                // bytes of the target that earlier saves of this stream wrote
    uint64_t serial = 0;             // numbers the temporary names of this stream
};

// Takes path as the target of the saves to come. Returns 0, or -1 when the
// target cannot be written: a directory, an existing file the process may
// not write, a missing file in a folder where no file can be created, a
// path too long, a link that is not followed (reported on the trace log).
// Nothing is created or changed.
int Replaced_File_Prepare(ReplacedFile *r, const char *path);

// Begins a save: creates the temporary file and copies into it the kept
// bytes of the earlier saves (scratch, of scratch_size bytes, carries the
// copy); or, writing in place, opens the target. Returns the file,
// positioned after the kept bytes, or kNoFile.
FileHandle Replaced_File_Begin(ReplacedFile *r, uint8_t *scratch, size_t scratch_size);

// Completes a save of size bytes in all into the file fh that Begin gave:
// pushes it to the disk and renames it over the target (or, should the
// rename be refused, copies it into the target in place, with scratch).
// Returns 0, or -1 with the temporary file removed and the target
// untouched (written in place: as the failure left it).
int Replaced_File_Commit(ReplacedFile *r, FileHandle fh, int64_t size, uint8_t *scratch, size_t scratch_size);

// Abandons a save: removes the temporary file.
void Replaced_File_Abandon(ReplacedFile *r, FileHandle fh);

// Ends the saves of this target: closes what Prepare and the saves opened.
void Replaced_File_Close(ReplacedFile *r);

#endif
