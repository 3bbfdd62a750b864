// files_win32.cpp -- the file operations of files.h on Windows.
//
// Paths are texts in the process's ANSI code page, as the C runtime's fopen
// takes them; MoveFileExW gets them converted with that same code page.
#include "runtime/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

namespace {

// Wide copies of the two paths of a replace: static, so that a save needs
// no heap.
wchar_t g_wide_from[kFilePathMax];
wchar_t g_wide_to[kFilePathMax];

bool Widen(const char *path, wchar_t *out) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, out, static_cast<int>(kFilePathMax)) > 0;
}

}  // namespace

FileKind File_Kind(const char *path) {
    struct _stat64 st;
    if (path == nullptr || _stat64(path, &st) != 0) return FileKind::Missing;
    if ((st.st_mode & _S_IFMT) == _S_IFREG) return FileKind::Regular;
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return FileKind::Directory;
    if ((st.st_mode & _S_IFMT) == _S_IFCHR) return FileKind::Device;
    return FileKind::Other;
}

bool File_Resolve_Links(const char *path, char *out, size_t size) {
    // Windows hosts name the file itself: there is no link to keep.
    const size_t n = std::strlen(path);
    if (n + 1 > size) return false;
    std::memcpy(out, path, n + 1);
    return true;
}

bool File_Writable(const char *path) { return _access(path, 2) == 0; }

std::FILE *File_Create_New(const char *path) {
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE *fp = _fdopen(fd, "wb");
    if (fp == nullptr) {
        _close(fd);
        _unlink(path);
    }
    return fp;
}

bool File_Copy_Mode(std::FILE * /*fp*/, const char * /*model*/) {
    // A new file gets the folder's inherited security and normal
    // attributes, as one written in place would.
    return true;
}

int File_Sync(std::FILE *fp) {
    if (std::fflush(fp) != 0) return -1;
    return _commit(_fileno(fp)) == 0 ? 0 : -1;
}

int File_Replace(const char *from, const char *to) {
    if (!Widen(from, g_wide_from) || !Widen(to, g_wide_to)) return -1;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExW(g_wide_from, g_wide_to, flags) ? 0 : -1;
}

uint32_t File_Process_Id(void) { return static_cast<uint32_t>(GetCurrentProcessId()); }
