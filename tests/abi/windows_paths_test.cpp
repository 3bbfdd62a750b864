// windows_paths_test.cpp -- the paths a Windows host passes to open_geo, as
// the host gives them: device names, folders near MAX_PATH, names in the
// ANSI code page whose second byte is a backslash, a drive's own current
// folder ("C:name"), and the last error a refused open leaves. Linked to
// the DLL through its import library, run under wine.
//
//   windows_paths_test [--refused-folder=DIR] [gtest options]
//
// DIR, when given, is a folder no file can be created in (the test's driver
// makes it so); the case that needs it fails without it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geoexport.h"

namespace {

std::string g_refused_folder;

// Builds the database once: one confirmed segment, so that a save writes a
// few hundred bytes.
class WindowsPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(new_zarn_db(0), 0);
        ASSERT_GE(DB_Create_Segment_Tmp(0, 0, 0, 1, 2, 3), 0);
        DB_Confirm_All_Tmp();
    }
};

std::string Current_Folder() {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, sizeof buffer);
    std::string folder(buffer, n);
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

// The names in folder (wide, as the system holds them) that a save leaves
// behind when it fails part way: ".NAME.RANDOM.incomplete".
std::vector<std::wstring> Temporary_Files(const std::wstring &folder) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW((folder + L"*.incomplete").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do found.emplace_back(data.cFileName);
    while (FindNextFileW(h, &data));
    FindClose(h);
    return found;
}

std::wstring Wide(const std::string &ansi) {
    std::wstring out(ansi.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(n > 0 ? n - 1 : 0);
    return out;
}

// The size of the file at path (wide), or -1; its file index in *index.
int64_t File_Size_W(const std::wstring &path, uint64_t *index = nullptr) {
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return -1;
    if (index != nullptr) *index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// open_geo, one save, close_geo: 0 when all three succeeded.
int Save_To(const char *path) {
    if (open_geo(path) == nullptr) return -1;
    const int32_t saved = Save_Geometry(0, "windows_paths_test", "1", 0, 0);
    const int32_t closed = close_geo();
    return saved != 0 ? saved : closed;
}

// ---- Device names ----------------------------------------------------------

// A device is written in place, through the handle the open gives: no
// temporary file is made, in the current folder or anywhere. The null
// device under each of its names (a device name with an extension is the
// device); CON, AUX, COMn, PRN and LPTn are left out, since under wine they
// stand for the machine's own console, serial and printer ports.
TEST_F(WindowsPaths, DeviceNamesAreWrittenInPlace) {
    const std::wstring here = Wide(Current_Folder());
    for (const char *name : {"NUL", "nul", "nul.geo", "Nul.txt"}) {
        SCOPED_TRACE(name);
        // What the system itself makes of the name.
        const HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_CHAR));
        CloseHandle(h);
        EXPECT_EQ(Save_To(name), 0);
        EXPECT_EQ(File_Size_W(here + Wide(name)), -1) << "a file was made in the current folder";
        EXPECT_TRUE(Temporary_Files(here).empty());
    }
}

// ---- Long folders ----------------------------------------------------------

// Makes the folder base + one or more components so that its full path
// (no final separator) is exactly length characters; returns it with its
// separator.
std::string Folder_Of_Length(const std::string &base, size_t length) {
    std::string folder = base.substr(0, base.size() - 1);
    int part = 0;
    while (folder.size() < length) {
        const size_t left = length - folder.size() - 1;  // after the separator
        // Components of at most 100 characters; a last one of at least 1.
        size_t take = left > 100 ? 100 : left;
        if (left > 100 && left - 100 < 2) take = 90;
        std::string component(take, static_cast<char>('a' + part++ % 26));
        folder += "\\" + component;
        if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot make " << folder << " (error " << GetLastError() << ")";
        }
    }
    return folder + "\\";
}

