// Save cases that need a process of their own: the whole process's heap
// exhausted, the process's user changed to one that may not create files
// where it writes, and the general trace log (read from TRACE once per
// process) checked for the reasons a save gives. CTest runs each test of
// this program as a process of its own, in an empty folder, with TRACE
// naming trace.log there.
#include <gtest/gtest.h>
#ifdef _WIN32
#    include <windows.h>
#else
#    include <sched.h>
#    include <sys/mount.h>
#    include <sys/stat.h>
#    include <sys/xattr.h>
#    include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "geoexport.h"
#include "test_files.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#    define SAVE_CASES_SANITIZED 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#        define SAVE_CASES_SANITIZED 1
#    endif
#endif

#if defined(__GLIBC__) && !defined(SAVE_CASES_SANITIZED)
// The C heap of the whole process, through the C library's own entry
// points: every malloc, calloc and realloc of the process (the library's,
// the C and C++ runtimes') fails while g_heap_gone is set.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}
namespace {
volatile bool g_heap_gone = false;
volatile long g_heap_refusals = 0;
}  // namespace
extern "C" void *malloc(size_t size) {
    if (g_heap_gone) {
        g_heap_refusals = g_heap_refusals + 1;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
    if (g_heap_gone) {
        g_heap_refusals = g_heap_refusals + 1;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, size_t size) {
    if (g_heap_gone) {
        g_heap_refusals = g_heap_refusals + 1;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}
extern "C" void free(void *p) { __libc_free(p); }
#    define SAVE_CASES_FAILING_HEAP 1

// Thread creation, refused while g_no_threads is set, as a system out of
// threads refuses it; the C library's own otherwise.
#    include <dlfcn.h>
#    include <pthread.h>
namespace {
volatile bool g_no_threads = false;
volatile long g_threads_refused = 0;
volatile long g_threads_made = 0;
}  // namespace
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg) {
    if (g_no_threads) {
        g_threads_refused = g_threads_refused + 1;
        return EAGAIN;
    }
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    Create real = nullptr;
    void *const found = dlsym(RTLD_NEXT, "pthread_create");
    std::memcpy(&real, &found, sizeof real);
    g_threads_made = g_threads_made + 1;
    return real(thread, attr, start, arg);
}
#    define SAVE_CASES_REFUSED_THREADS 1
#endif

namespace {

void Write(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The log the library's TRACE names, made beforehand so that a process that
// has become another user can still append to it.
void Make_Log() {
    Write("trace.log", "");
#ifndef _WIN32
    chmod("trace.log", 0666);
#endif
}

std::string Trace_Log() {
    const Bytes b = Read_File("trace.log");
    return std::string(b.begin(), b.end());
}

constexpr int kSegments = 3000;

// A database of kSegments segments (or as many as asked), confirmed.
void Draw(int segments = kSegments) {
    ASSERT_EQ(new_zarn_db(0), 0);
    DB_Init_Default_Attrib();
    for (int k = 0; k < segments; ++k) {
        const int32_t s = DB_Create_Segment_Tmp(k, 0, 0, k, 1, 0);
        ASSERT_GE(s, 0);
        DB_Build_Attrib(2, s);
    }
    DB_Confirm_All_Tmp();
}

// The file a save of that database writes, whole.
void Expect_Whole_Save(const Bytes &file) {
    const std::map<uint16_t, uint32_t> counts = Section_Counts(file);
    ASSERT_TRUE(counts.count(103) == 1) << "no segment section";
    EXPECT_EQ(counts.at(103), static_cast<uint32_t>(kSegments));
}

struct Saved {
    bool opened = false;
    int32_t saved = -1;
    int32_t closed = -1;
};

Saved Save(const char *path, int saves = 1) {
    Saved s;
    s.opened = open_geo(path) != nullptr;
    for (int k = 0; k < saves; ++k) s.saved = Save_Geometry(0, "prog", "1.0", 0, 1);
    s.closed = close_geo();
    return s;
}

#ifndef _WIN32
constexpr uid_t kNobody = 65534;

// Becomes the user nobody for the rest of the process. False when the
// process may not change its user (it does not run as root).
bool Become_Nobody() {
    if (geteuid() != 0) return false;
    return setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0;
}

// The folder as root makes it, with a file in it, for nobody to save into.
std::string Root_Folder(const char *name, mode_t mode, const std::string &earlier) {
    Make_Log();
    fs::create_directory(name);
    const std::string file = std::string(name) + "/part.geo";
    Write(file, earlier);
    chmod(file.c_str(), 0666);
    chmod(name, mode);
    return file;
}
#endif

TEST(SaveCases, OpenSaveAndCloseNeedNoHeapAtAll) {
    Draw();
#if defined(SAVE_CASES_FAILING_HEAP)
    // From here every allocation of the process fails.
    g_heap_gone = true;
    const Saved s = Save("out.geo");
    const long refusals = g_heap_refusals;
    g_heap_gone = false;
    EXPECT_GT(refusals, 0) << "the save asked the heap and did without it";
#elif defined(_WIN32)
    // The heap is taken until it gives nothing more, down to the smallest
    // block: each block holds the next one's address.
    void *taken = nullptr;
    size_t bytes = 0;
    for (size_t size = size_t{64} << 20; size >= sizeof(void *); size /= 2) {
        while (void *p = std::malloc(size)) {
            *static_cast<void **>(p) = taken;
            taken = p;
            bytes += size;
        }
    }
    const bool exhausted = std::malloc(1) == nullptr;
    const Saved s = Save("out.geo");
    while (taken != nullptr) {
        void *next = *static_cast<void **>(taken);
        std::free(taken);
        taken = next;
    }
    ASSERT_TRUE(exhausted);
    std::printf("the heap gave %zu MiB before it ran out\n", bytes >> 20);
#else
    GTEST_SKIP() << "the sanitizer's allocator replaces malloc: no failing heap can be put beneath it";
    const Saved s;
#endif
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.saved, 0);
    EXPECT_EQ(s.closed, 0);
    Expect_Whole_Save(Read_File("out.geo"));
    close_zarn_db();
}

TEST(SaveCases, AFolderThatTakesNoNewFileHasItsFileWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder's permissions are not changed here on Windows";
#else
    // A file the process may write, in a folder where it may not create a
    // file: the save goes into the file itself, and the log says why.
    const std::string earlier(100000, 'e');  // longer than the new file: cut
    const std::string file = Root_Folder("locked", 0755, earlier);
    if (!Become_Nobody()) {
        chmod("locked", 0555);
        if (access("locked", W_OK) == 0) GTEST_SKIP() << "this process may create files anywhere";
    }
    Draw();
    const Saved s = Save(file.c_str());
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.saved, 0);
    EXPECT_EQ(s.closed, 0);
    Expect_Whole_Save(Read_File(file));
    EXPECT_EQ(fs::hard_link_count(file), 1u);
    const std::string log = Trace_Log();
    EXPECT_NE(log.find("open_geo: no temporary file can be made beside locked/part.geo (permission denied"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("saves write it in place"), std::string::npos) << log;
    close_zarn_db();
#endif
}

TEST(SaveCases, ARenameRefusedInAStickyFolderWritesInPlaceAndLaterSavesFollow) {
#ifdef _WIN32
    GTEST_SKIP() << "no sticky folders on Windows";
#else
    // root's file in a folder everyone may create files in, but where only
    // a file's owner may replace it: the temporary file is made, its rename
    // refused, and the new bytes go into the file itself.
    const std::string file = Root_Folder("shared", 01777, "root's earlier file");
    if (!Become_Nobody()) GTEST_SKIP() << "needs root, to save as another user into root's file";
    Draw();
    const Saved s = Save(file.c_str(), 2);
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.saved, 0);
    EXPECT_EQ(s.closed, 0);
    const Bytes both = Read_File(file);
    ASSERT_EQ(both.size() % 2, 0u);
    const Bytes first(both.begin(), both.begin() + static_cast<long>(both.size() / 2));
    Expect_Whole_Save(first);
    EXPECT_EQ(Le16(both, first.size()), 1) << "the second save follows the first";
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator("shared")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"part.geo"}) << "the temporary file is removed";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the file is root's still: written in place";
    const std::string log = Trace_Log();
    EXPECT_NE(log.find("Save_Geometry: the temporary file cannot replace shared/part.geo (operation not "
                       "permitted"),
              std::string::npos)
        << log;
    close_zarn_db();
#endif
}

