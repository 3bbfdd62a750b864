// files_posix.cpp -- the file operations of files.h on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#    include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/files.h"
#include "runtime/trace.h"

namespace {

// Does file work through direct system calls, where a FileHandle is the descriptor widened, so the
// -1 of a failed open is already kNoFile. Creating, renaming and removing by name need a folder
// opened first, and name files relative to its descriptor. Failures come back as plain results
// while errno holds the cause, so the error functions must be asked before another call changes
// it. The static buffers for attributes and error text are overwritten by the next use.
constexpr int kMaxLinks = 40;  // as the kernel allows when it resolves a path

FileKind Kind_Of(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISCHR(st.st_mode)) return FileKind::Device;
    return FileKind::Other;
}

int Fd(FileHandle h) { return static_cast<int>(h); }

#if defined(__linux__)
// The extended attributes of one file, copied one at a time: static, so that
// a save needs no heap. A name list and a value are each at most 64 KiB.
char g_xattr_names[65536];
char g_xattr_value[65536];

void Report_Attribute(const char *name, const char *why) {
    char line[512];
    // Cutting the name at 200 bytes makes the line fit: 25 + 200 + 11 characters and a reason of
    // at most 95 come to 331 of the 512.
    std::snprintf(line, sizeof line, "save: extended attribute %.200s not kept: %s", name, why);
    Trace_Message(line);
}

// Reads through the descriptor when there is one, else through the path. An attribute that cannot
// be read or set is reported and the loop goes on, so the caller never sees a failure from here.
void Copy_Extended_Attributes(int to, int from, const char *from_path) {
    const ssize_t listed = from >= 0 ? flistxattr(from, g_xattr_names, sizeof g_xattr_names)
                                     : listxattr(from_path, g_xattr_names, sizeof g_xattr_names);
    if (listed < 0) {
        // A file system without them has none to keep.
        if (errno != ENOTSUP) Report_Attribute("(the list)", File_Error_Text());
        return;
    }
    // The list holds names end to end, each with its terminator: for "user.a" and "user.bc" listed
    // is 15 and at goes 0, 7, 15.
    for (ssize_t at = 0; at < listed;) {
        const char *name = g_xattr_names + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t n = from >= 0 ? fgetxattr(from, name, g_xattr_value, sizeof g_xattr_value)
                                    : getxattr(from_path, name, g_xattr_value, sizeof g_xattr_value);
        // An empty value (n of 0) is still set; only a negative n is an error. A failed read skips
        // the set, so errno belongs to the call that failed.
        if (n < 0 || fsetxattr(to, name, g_xattr_value, static_cast<size_t>(n), 0) != 0) {
            Report_Attribute(name, File_Error_Text());
        }
    }
}
#endif

struct ErrorName {
    int code;
    const char *text;
};
constexpr ErrorName kErrorNames[] = {
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {EROFS, "read-only file system"},
    {ENOSPC, "no space left on the device"},
    {EDQUOT, "disk quota exceeded"},
    {EEXIST, "the name exists"},
    {ENOENT, "no such file or folder"},
    {ENOTDIR, "not a folder"},
    {ENAMETOOLONG, "name too long"},
    {EBUSY, "busy"},
    {EXDEV, "on another file system"},
    {EIO, "input/output error"},
    {EMFILE, "too many open files"},
    {ENOTSUP, "not supported"},
    {E2BIG, "too big"},
    {ERANGE, "too big"},
};

char g_error_text[96];
// The folder of a link being followed: static, so that no heap is needed.
char g_folder[kFilePathMax];

// Whether the link at path, of status link, may be followed under the
// kernel's rule for sticky folders: always when the process's user owns it;
// else only when its folder is not both sticky and writable by anyone, or
// when the folder's owner owns the link too. (The kernel compares the
// file-system user, which is the effective one unless a process sets it
// apart.) Failed, with errno, when the folder cannot be looked at.
FileLinks Followable(const char *path, const struct stat &link) {
    if (link.st_uid == geteuid()) return FileLinks::Resolved;
    const char *slash = std::strrchr(path, '/');
    size_t n = slash != nullptr ? static_cast<size_t>(slash - path) : 0;
    if (slash == path) n = 1;  // the root folder
    if (n == 0) {
        std::memcpy(g_folder, ".", 2);
    } else {
        std::memcpy(g_folder, path, n);
        g_folder[n] = '\0';
    }
    struct stat dir;
    if (stat(g_folder, &dir) != 0) return FileLinks::Failed;
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return FileLinks::Resolved;
    if (dir.st_uid == link.st_uid) return FileLinks::Resolved;
    errno = EACCES;
    return FileLinks::Refused;
}

}  // namespace

