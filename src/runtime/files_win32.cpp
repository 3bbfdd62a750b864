// files_win32.cpp -- the file operations of files.h on Windows.
//
// Paths are texts in the process's ANSI code page, as the C runtime's fopen
// takes them. Each reaches the wide calls converted with that same code
// page, made full (GetFullPathNameW: a relative path, or "C:name" in drive
// C:'s own current folder, resolved as the system would resolve it now) and
// put in the long form ("\\?\C:\dir\name", "\\?\UNC\server\share\name"),
// so that no call cuts it at MAX_PATH; a device ("NUL", "nul.geo", which
// the full path gives as "\\.\NUL") stays as the system names it. All of
// it in static buffers, so that no call here needs the heap.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "runtime/files.h"

namespace {

// Wide copies of the paths of one operation.
wchar_t g_wide_a[kFilePathMax];
wchar_t g_wide_b[kFilePathMax];
// A path as converted, before it is made full; and made full.
wchar_t g_given[kFilePathMax];
wchar_t g_full[kFilePathMax];
char g_error_text[96];

// Handle and From only reinterpret the value. INVALID_HANDLE_VALUE is -1, the same as kNoFile, so
// a failed open needs no translation.
HANDLE Handle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
FileHandle From(HANDLE h) { return reinterpret_cast<FileHandle>(h); }

bool Is_Separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// given made full and long, into out (kFilePathMax characters).
bool Full_Long(const wchar_t *given, wchar_t *out) {
    wchar_t *full = g_full;
    const DWORD n = GetFullPathNameW(given, static_cast<DWORD>(kFilePathMax), full, nullptr);
    if (n == 0) return false;
    if (n >= kFilePathMax) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const wchar_t *prefix = L"\\\\?\\";
    const wchar_t *rest = full;
    if (Is_Separator(full[0]) && Is_Separator(full[1]) && (full[2] == L'?' || full[2] == L'.') &&
        Is_Separator(full[3])) {
        prefix = L"";  // already the long form, or a device
    } else if (Is_Separator(full[0]) && Is_Separator(full[1])) {
        prefix = L"\\\\?\\UNC\\";  // \\server\share\...
        rest = full + 2;
    }
    const size_t a = std::wcslen(prefix);
    const size_t b = std::wcslen(rest);
    if (a + b + 1 > kFilePathMax) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::wmemmove(out + a, rest, b + 1);
    std::wmemcpy(out, prefix, a);
    return true;
}

// The wide form of a path of the ANSI code page: full and long.
bool Widen(const char *path, wchar_t *out) {
    if (path == nullptr) return false;
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, g_given, static_cast<int>(kFilePathMax)) <= 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return Full_Long(g_given, out);
}

