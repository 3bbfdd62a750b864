// output_win32.cpp -- the file operations of output_files.h on Windows.
//
// Paths are texts in the process's ANSI code page, as the C runtime's fopen
// takes them; MoveFileExW gets them converted with that same code page.
#define _CRT_RAND_S  // rand_s, from the system's generator
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output_files.h"

namespace cli {
namespace files {

namespace {

// The errno value closest to the last Windows error, for the message.
int Errno_Of_Last_Error() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

bool Widen(const std::string &path, std::vector<wchar_t> *out) {
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return false;
    out->assign(static_cast<size_t>(n), L'\0');
    return MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out->data(), n) == n;
}

}  // namespace

size_t Name_Start(const std::string &path) {
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

Kind Kind_Of(const std::string &path, unsigned *mode) {
    struct _stat64 st;
    *mode = 0;  // a new file gets the folder's inherited security, as one written in place would
    if (_stat64(path.c_str(), &st) != 0) return Kind::kMissing;
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return Kind::kDirectory;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return Kind::kOther;
    return Kind::kRegular;
}

bool Writable(const std::string &path) {
    std::vector<wchar_t> wide;
    if (!Widen(path, &wide)) {
        errno = EINVAL;
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.data());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = Errno_Of_Last_Error();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    errno = EACCES;
    return false;
}

Links Resolve_Links(const std::string &path, std::string *resolved) {
    // Windows names the file itself: there is no link to follow, and no
    // sticky folder whose rule applies.
    *resolved = path;
    return Links::kResolved;
}

std::FILE *Create_New(const std::string &path, unsigned /*mode*/) {
    const int fd =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE *file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int err = errno;
        _close(fd);
        _unlink(path.c_str());
        errno = err;
    }
    return file;
}

uint64_t Random_Bits() {
    unsigned int low = 0, high = 0;
    if (rand_s(&low) == 0 && rand_s(&high) == 0) return static_cast<uint64_t>(high) << 32 | low;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
           static_cast<uint64_t>(GetCurrentProcessId()) << 32;
}

bool Sync(std::FILE *file) {
    if (std::fflush(file) != 0) return false;
    return _commit(_fileno(file)) == 0;
}

bool Replace(const std::string &from, const std::string &to) {
    std::vector<wchar_t> wide_from, wide_to;
    if (!Widen(from, &wide_from) || !Widen(to, &wide_to)) {
        errno = EINVAL;
        return false;
    }
    if (MoveFileExW(wide_from.data(), wide_to.data(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = Errno_Of_Last_Error();
    return false;
}

void Sync_Folder(const std::string & /*folder*/) {
    // MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

bool Remove(const std::string &path) { return _unlink(path.c_str()) == 0; }

}  // namespace files

void Clear_System_Error() {
    SetLastError(0);
    errno = 0;
}

int System_Error() { return GetLastError() != 0 ? files::Errno_Of_Last_Error() : 0; }

}  // namespace cli