TEST(SaveCases, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "no sticky folders on Windows";
#else
    // root saves through links to root's files, in a folder only root may
    // enter. In a sticky folder anyone may write, a link is followed only
    // when it is root's own or the folder owner's, as the kernel's rule for
    // such folders has it; another user's link there is refused, at any
    // hop of a chain, and the file it names is untouched.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the links and folders other owners";
    constexpr uid_t kOther = 65533;  // a second user, with no account
    Make_Log();
    fs::create_directory("root-only");
    chmod("root-only", 0700);
    struct Case {
        const char *folder;
        uid_t folder_owner;
        mode_t folder_mode;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {"sticky", 0, 01777, kNobody, false},        // planted by another user
        {"sticky-mine", 0, 01777, 0, true},          // root's own link
        {"theirs", kOther, 01777, kOther, true},     // the folder owner's link
        {"not-sticky", 0, 0777, kNobody, true},      // anyone may write, not sticky
        {"sticky-closed", 0, 01755, kNobody, true},  // sticky, only its owner may write
    };
    const std::string earlier = "root's earlier file";
    Draw();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        fs::create_directory(c.folder);
        ASSERT_EQ(chown(c.folder, c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(c.folder, c.folder_mode), 0);
        const std::string target = std::string("root-only/") + c.folder + ".geo";
        Write(target, earlier);
        const std::string link = std::string(c.folder) + "/part.geo";
        ASSERT_EQ(symlink(("../" + target).c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        errno = 0;
        const bool opened = open_geo(link.c_str()) != nullptr;
        const int err = errno;
        const int32_t saved = opened ? Save_Geometry(0, "prog", "1.0", 0, 1) : -1;
        const int32_t closed = opened ? close_geo() : 0;
        if (c.followed) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(closed, 0);
            Expect_Whole_Save(Read_File(target));
        } else {
            EXPECT_FALSE(opened);
            EXPECT_EQ(err, EACCES) << std::strerror(err);
            const Bytes kept = Read_File(target);
            EXPECT_TRUE(std::string(kept.begin(), kept.end()) == earlier)
                << "replaced by a file of " << kept.size() << " bytes";
        }
        EXPECT_TRUE(fs::is_symlink(link));
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(c.folder)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"part.geo"}) << "nothing made beside the link";
    }
    const std::string log = Trace_Log();
    EXPECT_NE(
        log.find("open_geo: not following the symbolic link sticky/part.geo (permission denied (errno 13)): "
                 "another user's link in a sticky folder that anyone may write"),
        std::string::npos)
        << log;
    // root's own link, in root's folder, leads to the planted one: refused
    // at that second hop.
    ASSERT_EQ(symlink("sticky/part.geo", "chain.geo"), 0);
    errno = 0;
    EXPECT_EQ(open_geo("chain.geo"), nullptr);
    EXPECT_EQ(errno, EACCES) << std::strerror(errno);
    const Bytes kept = Read_File("root-only/sticky.geo");
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == earlier)
        << "replaced by a file of " << kept.size() << " bytes";
    EXPECT_NE(Trace_Log().find("open_geo: not following the symbolic link sticky/part.geo", log.size()),
              std::string::npos)
        << Trace_Log();
    close_zarn_db();
