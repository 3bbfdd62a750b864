// files_posix.cpp -- the file operations of files.h on POSIX systems.
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows when it resolves a path

FileKind Kind_Of(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISCHR(st.st_mode)) return FileKind::Device;
    return FileKind::Other;
}

}  // namespace

FileKind File_Kind(const char *path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return FileKind::Missing;
    return Kind_Of(st);
}

bool File_Resolve_Links(const char *path, char *out, size_t size) {
    const size_t n = std::strlen(path);
    if (n + 1 > size) return false;
    std::memcpy(out, path, n + 1);
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[kFilePathMax];
        const ssize_t k = readlink(out, link, sizeof link - 1);
        if (k < 0) return false;
        link[k] = '\0';
        if (link[0] == '/') {
            if (static_cast<size_t>(k) + 1 > size) return false;
            std::memcpy(out, link, static_cast<size_t>(k) + 1);
            continue;
        }
        // A relative target is relative to the folder holding the link.
        const char *slash = std::strrchr(out, '/');
        const size_t dir = slash != nullptr ? static_cast<size_t>(slash - out) + 1 : 0;
        if (dir + static_cast<size_t>(k) + 1 > size) return false;
        std::memmove(out + dir, link, static_cast<size_t>(k) + 1);
    }
    return false;
}

bool File_Writable(const char *path) { return access(path, W_OK) == 0; }

std::FILE *File_Create_New(const char *path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE *fp = fdopen(fd, "wb");
    if (fp == nullptr) {
        close(fd);
        unlink(path);
    }
    return fp;
}

bool File_Copy_Mode(std::FILE *fp, const char *model) {
    struct stat st;
    if (stat(model, &st) != 0) return false;
    const int fd = fileno(fp);
    // The owner is kept where the process may set it (it may when it runs
    // as the file's owner or as root); the mode in every case.
    struct stat mine;
    if (fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
        (void)!fchown(fd, st.st_uid, st.st_gid);
    }
    return fchmod(fd, st.st_mode & 07777) == 0;
}

#if defined(__linux__)
void File_Start_Writeback(std::FILE *fp, int64_t offset, size_t length) {
    // Fails harmlessly (ESPIPE, EINVAL) on a device or a pipe.
    (void)sync_file_range(fileno(fp), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}
#endif

int File_Sync(std::FILE *fp) {
    if (std::fflush(fp) != 0) return -1;
    return fsync(fileno(fp)) == 0 ? 0 : -1;
}

int File_Replace(const char *from, const char *to) { return rename(from, to) == 0 ? 0 : -1; }

uint32_t File_Process_Id(void) { return static_cast<uint32_t>(getpid()); }