// The wide path of name (ANSI code page) in folder (its full path, UTF-8).
bool Join(const FileFolder *folder, const char *name, wchar_t *out) {
    const int a = MultiByteToWideChar(CP_UTF8, 0, folder->path, -1, out, static_cast<int>(kFilePathMax));
    if (a <= 0) return false;
    const int b =
        MultiByteToWideChar(CP_ACP, 0, name, -1, out + a - 1, static_cast<int>(kFilePathMax) - a + 1);
    if (b <= 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Every handle lets other openers read, write, rename and delete the file,
// as the C runtime's do; a save's own handles must not stop its rename.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The null security attributes also keep the handle from being inherited by child processes.
HANDLE Open_Wide(const wchar_t *path, DWORD access, DWORD disposition) {
    return CreateFileW(path, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct ErrorName {
    DWORD code;
    const char *text;
};
constexpr ErrorName kErrorNames[] = {
    {ERROR_ACCESS_DENIED, "access denied"},       {ERROR_SHARING_VIOLATION, "the file is in use"},
    {ERROR_LOCK_VIOLATION, "the file is locked"}, {ERROR_FILE_EXISTS, "the name exists"},
    {ERROR_ALREADY_EXISTS, "the name exists"},    {ERROR_FILE_NOT_FOUND, "no such file"},
    {ERROR_PATH_NOT_FOUND, "no such folder"},     {ERROR_FILENAME_EXCED_RANGE, "name too long"},
    {ERROR_DISK_FULL, "the disk is full"},        {ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {ERROR_WRITE_PROTECT, "write-protected"},     {ERROR_NOT_SAME_DEVICE, "on another drive"},
};

}  // namespace

FileKind File_Kind(const char *path) {
    if (!Widen(path, g_wide_a)) return FileKind::Missing;
    // The kind the opened handle has: a device ("NUL", "COM1", "nul.geo")
    // has attributes of its own, which say nothing of what it is.
    const HANDLE h =
        CreateFileW(g_wide_a, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Held by another program so that even this open is refused: the
        // attributes tell a file from a folder.
        const DWORD why = GetLastError();
        const DWORD attributes = GetFileAttributesW(g_wide_a);
        SetLastError(why);
        if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::Regular;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    if (type == FILE_TYPE_DISK) return folder ? FileKind::Directory : FileKind::Regular;
    if (type == FILE_TYPE_CHAR) return FileKind::Device;
    return FileKind::Other;
}

FileLinks File_Resolve_Links(const char *path, char *out, size_t size) {
    // Windows hosts name the file itself: there is no link to keep, and no
    // sticky folder whose rule applies.
    const size_t n = std::strlen(path);
    if (n + 1 > size) return FileLinks::Failed;
    std::memcpy(out, path, n + 1);
    return FileLinks::Resolved;
}

bool File_Writable(const char *path) {
    if (!Widen(path, g_wide_a)) return false;
    const DWORD attributes = GetFileAttributesW(g_wide_a);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    // As the system refuses to open or replace it, for every user.
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

uint32_t File_Link_Count(FileHandle h, const char *path) {
    HANDLE file = Handle(h);
    // Without a handle the file is opened just for this question, with no access rights. That
    // handle is closed below, while one passed in stays open and remains the caller's.
    if (h == kNoFile) {
        if (!Widen(path, g_wide_a)) return 1;
        file = Open_Wide(g_wide_a, 0, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return 1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0 && info.nNumberOfLinks >= 1;
    if (h == kNoFile) CloseHandle(file);
    return known ? static_cast<uint32_t>(info.nNumberOfLinks) : 1;
}

FileHandle File_Open_Read(const char *path) {
    if (!Widen(path, g_wide_a)) return kNoFile;
    return From(Open_Wide(g_wide_a, GENERIC_READ, OPEN_EXISTING));
}

FileHandle File_Open_Write(const char *path, FileWrite how) {
    if (!Widen(path, g_wide_a)) return kNoFile;
    // CREATE_ALWAYS creates a missing file and empties an existing one; OPEN_EXISTING fails on a
    // missing file and leaves the contents alone.
    return From(
        Open_Wide(g_wide_a, GENERIC_WRITE, how == FileWrite::Emptying ? CREATE_ALWAYS : OPEN_EXISTING));
}

int File_Close(FileHandle h) { return CloseHandle(Handle(h)) ? 0 : -1; }

bool File_Write(FileHandle h, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // WriteFile takes a 32-bit count, so large blocks go in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
        const DWORD ask = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD done = 0;
        // A call that succeeds but takes nothing counts as failure, or the loop would never end.
        if (!WriteFile(Handle(h), p, ask, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

int64_t File_Read(FileHandle h, void *data, size_t n) {
    char *p = static_cast<char *>(data);
    size_t total = 0;
    while (total < n) {
        const size_t left = n - total;
        const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!ReadFile(Handle(h), p + total, ask, &done, nullptr)) {
            // A pipe whose writer went away has simply ended.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            // Bytes read by earlier rounds are not reported; the caller sees only the error.
            return -1;
        }
        // Success with no bytes means the end of the file, so the count returned falls short of n.
        if (done == 0) break;
        total += done;
    }
    return static_cast<int64_t>(total);
}

bool File_Seek(FileHandle h, int64_t pos) {
    LARGE_INTEGER to;
    to.QuadPart = pos;
    LARGE_INTEGER at;
    // A negative pos is refused before the system is asked, and the position reached must be the
    // one requested.
    return pos >= 0 && SetFilePointerEx(Handle(h), to, &at, FILE_BEGIN) && at.QuadPart == pos;
}

int64_t File_Size(FileHandle h) {
    LARGE_INTEGER size;
    return GetFileSizeEx(Handle(h), &size) ? static_cast<int64_t>(size.QuadPart) : -1;
}

bool File_Truncate(FileHandle h, int64_t size) {
    LARGE_INTEGER here;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // SetEndOfFile cuts at the current position, so the position is noted here by a move of 0
    // bytes and put back afterwards.
    if (!SetFilePointerEx(Handle(h), zero, &here, FILE_CURRENT)) return false;
    const bool cut = File_Seek(h, size) && SetEndOfFile(Handle(h));
    // The seek stands first so that the position is restored even when the cut failed; either
    // failure gives false.
    return File_Seek(h, here.QuadPart) && cut;
}

int File_Sync(FileHandle h) {
    // A device or a console has nothing to push.
    if (GetFileType(Handle(h)) != FILE_TYPE_DISK) return 0;
    return FlushFileBuffers(Handle(h)) ? 0 : -1;
}

void File_Start_Writeback(FileHandle, int64_t, size_t) {}

size_t File_Name_Start(const char *path) {
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, g_given, static_cast<int>(kFilePathMax));
    if (n <= 0) return 0;
    int start = 0;
    for (int k = 0; k + 1 < n; ++k) {
        if (Is_Separator(g_given[k]) || (k == 1 && g_given[k] == L':')) start = k + 1;
    }
    // Back to bytes of the code page: the length of the folder's part.
    if (start == 0) return 0;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, g_given, start, nullptr, 0, nullptr, nullptr);
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

bool File_Open_Folder(FileFolder *folder, const char *path, size_t length) {
    *folder = FileFolder{};
    char given[kFilePathMax];
    if (length + 2 > sizeof given) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // The folder's part of path as a path of its own: "." for none, "C:"
    // for drive C:'s current folder.
    if (length == 0) {
        given[0] = '.';
        length = 1;
    } else {
        std::memcpy(given, path, length);
    }
    given[length] = '\0';
    if (!Widen(given, g_wide_a)) return false;
    const DWORD attributes = GetFileAttributesW(g_wide_a);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // As an open of a file in it would say: the path is not found.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    size_t n = std::wcslen(g_wide_a);
    if (n == 0 || !Is_Separator(g_wide_a[n - 1])) {
        if (n + 2 > kFilePathMax) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        g_wide_a[n++] = L'\\';
        g_wide_a[n] = L'\0';
    }
    if (WideCharToMultiByte(CP_UTF8, 0, g_wide_a, -1, folder->path, static_cast<int>(sizeof folder->path),
                            nullptr, nullptr) <= 0) {
        folder->path[0] = '\0';
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

void File_Close_Folder(FileFolder *folder) { folder->handle = kNoFile; }

size_t File_Name_Max(const FileFolder *folder) {
    // The long form has no MAX_PATH: a name is what the file system takes
    // (255 characters), within the buffers' length.
    const size_t used = std::strlen(folder->path);
    const size_t left = used + 1 < kFilePathMax ? kFilePathMax - 1 - used : 0;
    return left < 255 ? left : 255;
}

FileCreate File_Create_In(const FileFolder *folder, const char *name, FileHandle *h) {
    *h = kNoFile;
    if (!Join(folder, name, g_wide_a)) return FileCreate::Refused;
    const HANDLE created = Open_Wide(g_wide_a, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (created != INVALID_HANDLE_VALUE) {
        *h = From(created);
        return FileCreate::Created;
    }
    const DWORD why = GetLastError();
    return why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS ? FileCreate::Exists : FileCreate::Refused;
}

int File_Rename_In(const FileFolder *folder, const char *from, const char *to) {
    if (!Join(folder, from, g_wide_a) || !Join(folder, to, g_wide_b)) return -1;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExW(g_wide_a, g_wide_b, flags) ? 0 : -1;
}

void File_Remove_In(const FileFolder *folder, const char *name) {
    if (Join(folder, name, g_wide_a)) DeleteFileW(g_wide_a);
}

bool File_Copy_Attributes(FileHandle, FileHandle, const char *) {
    // A new file gets the folder's inherited security and normal
    // attributes, as one written in place would.
    return true;
}

const char *File_Error_Text(void) {
    // Taken first, since later calls may overwrite it. The text lies in one static buffer, so it
    // holds only until the next call.
    const DWORD code = GetLastError();
    const char *text = "error";
    for (const ErrorName &e : kErrorNames) {
        if (e.code == code) {
            text = e.text;
            break;
        }
    }
    std::snprintf(g_error_text, sizeof g_error_text, "%s (Windows error %lu)", text,
                  static_cast<unsigned long>(code));
    return g_error_text;
}

bool File_Error_Denied(void) {
    const DWORD code = GetLastError();
    // Sharing and lock violations count as refusals too: another program holds the file, and the
    // storage itself has not failed.
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

void File_Set_Denied_Error(void) { SetLastError(ERROR_ACCESS_DENIED); }

int File_Last_Error(void) { return static_cast<int>(GetLastError()); }

void File_Set_Last_Error(int error) { SetLastError(static_cast<DWORD>(error)); }

uint32_t File_Process_Id(void) { return static_cast<uint32_t>(GetCurrentProcessId()); }