// A file in a folder whose path is just short of MAX_PATH: the path is one
// CreateFile takes, so open_geo must take it, though the temporary name
// beside it is longer; over an existing file the save replaces it (a new
// file under the name), never writing it in place.
TEST_F(WindowsPaths, FoldersNearMaxPath) {
    const std::string base = Current_Folder() + "long-folders\\";
    CreateDirectoryA(base.c_str(), nullptr);
    const char name[] = "part.geo";  // the target: folder, separator, 8 characters
    for (const size_t length : {200u, 230u, 235u, 240u, 244u, 247u}) {
        SCOPED_TRACE("folder of " + std::to_string(length) + " characters");
        const std::string folder = Folder_Of_Length(base, length);
        ASSERT_EQ(folder.size(), length + 1);
        const std::string target = folder + name;
        ASSERT_LT(target.size(), static_cast<size_t>(MAX_PATH));
        const std::wstring wide_folder = L"\\\\?\\" + Wide(folder);
        const std::wstring wide_target = wide_folder + Wide(name);
        DeleteFileW(wide_target.c_str());

        // Over an existing file the test made: replaced by a file of its
        // own, not written in place.
        const HANDLE made =
            CreateFileW(wide_target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(made, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(made, "old", 3, &written, nullptr) && written == 3);
        CloseHandle(made);
        uint64_t before = 0;
        ASSERT_EQ(File_Size_W(wide_target, &before), 3);
        EXPECT_EQ(Save_To(target.c_str()), 0);
        uint64_t after = 0;
        const int64_t size = File_Size_W(wide_target, &after);
        EXPECT_GT(size, 100);
        EXPECT_NE(after, before) << "the existing file was written in place";
        EXPECT_TRUE(Temporary_Files(wide_folder).empty());

        // A new file.
        ASSERT_TRUE(DeleteFileW(wide_target.c_str()));
        EXPECT_EQ(Save_To(target.c_str()), 0);
        EXPECT_EQ(File_Size_W(wide_target), size);
        EXPECT_TRUE(Temporary_Files(wide_folder).empty());
        DeleteFileW(wide_target.c_str());
    }
}

// ---- Names in code page 932 ------------------------------------------------

// Names whose characters end in the byte 0x5C, the backslash of ASCII, in
// code page 932 (Shift JIS), as the code page's table gives them:
// 予 U+4E88 = 97 5C, 定 U+5B9A = 92 E8, 表 U+8868 = 95 5C, ソ U+30BD = 83 5C,
// フ U+30D5 = 83 74, ト U+30C8 = 83 67.
struct Cp932Name {
    const char *bytes;
    const wchar_t *wide;
};
const Cp932Name kCp932Names[] = {
    {"\x97\x5C\x92\xE8.geo", L"\u4E88\u5B9A.geo"},
    {"\x95\x5C.geo", L"\u8868.geo"},
    {"\x83\x5C\x83\x74\x83\x67.geo", L"\u30BD\u30D5\u30C8.geo"},
};

// Run with the ANSI code page 932 (wine under a Japanese locale): each name
// is a file of the current folder and of a folder named in the same code
// page, found under its wide name.
TEST_F(WindowsPaths, Cp932Names) {
    ASSERT_EQ(GetACP(), 932u) << "run with the ANSI code page 932";
    const std::string here = Current_Folder();
    // A folder named 表 too: its last byte is a backslash as well.
    const std::string folder = here + "\x95\x5C";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << "cannot make " << folder << " (error " << GetLastError() << ")";
    const std::wstring wide_here = Wide(here);
    for (const Cp932Name &n : kCp932Names) {
        SCOPED_TRACE(n.bytes);
        ASSERT_EQ(Wide(n.bytes), n.wide) << "the code page gives other characters";
        for (const std::string &in : {std::string(), folder + "\\"}) {
            const std::wstring wide_target = (in.empty() ? wide_here : Wide(in)) + n.wide;
            DeleteFileW(wide_target.c_str());
            // Relative to the current folder, and the full path.
            const std::string path = in + n.bytes;
            EXPECT_EQ(Save_To(path.c_str()), 0) << path;
            EXPECT_GT(File_Size_W(wide_target), 100);
            EXPECT_EQ(Save_To(path.c_str()), 0) << path;  // over the file
            EXPECT_GT(File_Size_W(wide_target), 100);
            EXPECT_TRUE(Temporary_Files(in.empty() ? wide_here : Wide(in)).empty());
            DeleteFileW(wide_target.c_str());
        }
    }
}

// ---- A drive's own current folder --------------------------------------------

// "C:name" names a file in drive C:'s current folder, which Windows keeps
// for each drive, while the process's current folder is on another drive.
TEST_F(WindowsPaths, DriveRelativePath) {
    const std::string here = Current_Folder();
    ASSERT_NE(here[0], 'C') << "the test runs on a drive other than C:";
    // C:'s current folder: a folder of this test's own on C:.
    char folder[64];
    std::snprintf(folder, sizeof folder, "C:\\geoexport-drive-relative-%lu",
                  static_cast<unsigned long>(GetCurrentProcessId()));
    ASSERT_TRUE(CreateDirectoryA(folder, nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(folder));
    ASSERT_TRUE(SetCurrentDirectoryA(here.c_str()));
    // Windows keeps it in the variable "=C:" (cmd.exe sets it so); wine
    // sets it for no drive, but reads it.
    ASSERT_TRUE(SetEnvironmentVariableA("=C:", folder));
    // Where the system itself puts "C:drel.geo" now.
    char expected[MAX_PATH];
    ASSERT_GT(GetFullPathNameA("C:drel.geo", sizeof expected, expected, nullptr), 0u);
    EXPECT_EQ(std::string(expected), std::string(folder) + "\\drel.geo");

    EXPECT_EQ(Save_To("C:drel.geo"), 0);
    const int64_t size = File_Size_W(Wide(expected));
    EXPECT_GT(size, 100);
    EXPECT_EQ(Save_To("C:drel.geo"), 0);  // over the file
    EXPECT_EQ(File_Size_W(Wide(expected)), size);
    EXPECT_EQ(File_Size_W(Wide(here) + L"drel.geo"), -1) << "written into the current folder";
    EXPECT_TRUE(Temporary_Files(Wide(here)).empty());
    EXPECT_TRUE(Temporary_Files(Wide(std::string(folder) + "\\")).empty());
    DeleteFileA(expected);
    RemoveDirectoryA(folder);
}

// ---- The last error of a refused open ---------------------------------------

// open_geo's NULL leaves the system's error of what refused it, the one
// CreateFile gives for the same file: a missing folder, a read-only file,
// a folder that takes no new file.
TEST_F(WindowsPaths, RefusedOpenSetsTheLastError) {
    const std::string here = Current_Folder();
    const std::string read_only = here + "read-only.geo";
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
    const HANDLE made = CreateFileA(read_only.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    ASSERT_TRUE(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY));

    struct Case {
        std::string what;
        std::string path;
        DWORD expected;  // 0: what CreateFile gives for a new file there
    };
    // A read-only file is refused to every user, as Windows refuses it
    // (wine lets root open it: its own error cannot serve).
    std::vector<Case> cases = {
        {"missing folder", here + "no-such-folder\\part.geo", 0},
        {"read-only file", read_only, ERROR_ACCESS_DENIED},
    };
    if (!g_refused_folder.empty()) {
        cases.push_back({"refused folder", g_refused_folder + "\\part.geo", 0});
    } else {
        ADD_FAILURE() << "no --refused-folder given: the refused folder is not tried";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DWORD expected = c.expected;
        if (expected == 0) {
            SetLastError(0);
            const HANDLE h =
                CreateFileA(c.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
            expected = GetLastError();
            ASSERT_EQ(h, INVALID_HANDLE_VALUE) << "the system takes " << c.path;
            ASSERT_NE(expected, 0u);
        }
        SetLastError(0);
        EXPECT_EQ(open_geo(c.path.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), expected);
    }
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(read_only.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string option = "--refused-folder=";
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg.compare(0, option.size(), option) == 0) g_refused_folder = arg.substr(option.size());
    }
    return RUN_ALL_TESTS();
}