#endif
}

TEST(SaveCases, ATargetAnotherProgramHoldsOpenIsWrittenInPlace) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows refuses to replace a file that is open";
#else
    // Another program reads the file, letting others write it but not
    // delete or rename it, as most do.
    Make_Log();
    Write("held.geo", "another program's view of it");
    const HANDLE other = CreateFileA("held.geo", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    Draw();
    const Saved s = Save("held.geo");
    CloseHandle(other);
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.saved, 0);
    EXPECT_EQ(s.closed, 0);
    Expect_Whole_Save(Read_File("held.geo"));
    const std::string log = Trace_Log();
    EXPECT_NE(log.find("Save_Geometry: the temporary file cannot replace held.geo"), std::string::npos)
        << log;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "held.geo and trace.log, no temporary file";
    close_zarn_db();
#endif
}

TEST(SaveCases, ASaveOverAFileWithSeveralNamesSaysTheOthersKeepTheEarlierFile) {
#ifdef _WIN32
    GTEST_SKIP() << "hard links are not made here on Windows";
#else
    Make_Log();
    Write("part.geo", "earlier");
    fs::create_hard_link("part.geo", "copy.geo");
    Draw();
    const Saved s = Save("part.geo");
    EXPECT_EQ(s.saved, 0);
    EXPECT_EQ(Read_File("copy.geo").size(), 7u);
    const std::string log = Trace_Log();
    EXPECT_NE(log.find("Save_Geometry: replaced part.geo (2 names): the other names keep the earlier file"),
              std::string::npos)
        << log;
    close_zarn_db();
#endif
}

