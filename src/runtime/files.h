// files.h -- the few file-system operations that differ between POSIX and
// Windows, behind one interface: files_posix.cpp and files_win32.cpp
// implement it, and the build picks one. None of them takes memory from the
// library's heap, so that a save still works once the heap is exhausted.
#ifndef GEOEXPORT_RUNTIME_FILES_H
#define GEOEXPORT_RUNTIME_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The longest path the file operations accept, terminator included.
constexpr size_t kFilePathMax = 4096;

enum class FileKind {
    Missing,  // nothing by that name (or it cannot be looked at)
    Regular,  // a regular file, after following symbolic links
    Directory,
    Device,  // a character device, such as /dev/null
    Other,   // a FIFO, a socket, a block device
};

// What path names, following symbolic links.
FileKind File_Kind(const char *path);

// Follows a chain of symbolic links from path to the name a replacement
// must be written under, so that a link stays a link and its target is
// replaced. Stores it in out (size bytes). Returns false when the result
// does not fit or the chain loops.
bool File_Resolve_Links(const char *path, char *out, size_t size);

// Whether the process may write into the existing file path.
bool File_Writable(const char *path);

// Creates path for binary writing; fails (null) when it exists already.
std::FILE *File_Create_New(const char *path);

// Gives the file open as fp the permission bits (and, where the process may,
// the owner) of the existing file model. Returns false when it could not.
bool File_Copy_Mode(std::FILE *fp, const char *model);

// Pushes fp's data through to the storage device. Returns 0, or -1.
int File_Sync(std::FILE *fp);

// Asks the system to start writing bytes [offset, offset + length) of fp,
// written already, to the storage device, without waiting for it: the
// later File_Sync then has less left to wait for. Only a hint, on systems
// that have one; nothing to report.
#if defined(__linux__)
void File_Start_Writeback(std::FILE *fp, int64_t offset, size_t length);
#else
inline void File_Start_Writeback(std::FILE *, int64_t, size_t) {}
#endif

// Renames from over to in one step: to names either its earlier file or the
// new one at every moment. Returns 0, or -1 (from is then left in place).
int File_Replace(const char *from, const char *to);

// The process's number, to keep the names of temporary files apart.
uint32_t File_Process_Id(void);

#endif