FileKind File_Kind(const char *path) {
    struct stat st;
    // stat follows links, so a link whose target is gone counts as Missing.
    if (path == nullptr || stat(path, &st) != 0) return FileKind::Missing;
    return Kind_Of(st);
}

FileLinks File_Resolve_Links(const char *path, char *out, size_t size) {
    const size_t n = std::strlen(path);
    if (n + 1 > size) return FileLinks::Failed;
    std::memcpy(out, path, n + 1);
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return FileLinks::Resolved;
        // Where the rule holds (a sticky folder), no user but the link's
        // owner and the folder's can swap it before it is read.
        const FileLinks hop = Followable(out, st);
        if (hop != FileLinks::Resolved) return hop;
        char link[kFilePathMax];
        const ssize_t k = readlink(out, link, sizeof link - 1);
        if (k < 0) return FileLinks::Failed;
        link[k] = '\0';
        if (link[0] == '/') {
            if (static_cast<size_t>(k) + 1 > size) return FileLinks::Failed;
            std::memcpy(out, link, static_cast<size_t>(k) + 1);
            continue;
        }
        // A relative target is relative to the folder holding the link.
        const char *slash = std::strrchr(out, '/');
        const size_t dir = slash != nullptr ? static_cast<size_t>(slash - out) + 1 : 0;
        if (dir + static_cast<size_t>(k) + 1 > size) return FileLinks::Failed;
        std::memmove(out + dir, link, static_cast<size_t>(k) + 1);
    }
    errno = ELOOP;
    return FileLinks::Failed;
}

// The effective user's permissions, as open (O_WRONLY) checks them.
bool File_Writable(const char *path) { return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0; }

uint32_t File_Link_Count(FileHandle h, const char *path) {
    struct stat st;
    if ((h >= 0 ? fstat(Fd(h), &st) : stat(path, &st)) != 0 || st.st_nlink < 1) return 1;
    return static_cast<uint32_t>(st.st_nlink);
}

FileHandle File_Open_Read(const char *path) { return open(path, O_RDONLY | O_CLOEXEC); }

FileHandle File_Open_Write(const char *path, FileWrite how) {
    // The 0666 passed below matters only together with O_CREAT, and the process's umask still
    // takes bits away from it.
    const int flags = how == FileWrite::Emptying ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
    return open(path, flags | O_CLOEXEC, 0666);
}

int File_Close(FileHandle h) { return close(Fd(h)) == 0 ? 0 : -1; }

