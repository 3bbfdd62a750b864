// files.h -- the few file-system operations that differ between POSIX and
// Windows, behind one interface: files_posix.cpp and files_win32.cpp
// implement it, and the build picks one. None of them takes memory from the
// heap (the library's or the C runtime's): files are system descriptors or
// handles, and every path or name they build lies in static storage, so
// that a save still works once the process's heap is exhausted.
//
// Positions and sizes are 64-bit on every target.
#ifndef GEOEXPORT_RUNTIME_FILES_H
#define GEOEXPORT_RUNTIME_FILES_H

#include <cstddef>
#include <cstdint>

// The longest path the file operations accept, terminator included.
constexpr size_t kFilePathMax = 4096;

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

enum class FileKind {
    Missing,  // nothing by that name (or it cannot be looked at)
    Regular,  // a regular file, after following symbolic links
    Directory,
    Device,  // a character device, such as /dev/null
    Other,   // a FIFO, a socket, a block device
};

// What path names, following symbolic links.
FileKind File_Kind(const char *path);

// What File_Resolve_Links met.
enum class FileLinks {
    Resolved,
    // A link the kernel's rule for sticky folders would not follow: one in
    // a sticky folder that anyone may write, owned by neither that folder's
    // owner nor the process's user. out then holds the link's path.
    Refused,
    Failed,  // the result does not fit, the chain loops, a link is unreadable
};

// Follows a chain of symbolic links from path to the name a replacement
// must be written under, so that a link stays a link and its target is
// replaced. Stores it in out (size bytes). Each link is followed only where
// the kernel itself would follow it in a sticky folder (Linux's
// fs.protected_symlinks, applied whatever that setting is), since the
// rename beside the target that replaces it happens out of the kernel's
// sight: otherwise Refused, with errno EACCES.
FileLinks File_Resolve_Links(const char *path, char *out, size_t size);

// Whether the process may write into the existing file path, as an open
// for writing would find (POSIX: its effective user's permissions, so root
// may write a file of mode 0444; Windows: the file is not read-only).
bool File_Writable(const char *path);

// The number of names (hard links) of the file open as h (or, when h is
// kNoFile, of the file at path): 1 where the system cannot tell.
uint32_t File_Link_Count(FileHandle h, const char *path);

// Opens the existing file path for reading.
FileHandle File_Open_Read(const char *path);

// Opens path for writing. Emptying: created when missing, emptied when not.
// In place: an existing file, opened as it is (nothing created or cut).
enum class FileWrite { Emptying, InPlace };
FileHandle File_Open_Write(const char *path, FileWrite how);

// Closes h. Returns 0, or -1 when the system reported an error.
int File_Close(FileHandle h);

// Writes all n bytes at the current position of h. Returns false when the
// system took fewer.
bool File_Write(FileHandle h, const void *data, size_t n);

// Reads up to n bytes at the current position of h. Returns the number read
// (fewer than n only at the end of the file), or -1 on an error.
int64_t File_Read(FileHandle h, void *data, size_t n);

// Moves the position of h to pos. Returns false when the system refused.
bool File_Seek(FileHandle h, int64_t pos);

// The size of the file open as h, or -1.
int64_t File_Size(FileHandle h);

// Cuts or extends the file open as h to size bytes. Returns false on failure.
bool File_Truncate(FileHandle h, int64_t size);

// Pushes h's data through to the storage device. Returns 0, or -1.
int File_Sync(FileHandle h);

// Asks the system to start writing bytes [offset, offset + length) of h,
// written already, to the storage device, without waiting for it: the
// later File_Sync then has less left to wait for. Only a hint, on systems
// that have one; nothing to report.
void File_Start_Writeback(FileHandle h, int64_t offset, size_t length);

// Where the file's name starts in path: after its last folder separator
// ('/' or '\\'; on Windows also the ':' of a drive, as in "C:name"), or 0.
// On Windows the separators are found in the path's wide form, after the
// conversion from the ANSI code page, so that the second byte of a
// double-byte character (0x5C in code page 932) is never taken for one.
size_t File_Name_Start(const char *path);

// The folder a save's temporary files are made in: the folder part of a
// target's path, opened once, so that names inside it are short however long
// the path is (POSIX), or resolved once for building the full paths
// (Windows: a path relative to the current folder, or to a drive's own
// current folder, names the folder it names when the target is taken).
struct FileFolder {
    FileHandle handle = kNoFile;  // POSIX: the folder, open; Windows: unused
    // POSIX: the folder's path as given, with its separator ("" for ".").
    // Windows: its full path in the long form ("\\?\C:\dir\"), UTF-8.
    char path[kFilePathMax] = {};
};

// Opens the folder named by the first length bytes of path (its final
// separator included; 0 for the current folder). Returns false when it
// cannot be opened or the name does not fit, the system's error the last
// error (File_Error_Text).
bool File_Open_Folder(FileFolder *folder, const char *path, size_t length);
void File_Close_Folder(FileFolder *folder);

// The longest name of a file in folder, in bytes: the file system's limit,
// or what the system's path limit leaves.
size_t File_Name_Max(const FileFolder *folder);

// What File_Create_In met.
enum class FileCreate {
    Created,
    Exists,   // something has that name already (a file, a link, anything)
    Refused,  // the folder takes no new file: see File_Error_Text, File_Error_Denied
};

// Creates the file name in folder, for reading and writing, failing when
// anything has that name already (a symbolic link is not followed).
FileCreate File_Create_In(const FileFolder *folder, const char *name, FileHandle *h);

// Renames from over to, both names in folder, in one step: to names either
// its earlier file or the new one at every moment. Returns 0, or -1 (from
// is then left in place; see File_Error_Text).
int File_Rename_In(const FileFolder *folder, const char *from, const char *to);

// Removes the name name in folder.
void File_Remove_In(const FileFolder *folder, const char *name);

// Gives the file open as to the permission bits, the owner (where the
// process may set it) and the extended attributes of the file open as from
// (or, when from is kNoFile, of the file at from_path). Attributes the
// process may not set are left out, each reported on the trace log.
// Returns false when the mode could not be given.
bool File_Copy_Attributes(FileHandle to, FileHandle from, const char *from_path);

// A short text, in static storage, naming the error of the operation that
// failed last, to be asked right after it: "permission denied (errno 13)".
const char *File_Error_Text(void);
// Whether that error was a refusal (no permission, a sticky folder, a file
// another program holds open), not a failure of the storage.
bool File_Error_Denied(void);

// Makes a refusal (permission denied) the last error, as the system's own
// refusal would leave it, for a caller that asks after a failure.
void File_Set_Denied_Error(void);

// The last error as a number (errno; Windows: GetLastError), and back: kept
// across the calls that follow a failure, so that the caller of the
// failed operation finds the system's own error.
int File_Last_Error(void);
void File_Set_Last_Error(int error);

// The process's number, to keep the names of temporary files apart.
uint32_t File_Process_Id(void);

#endif
