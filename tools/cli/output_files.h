// output_files.h -- the file operations behind cli::Output, one source file
// per system (output_posix.cpp, output_win32.cpp), so that the writer
// itself (cli.cpp) is the same everywhere.
//
// Every function that can fail returns false (or nullptr) with errno set to
// the system's reason.
#ifndef GEOEXPORT_TOOLS_CLI_OUTPUT_FILES_H
#define GEOEXPORT_TOOLS_CLI_OUTPUT_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {
namespace files {

enum class Kind { kMissing, kRegular, kDirectory, kOther };

// Where the name of the file at path begins: just after its last folder
// separator, or 0.
size_t Name_Start(const std::string &path);

// What path names, links followed; for a regular file also its permission
// bits (0 where the system has none to keep).
Kind Kind_Of(const std::string &path, unsigned *mode);

// Whether the process may write the existing file path, as an open for
// writing would find (POSIX: the effective user's permissions, so that root
// may write a file of mode 0444; Windows: the file is not read-only).
bool Writable(const std::string &path);

enum class Links {
    kResolved,
    // A link the kernel's rule for sticky folders would not follow: in a
    // sticky folder that anyone may write, owned by neither that folder's
    // owner nor the process's user (errno EACCES).
    kRefused,
    kFailed,  // a loop of links, an unreadable link (errno says which)
};

// The file path ends at once its symbolic links are followed (path itself
// when it is no link; the name a dangling link points to, which may not
// exist yet). Each link is followed only where the kernel would follow it
// (Linux's fs.protected_symlinks, whatever that setting is), since the
// rename that replaces the file happens beside the target, out of the
// kernel's sight; refused, resolved names the link not followed.
Links Resolve_Links(const std::string &path, std::string *resolved);

// Creates a file that must not exist yet (exclusive creation), open for
// writing in binary; mode, when not 0, becomes its permission bits (the
// earlier file's, for a replacement). Fails with EEXIST when the name is
// taken.
std::FILE *Create_New(const std::string &path, unsigned mode);

// 64 bits no other process can predict.
uint64_t Random_Bits();

// Flushes the stream and asks the system to put its bytes on the disk.
bool Sync(std::FILE *file);

// Renames from over to in one step (to may exist; it is replaced).
bool Replace(const std::string &from, const std::string &to);

// After a rename: the folder's entry made durable, where the system has
// such a step (best effort; nothing to report).
void Sync_Folder(const std::string &folder);

// Removes the file at path; false with errno when that fails.
bool Remove(const std::string &path);

}  // namespace files
}  // namespace cli

#endif