bool File_Write(FileHandle h, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // write may take only part: of 10 bytes it may accept 4, and the next round then offers
        // the remaining 6 from p + 4.
        const ssize_t k = write(Fd(h), p, n);
        if (k < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, since retrying it could loop forever.
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

int64_t File_Read(FileHandle h, void *data, size_t n) {
    char *p = static_cast<char *>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t k = read(Fd(h), p + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        // An error discards the count, even when earlier rounds have already filled part of data.
        if (k < 0) return -1;
        if (k == 0) break;
        done += static_cast<size_t>(k);
    }
    return static_cast<int64_t>(done);
}

bool File_Seek(FileHandle h, int64_t pos) {
    static_assert(sizeof(off_t) == 8, "64-bit file positions");
    return pos >= 0 && lseek(Fd(h), static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

int64_t File_Size(FileHandle h) {
    struct stat st;
    return fstat(Fd(h), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool File_Truncate(FileHandle h, int64_t size) { return ftruncate(Fd(h), static_cast<off_t>(size)) == 0; }

int File_Sync(FileHandle h) { return fsync(Fd(h)) == 0 ? 0 : -1; }

void File_Start_Writeback(FileHandle h, int64_t offset, size_t length) {
#if defined(__linux__)
    // Fails harmlessly (ESPIPE, EINVAL) on a device or a pipe.
    (void)sync_file_range(Fd(h), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)h;
    (void)offset;
    (void)length;
#endif
}

size_t File_Name_Start(const char *path) {
    size_t start = 0;
    for (size_t k = 0; path[k] != '\0'; ++k) {
        if (path[k] == '/' || path[k] == '\\') start = k + 1;
    }
    return start;
}

// The folder is reset first, so a path that does not fit leaves the handle at kNoFile and closing
// it does nothing.
bool File_Open_Folder(FileFolder *folder, const char *path, size_t length) {
    *folder = FileFolder{};
    if (length + 2 > sizeof folder->path) return false;
    std::memcpy(folder->path, path, length);
    folder->path[length] = '\0';
    // Only the folder's name is needed, not the right to list it.
#if defined(O_PATH)
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    // Opening for reading needs the right to list the folder, so a folder that may only be
    // searched is refused on these systems.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    // An empty path cannot be opened, so the current folder is opened as "." while folder->path
    // stays "".
    folder->handle = open(length == 0 ? "." : folder->path, kFlags);
    return folder->handle >= 0;
}

void File_Close_Folder(FileFolder *folder) {
    if (folder->handle >= 0) close(Fd(folder->handle));
    folder->handle = kNoFile;
}

size_t File_Name_Max(const FileFolder *folder) {
    const long n = fpathconf(Fd(folder->handle), _PC_NAME_MAX);
    // Falls back to 255 when the system gives no limit (-1) or one of 4096 or more.
    return n > 0 && n < 4096 ? static_cast<size_t>(n) : 255;
}

FileCreate File_Create_In(const FileFolder *folder, const char *name, FileHandle *h) {
    *h = openat(Fd(folder->handle), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (*h >= 0) return FileCreate::Created;
    *h = kNoFile;
    // errno still belongs to openat here. A name already taken is told apart so that a caller can
    // try another one.
    return errno == EEXIST ? FileCreate::Exists : FileCreate::Refused;
}

int File_Rename_In(const FileFolder *folder, const char *from, const char *to) {
    // Both names go through the same open folder, so the rename still reaches it if the folder
    // itself has been renamed meanwhile.
    return renameat(Fd(folder->handle), from, Fd(folder->handle), to) == 0 ? 0 : -1;
}

void File_Remove_In(const FileFolder *folder, const char *name) {
    (void)unlinkat(Fd(folder->handle), name, 0);
}

bool File_Copy_Attributes(FileHandle to, FileHandle from, const char *from_path) {
    struct stat st;
    if ((from >= 0 ? fstat(Fd(from), &st) : stat(from_path, &st)) != 0) return false;
    const int fd = Fd(to);
    // The owner is kept where the process may set it (it may when it runs
    // as the file's owner or as root); the mode in every case.
    struct stat mine;
    // Must come before fchmod, because a change of owner can clear the set-user-ID and
    // set-group-ID bits. It is skipped when both ids already agree, and its failure is ignored.
    if (fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
        (void)!fchown(fd, st.st_uid, st.st_gid);
    }
    // The mask drops the file type from st_mode: 0100644 becomes 0644.
    if (fchmod(fd, st.st_mode & 07777) != 0) return false;
#if defined(__linux__)
    // After the mode: an access list carries the mode bits it agrees with.
    Copy_Extended_Attributes(fd, from >= 0 ? Fd(from) : -1, from_path);
#endif
    return true;
}

const char *File_Error_Text(void) {
    // Taken before anything else, since the formatting below may change errno. A code without an
    // entry in the table reads "error (errno N)".
    const int code = errno;
    const char *text = "error";
    for (const ErrorName &e : kErrorNames) {
        if (e.code == code) {
            text = e.text;
            break;
        }
    }
    std::snprintf(g_error_text, sizeof g_error_text, "%s (errno %d)", text, code);
    return g_error_text;
}

bool File_Error_Denied(void) { return errno == EACCES || errno == EPERM || errno == EBUSY; }

void File_Set_Denied_Error(void) { errno = EACCES; }

int File_Last_Error(void) { return errno; }

void File_Set_Last_Error(int error) { errno = error; }

uint32_t File_Process_Id(void) { return static_cast<uint32_t>(getpid()); }