TEST(SaveCases, AnExtendedAttributeTheProcessMayNotSetIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "no extended attributes on Windows";
#else
    // root labels the file; nobody, saving into it, may keep the user
    // attribute but not set the security one.
    Make_Log();
    fs::create_directory("mine");
    Write("mine/part.geo", "earlier");
    chmod("mine/part.geo", 0666);
    if (setxattr("mine/part.geo", "security.geoexport", "label", 5, 0) != 0 ||
        setxattr("mine/part.geo", "user.geoexport", "note", 4, 0) != 0) {
        GTEST_SKIP() << "this process may not label the file: " << std::strerror(errno);
    }
    if (chown("mine", kNobody, kNobody) != 0 || !Become_Nobody()) {
        GTEST_SKIP() << "needs root, to save as a user who may not set the label";
    }
    Draw();
    const Saved s = Save("mine/part.geo");
    EXPECT_EQ(s.saved, 0);
    char value[16] = {};
    EXPECT_EQ(getxattr("mine/part.geo", "user.geoexport", value, sizeof value), 4);
    EXPECT_STREQ(value, "note");
    const std::string log = Trace_Log();
    EXPECT_NE(log.find("save: extended attribute security.geoexport not kept: operation not permitted"),
              std::string::npos)
        << log;
    close_zarn_db();
#endif
}

// Enough segments for a file of several megabytes: a save hands several
// full buffers to its helper thread.
constexpr int kManySegments = 40000;

TEST(SaveCases, ASaveWithNoHelperThreadWritesWhatOneWithItWrites) {
#if defined(SAVE_CASES_REFUSED_THREADS)
    Draw(kManySegments);
    const Saved with = Save("with.geo");
    EXPECT_GT(g_threads_made, 0) << "the save wrote on a helper thread";
    g_no_threads = true;
    const Saved without = Save("without.geo");
    g_no_threads = false;
    EXPECT_GT(g_threads_refused, 0) << "the save asked for a thread and did without it";
    for (const Saved &s : {with, without}) {
        EXPECT_TRUE(s.opened);
        EXPECT_EQ(s.saved, 0);
        EXPECT_EQ(s.closed, 0);
    }
    Bytes a = Read_File("with.geo"), b = Read_File("without.geo");
    ASSERT_GT(a.size(), size_t{4} << 20);
    ASSERT_EQ(a.size(), b.size());
    // The time of the save, 4 bytes at offset 30, is the only difference.
    std::fill(a.begin() + 30, a.begin() + 34, uint8_t{0});
    std::fill(b.begin() + 30, b.begin() + 34, uint8_t{0});
    EXPECT_TRUE(a == b) << "the same bytes with and without the helper";
    EXPECT_EQ(Section_Counts(a).at(103), static_cast<uint32_t>(kManySegments));
    close_zarn_db();
#else
    GTEST_SKIP() << "thread creation is refused through the GNU C library's entry point only";
#endif
}

TEST(SaveCases, ASaveOntoAFullDiskFailsAndKeepsTheEarlierFile) {
#if defined(__linux__)
    // A file system of 2 MiB of this process's own (a mount namespace of
    // its own: the mount goes with the process), too small for the file:
    // a write of the helper thread meets the full disk.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace of its own here: " << std::strerror(errno);
    }
    fs::create_directory("small");
    if (mount("geoexport-test", "small", "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
    }
    Write("small/part.geo", "earlier");
    Draw(kManySegments);
    const Saved s = Save("small/part.geo");
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.saved, 61);
    EXPECT_EQ(s.closed, 0);
    const Bytes kept = Read_File("small/part.geo");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator("small")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"part.geo"}) << "the temporary file is removed";
    close_zarn_db();
    EXPECT_EQ(umount("small"), 0) << std::strerror(errno);
#else
    GTEST_SKIP() << "the small file system is a Linux tmpfs";
#endif
}

}  // namespace
