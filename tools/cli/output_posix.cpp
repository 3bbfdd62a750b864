// output_posix.cpp -- the file operations of output_files.h on POSIX systems.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output_files.h"

namespace cli {
namespace files {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows when it resolves a path

// Whether the link at path, of status link, may be followed under the
// kernel's rule for sticky folders: always when the process's user owns it
// (the kernel compares the file-system user, the effective one unless a
// process sets it apart); else only when its folder is not both sticky and
// writable by anyone, or the folder's owner owns the link too.
Links Followable(const std::string &path, const struct stat &link) {
    if (link.st_uid == geteuid()) return Links::kResolved;
    const size_t start = Name_Start(path);
    const std::string folder = start == 0 ? "." : start == 1 ? "/" : path.substr(0, start - 1);
    struct stat dir;
    if (stat(folder.c_str(), &dir) != 0) return Links::kFailed;
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return Links::kResolved;
    if (dir.st_uid == link.st_uid) return Links::kResolved;
    errno = EACCES;
    return Links::kRefused;
}

}  // namespace

size_t Name_Start(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

Kind Kind_Of(const std::string &path, unsigned *mode) {
    struct stat st;
    *mode = 0;
    if (stat(path.c_str(), &st) != 0) return Kind::kMissing;
    if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
    if (!S_ISREG(st.st_mode)) return Kind::kOther;
    *mode = static_cast<unsigned>(st.st_mode & 07777);
    return Kind::kRegular;
}

bool Writable(const std::string &path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

Links Resolve_Links(const std::string &path, std::string *resolved) {
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *resolved = at;
            return Links::kResolved;
        }
        // Where the rule holds (a sticky folder), no user but the link's
        // owner and the folder's can swap it before it is read.
        const Links hop = Followable(at, st);
        if (hop != Links::kResolved) {
            *resolved = at;
            return hop;
        }
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n < 0) return Links::kFailed;
        if (static_cast<size_t>(n) >= link.size()) {  // the link changed while read
            errno = EAGAIN;
            return Links::kFailed;
        }
        const std::string target(link.data(), static_cast<size_t>(n));
        if (!target.empty() && target[0] == '/') {
            at = target;
        } else {
            // A relative target is relative to the folder holding the link.
            const size_t slash = at.rfind('/');
            at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
        }
    }
    errno = ELOOP;
    return Links::kFailed;
}

std::FILE *Create_New(const std::string &path, unsigned mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // The earlier file's bits, which the umask must not narrow. A failure
    // here (a file system without modes) leaves the new file's own.
    if (mode != 0) (void)fchmod(fd, static_cast<mode_t>(mode));
    std::FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int err = errno;
        close(fd);
        unlink(path.c_str());
        errno = err;
    }
    return file;
}

uint64_t Random_Bits() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    // No entropy to be had without waiting: the clock and the process,
    // which exclusive creation backs up.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(now) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(getpid()) << 32;
}

bool Sync(std::FILE *file) {
    if (std::fflush(file) != 0) return false;
    return fsync(fileno(file)) == 0;
}

bool Replace(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void Sync_Folder(const std::string &folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

bool Remove(const std::string &path) { return unlink(path.c_str()) == 0; }

}  // namespace files

void Clear_System_Error() { errno = 0; }

int System_Error() { return errno; }

}  // namespace cli
