// Cases that need a process of their own: the trace channels read the
// environment once per process, and the first new_zarn_db of a process
// builds the registry. CTest runs `process_cases NAME` once per case, each
// in an empty folder of its own; the case sets its environment before the
// library's first call and checks the files it leaves.
#include <sys/stat.h>
#ifndef _WIN32
#    include <fcntl.h>
#    include <sys/resource.h>
#    include <sys/sysmacros.h>
#    include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/registry.h"
#include "export_scenario.h"
#include "fault_heap.h"
#include "geoexport.h"
#include "runtime/trace.h"

namespace fs = std::filesystem;

namespace {

// While set, the C++ runtime's heap is exhausted: every operator new throws
// std::bad_alloc (the nothrow forms call it and return null), as it does
// once malloc finds no memory. The library must neither let that exception
// out of an export nor need that heap for a trace line.
bool g_new_fails = false;

}  // namespace

// The replacements take their blocks from malloc and give them back to free,
// which the compiler cannot see through the replaced operators.
#if defined(__GNUC__) && !defined(__clang__)
#    pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size) {
    if (g_new_fails) throw std::bad_alloc();
    if (void *p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

int g_failures = 0;
std::string g_skipped;  // why the case could not run here, when it could not

void Skip(const std::string &reason) { g_skipped = reason; }

#define CHECK(cond)                                                                       \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                                                 \
        }                                                                                 \
    } while (0)

#define CHECK_EQ(a, b)                                                                       \
    do {                                                                                     \
        const auto va_ = (a);                                                                \
        const auto vb_ = (b);                                                                \
        if (!(va_ == vb_)) {                                                                 \
            std::ostringstream os_;                                                          \
            os_ << va_ << " != " << vb_;                                                     \
            std::fprintf(stderr, "%s:%d: %s == %s failed: %s\n", __FILE__, __LINE__, #a, #b, \
                         os_.str().c_str());                                                 \
            ++g_failures;                                                                    \
        }                                                                                    \
    } while (0)

void Set_Env(const char *name, const char *value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

void Clear_Trace_Env() {
    Set_Env("TRACE", nullptr);
    Set_Env("TRACE_MEM", nullptr);
    Set_Env("TRACE_LIB", nullptr);
}

std::vector<std::string> Lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

void Write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::set<std::string> Folder() {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(fs::current_path())) {
        names.insert(e.path().filename().string());
    }
    return names;
}

std::string Pointer(const void *p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

std::string Right31(const std::string &tag) {
    return tag.size() >= 31 ? tag : std::string(31 - tag.size(), ' ') + tag;
}

// Exercises every traced allocation path of a database's life.
void Use_Database() {
    new_zarn_db(0);
    Mat4 m;
    Mat4_Set_Ident(m);
    for (int k = 0; k < 70; ++k) DB_Create_Model_Tmp(m, 0);
    DB_Confirm_All_Tmp();
    open_geo("out.geo");
    Save_Geometry(0, "p", "v", 0, 1);
    close_geo();
    close_zarn_db();
}

void Trace_Off() {
    Clear_Trace_Env();
    Write("keep.txt", "x");
    Use_Database();
    CHECK((Folder() == std::set<std::string>{"keep.txt", "out.geo"}));
}

void Trace_Mem_File() {
    Clear_Trace_Env();
    Set_Env("TRACE_MEM", "mem.log");
    Write("mem.log", "stale line from an earlier process\n");
    new_zarn_db(0);
    const void *buffer = PoleBuffer;
    close_zarn_db();
    const std::vector<std::string> lines = Lines("mem.log");
    CHECK_EQ(lines.size(), size_t{2});
    if (lines.size() == 2) {
        CHECK_EQ(lines[0],
                 "Allocation   of " + Right31("fdescr") + "  " + Pointer(buffer) + " for 98304 bytes");
        CHECK_EQ(lines[1], "Free         of " + Right31("fdescr") + "  " + Pointer(buffer));
    }
}

void Trace_Mem_Keep_Open() {
    Clear_Trace_Env();
    Set_Env("TRACE_MEM", "#keep.log");
    Write("keep.log", "stale\n");
    Write("#keep.log", "a file the user did not name\n");
    void *a = Mem_Alloc(2, 8, "first");
    // The file is open for the rest of the process: the line is there
    // already, without the file having been closed.
    CHECK_EQ(Lines("keep.log").size(), size_t{1});
    Mem_Free(a, "first");
    void *b = Mem_Alloc(1, 1, "second");
    Mem_Free(b, "second");
    const std::vector<std::string> lines = Lines("keep.log");
    CHECK_EQ(lines.size(), size_t{4});
    if (lines.size() == 4) {
        CHECK_EQ(lines[0], "Allocation   of " + Right31("first") + "  " + Pointer(a) + " for 16 bytes");
        CHECK_EQ(lines[3], "Free         of " + Right31("second") + "  " + Pointer(b));
    }
    CHECK_EQ(Lines("#keep.log").size(), size_t{1});
}

void Trace_Shared_File() {
    Clear_Trace_Env();
    Set_Env("TRACE", "shared.log");
    Set_Env("TRACE_MEM", "shared.log");
    Write("shared.log", "stale\n");
    Trace_Message("general first");    // configures TRACE: deletes the stale log
    void *p = Mem_Alloc(1, 4, "mem");  // TRACE_MEM shares the name: no delete
    Mem_Free(p, "mem");
    const std::vector<std::string> lines = Lines("shared.log");
    CHECK_EQ(lines.size(), size_t{3});
    if (lines.size() == 3) {
        CHECK_EQ(lines[0], "general first");
        CHECK_EQ(lines[1], "Allocation   of " + Right31("mem") + "  " + Pointer(p) + " for 4 bytes");
    }
}

void Trace_Free_Error() {
    Clear_Trace_Env();
    Set_Env("TRACE", "general.log");
    Set_Env("TRACE_MEM", "mem.log");
    Mem_Free(nullptr, "early");  // the general log holds no handle yet: no report
    Trace_Message("started");
    Mem_Free(nullptr, "Dbf_Get_Block");
    const std::vector<std::string> general = Lines("general.log");
    CHECK_EQ(general.size(), size_t{2});
    if (general.size() == 2) CHECK_EQ(general[1], "Free Error " + Right31("Dbf_Get_Block"));
    const std::vector<std::string> mem = Lines("mem.log");
    CHECK_EQ(mem.size(), size_t{2});
    if (mem.size() == 2)
        CHECK_EQ(mem[1], "Free         of " + Right31("Dbf_Get_Block") + "  " + Pointer(nullptr));
}

void Trace_Allocation_Error() {
    Clear_Trace_Env();
    Set_Env("TRACE", "general.log");
    Set_Env("TRACE_MEM", "mem.log");
    Set_Env("TRACE_LIB", "lib.log");
    Trace_Message("started");
    Fault_Heap_Fail_After(0, true);
    CHECK(Mem_Alloc(4, 4, "DB_Create_Group") == nullptr);
    CHECK(Lib_Alloc(4, 4, "Dbf_Get_Block") == nullptr);
    CHECK(Lib_Realloc(nullptr, 4, 4, "Dbf_Open") == nullptr);
    Fault_Heap_Reset();
    const std::vector<std::string> general = Lines("general.log");
    CHECK_EQ(general.size(), size_t{4});
    if (general.size() == 4) {
        CHECK_EQ(general[1], "Allocation error " + Right31("DB_Create_Group"));
        CHECK_EQ(general[2], "Allocation error " + Right31("Dbf_Get_Block"));
        CHECK_EQ(general[3], "Reallocation error " + Right31("Dbf_Open") + " " + Pointer(nullptr));
    }
    const std::vector<std::string> lib = Lines("lib.log");
    CHECK_EQ(lib.size(), size_t{2});
    if (lib.size() == 2) {
        CHECK_EQ(lib[1], "Reallocation of " + Right31("Dbf_Open") + "  " + Pointer(nullptr) +
                             " for 16 bytes  " + Pointer(nullptr));
    }
}

void Trace_Library_Channel() {
    Clear_Trace_Env();
    Set_Env("TRACE_LIB", "lib.log");
    Write("lib.log", "stale\n");
    Use_Database();
    const std::vector<std::string> lines = Lines("lib.log");
    std::map<std::string, int> tags;
    for (const std::string &line : lines) {
        const bool known = line.rfind("Allocation   of ", 0) == 0 || line.rfind("Reallocation of ", 0) == 0 ||
                           line.rfind("Free         of ", 0) == 0;
        CHECK(known);
        if (line.size() >= 47) tags[line.substr(0, 16) + line.substr(16, 31)]++;
    }
    CHECK(tags["Reallocation of " + Right31("Dbf_Open")] >= 1);
    CHECK(tags["Allocation   of " + Right31("Dbf_Get_Block")] >= 4);  // 71 models: 2 blocks x 2 tables
    CHECK(tags["Free         of " + Right31("Dbf_Truncate 1")] >= 4);
    CHECK(tags["Free         of " + Right31("Dbf_Truncate 0")] >= 2);
    CHECK(lines.empty() || lines[0] != "stale");
}

void Trace_Long_Tag_And_Name() {
    Clear_Trace_Env();
    // A log path far longer than 71 characters must be used whole, never cut.
    const std::string folder(80, 'd');
    fs::create_directory(folder);
    const std::string path = folder + "/memory-trace-log-with-a-long-name.log";
    Set_Env("TRACE_MEM", path.c_str());
    // A tag is printed right-aligned in 31 characters; a longer one is cut
    // to its first 31, so that the line keeps its pointer and byte count.
    struct TagCase {
        std::string tag;
        std::string printed;
    };
    const std::string t30(30, 'a'), t31 = std::string(30, 'b') + "Z", t200(200, 't');
    const std::vector<TagCase> cases = {
        {"", std::string(31, ' ')}, {"x", std::string(30, ' ') + "x"}, {t30, " " + t30}, {t31, t31},
        {t31 + "yz", t31},          {t200, std::string(31, 't')},
    };
    std::vector<void *> blocks;
    for (const TagCase &c : cases) {
        void *p = Mem_Alloc(1, 3, c.tag.c_str());
        blocks.push_back(p);
        Mem_Free(p, c.tag.c_str());
    }
    const std::vector<std::string> lines = Lines(path);
    CHECK_EQ(lines.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size() && 2 * i + 1 < lines.size(); ++i) {
        CHECK_EQ(lines[2 * i],
                 "Allocation   of " + cases[i].printed + "  " + Pointer(blocks[i]) + " for 3 bytes");
        CHECK_EQ(lines[2 * i + 1], "Free         of " + cases[i].printed + "  " + Pointer(blocks[i]));
    }
    CHECK_EQ(Folder().size(), size_t{1});  // nothing written under a cut name
}

std::string g_self;

// The message a channel prints when its variable names something that is
// neither a regular file nor a character device.
std::string Off_Message(const std::string &variable, const std::string &path) {
    return "geoexport: " + variable + " names \"" + path +
           "\", which is neither a regular file nor a character device: trace log off";
}

// Runs `process_cases traced-child` under the environment the case has set,
// its standard error into stderr.txt, and returns that text's lines. A
// child that fails shows its own report here.
std::vector<std::string> Run_Traced_Child() {
    const std::string command = "\"" + g_self + "\" traced-child 2> stderr.txt";
    const int rc = std::system(command.c_str());
    const std::vector<std::string> err = Lines("stderr.txt");
    CHECK_EQ(rc, 0);
    if (rc != 0) {
        for (const std::string &line : err) std::fprintf(stderr, "child: %s\n", line.c_str());
    }
    return err;
}

// Runs in the child of the cases below: every channel is used many times,
// and the library works as it does with tracing off.
void Traced_Child() {
    Trace_Message("child started");
    void *p = Mem_Alloc(2, 8, "child");
    CHECK(p != nullptr);
    Mem_Free(p, "child");
    void *q = Lib_Alloc(2, 8, "child");
    CHECK(q != nullptr);
    Lib_Free(q, "child");
    Mem_Free(nullptr, "null pointer");  // reported only while TRACE holds a file
    CHECK_EQ(new_zarn_db(0), 0);
    Mat4 m;
    Mat4_Set_Ident(m);
    for (int k = 1; k <= 70; ++k) CHECK_EQ(DB_Create_Model_Tmp(m, 0), k);
    DB_Confirm_All_Tmp();
    CHECK(open_geo("out.geo") != nullptr);
    CHECK_EQ(Save_Geometry(0, "p", "v", 0, 1), 0);
    CHECK_EQ(close_geo(), 0);
    close_zarn_db();
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A directory is never deleted or written into: each channel naming one is
// off and says so once, however often it is used; the library works on.
void Trace_Names_A_Directory() {
    Clear_Trace_Env();
    for (const char *d : {"general.d", "memory.d"}) fs::create_directory(d);
    Set_Env("TRACE", "#general.d");  // keep-open
    Set_Env("TRACE_MEM", "memory.d");
    Set_Env("TRACE_LIB", "memory.d");  // the same name: still its own message
    const std::vector<std::string> err = Run_Traced_Child();
    CHECK(Sorted(err) == Sorted({Off_Message("TRACE", "general.d"), Off_Message("TRACE_MEM", "memory.d"),
                                 Off_Message("TRACE_LIB", "memory.d")}));
    for (const char *d : {"general.d", "memory.d"}) CHECK(fs::is_directory(d) && fs::is_empty(d));
    CHECK((Folder() == std::set<std::string>{"general.d", "memory.d", "out.geo", "stderr.txt"}));
}

#ifdef _WIN32
// Device nodes, FIFOs and symbolic links cannot be made here.
void Trace_Names_A_Device() { Skip("mknod is POSIX only"); }
void Trace_Names_A_Fifo() { Skip("mkfifo is POSIX only"); }
void Trace_Names_A_Link() { Skip("symbolic links need privileges on Windows"); }
void Trace_Log_Replaced_By_A_Fifo() { Skip("mkfifo is POSIX only"); }
void Fifo_Swap_Child() {}
#else
// A character device of the test's own (a null device, 1,3) is written to
// as it is: never deleted, never replaced by a file, the channels stay on.
void Trace_Names_A_Device() {
    Clear_Trace_Env();
    const dev_t null_device = makedev(1, 3);
    if (mknod("null.dev", S_IFCHR | 0666, null_device) != 0) {
        if (errno == EPERM) {
            Skip("mknod of a character device needs root (EPERM)");
        } else {
            std::fprintf(stderr, "mknod: %s\n", std::strerror(errno));
            ++g_failures;
        }
        return;
    }
    Set_Env("TRACE", "#null.dev");  // keep-open: opened for writing once
    Set_Env("TRACE_MEM", "null.dev");
    Set_Env("TRACE_LIB", "null.dev");
    CHECK(Run_Traced_Child().empty());
    struct stat info {};
    CHECK_EQ(stat("null.dev", &info), 0);
    CHECK(S_ISCHR(info.st_mode));
    CHECK(info.st_rdev == null_device);
    CHECK((Folder() == std::set<std::string>{"null.dev", "out.geo", "stderr.txt"}));
}

// A FIFO is never opened: an open for writing would wait for a reader
// forever. The case holds a reader open itself, so that a library that does
// open it writes into the FIFO and fails the check instead of hanging.
void Trace_Names_A_Fifo() {
    Clear_Trace_Env();
    CHECK_EQ(mkfifo("log.fifo", 0666), 0);
    const int reader = open("log.fifo", O_RDONLY | O_NONBLOCK);
    CHECK(reader >= 0);
    Set_Env("TRACE", "#log.fifo");
    Set_Env("TRACE_MEM", "log.fifo");
    Set_Env("TRACE_LIB", "log.fifo");
    const std::vector<std::string> err = Run_Traced_Child();
    CHECK(Sorted(err) == Sorted({Off_Message("TRACE", "log.fifo"), Off_Message("TRACE_MEM", "log.fifo"),
                                 Off_Message("TRACE_LIB", "log.fifo")}));
    if (reader >= 0) {
        char byte = 0;
        CHECK(read(reader, &byte, 1) <= 0);  // nothing was written into it
        close(reader);
    }
    struct stat info {};
    CHECK_EQ(stat("log.fifo", &info), 0);
    CHECK(S_ISFIFO(info.st_mode));
    CHECK((Folder() == std::set<std::string>{"log.fifo", "out.geo", "stderr.txt"}));
}

// A name that is a link to a regular file: the file it points to is emptied
// in place and written, and the link stays a link; the file keeps its
// permissions.
void Trace_Names_A_Link() {
    Clear_Trace_Env();
    for (const char *channel : {"general", "memory", "library"}) {
        const std::string target = std::string(channel) + ".target";
        Write(target, "stale\n");
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(target, std::string(channel) + ".link");
    }
    Set_Env("TRACE", "#general.link");
    Set_Env("TRACE_MEM", "memory.link");
    Set_Env("TRACE_LIB", "library.link");
    CHECK(Run_Traced_Child().empty());
    for (const char *channel : {"general", "memory", "library"}) {
        const std::string link = std::string(channel) + ".link";
        const bool still_a_link = fs::is_symlink(link);
        CHECK(still_a_link);
        if (still_a_link) {
            CHECK(fs::read_symlink(link) == fs::path(std::string(channel) + ".target"));
        }
        CHECK(fs::status(link).permissions() == (fs::perms::owner_read | fs::perms::owner_write));
    }
    CHECK((Lines("general.target") ==
           std::vector<std::string>{"child started", "Free Error " + Right31("null pointer")}));
    const std::string first = "Allocation   of " + Right31("child") + "  ";
    for (const char *target : {"memory.target", "library.target"}) {
        const std::vector<std::string> lines = Lines(target);
        CHECK(lines.size() > 2);
        if (!lines.empty()) {
            const std::string &line = lines[0];
            const std::string last = " for 16 bytes";
            CHECK_EQ(line.rfind(first, 0), size_t{0});
            CHECK(line.size() > last.size() &&
                  line.compare(line.size() - last.size(), last.size(), last) == 0);
        }
    }
    CHECK_EQ(Folder().size(), size_t{8});  // six names, out.geo, stderr.txt
}
// Runs in the child of Trace_Log_Replaced_By_A_Fifo, which an alarm ends
// if a trace call waits: each append-mode log, a regular file when its
// channel was configured, is replaced by a FIFO while the process runs.
void Fifo_Swap_Child() {
    alarm(30);
    const char *const logs[] = {"general.log", "memory.log", "library.log"};
    const auto use_each_channel = [](const char *what) {
        Trace_Message(what);
        Mem_Free(Mem_Alloc(1, 8, what), what);
        Lib_Free(Lib_Alloc(1, 8, what), what);
    };
    use_each_channel("regular");
    for (const char *log : logs) {
        CHECK_EQ(unlink(log), 0);
        CHECK_EQ(mkfifo(log, 0666), 0);
    }
    use_each_channel("nobody reads");  // an open that waited would never return
    int readers[3];
    for (int i = 0; i < 3; ++i) {
        readers[i] = open(logs[i], O_RDONLY | O_NONBLOCK);
        CHECK(readers[i] >= 0);
    }
    use_each_channel("read");  // opens now, but a FIFO is never written to
    for (const int reader : readers) {
        char byte = 0;
        CHECK(read(reader, &byte, 1) <= 0);
        close(reader);
    }
    // The lines of the FIFO's time were lost, the channels stay on: once
    // the name is free again the next line makes a regular file of it.
    for (const char *log : logs) CHECK_EQ(unlink(log), 0);
    use_each_channel("after");
    CHECK((Lines("general.log") == std::vector<std::string>{"after"}));
    for (const char *log : {"memory.log", "library.log"}) {
        const std::vector<std::string> lines = Lines(log);
        CHECK_EQ(lines.size(), size_t{2});
        for (const std::string &line : lines) CHECK(line.find(Right31("after")) != std::string::npos);
    }
}

void Trace_Log_Replaced_By_A_Fifo() {
    Clear_Trace_Env();
    Set_Env("TRACE", "general.log");
    Set_Env("TRACE_MEM", "memory.log");
    Set_Env("TRACE_LIB", "library.log");
    const std::string command = "\"" + g_self + "\" fifo-swap-child 2> stderr.txt";
    const int rc = std::system(command.c_str());
    CHECK_EQ(rc, 0);  // an alarm (a trace call that waited) or a failed check
    for (const std::string &line : Lines("stderr.txt")) std::fprintf(stderr, "child: %s\n", line.c_str());
    CHECK(Lines("stderr.txt").empty());
    CHECK((Folder() == std::set<std::string>{"general.log", "memory.log", "library.log", "stderr.txt"}));
}
#endif

// A name longer than a path may be (4095 bytes) is refused, not cut: that
// channel is off and says so once; a path of 4095 bytes is taken, and the
// '#' of keep-open mode does not count towards it.
void Trace_Name_Too_Long() {
    Clear_Trace_Env();
    const std::string too_long(4096, 'm');
    const std::string longest(4095, 'g');
    Set_Env("TRACE_MEM", too_long.c_str());
    Set_Env("TRACE", ("#" + longest).c_str());  // taken: its open fails and loses the lines
    Set_Env("TRACE_LIB", "library.log");
    const std::vector<std::string> err = Run_Traced_Child();
    CHECK((err == std::vector<std::string>{
                      "geoexport: TRACE_MEM names a path longer than 4095 bytes: trace log off"}));
    CHECK((Folder() == std::set<std::string>{"library.log", "out.geo", "stderr.txt"}));
    CHECK(Lines("library.log").size() > 2);
}

// A name far longer than any path (20,000 bytes, within the 32,767
// characters a Windows variable may hold) is refused the same way, whole:
// the system's environment gives it to no buffer of a path's length.
void Trace_Name_Far_Too_Long() {
    Clear_Trace_Env();
    const std::string far_too_long(20000, 'm');
    Set_Env("TRACE", far_too_long.c_str());
    Set_Env("TRACE_LIB", "library.log");
    const std::vector<std::string> err = Run_Traced_Child();
    CHECK((err ==
           std::vector<std::string>{"geoexport: TRACE names a path longer than 4095 bytes: trace log off"}));
    CHECK((Folder() == std::set<std::string>{"library.log", "out.geo", "stderr.txt"}));
}

// The lines a log may hold: each begins with one of these.
bool Known_Line(const std::string &line, const std::vector<std::string> &starts) {
    for (const std::string &start : starts) {
        if (line.rfind(start, 0) == 0) return true;
    }
    return false;
}

// Every export with every channel on while each allocation fails in turn
// (once, then from there on), the library's heap and the C++ runtime's
// both: no exception leaves an export, every result is in its documented
// set, and the logs still receive their lines.
void Trace_Every_Allocation_Failing(const std::string &keep) {
    Clear_Trace_Env();
    Set_Env("TRACE", (keep + "general.log").c_str());
    Set_Env("TRACE_MEM", (keep + "memory.log").c_str());
    Set_Env("TRACE_LIB", "library.log");
    // The registry is built with the heap available: a database that cannot
    // be initialised at all is the one stop the library makes.
    CHECK_EQ(new_zarn_db(0), 0);
    close_zarn_db();
    Trace_Message("started");  // the general log holds a file: failures are reported
    int runs = 0;
    int escaped = 0;
    for (const bool new_fails : {false, true}) {
        for (const bool persistent : {false, true}) {
            for (long k = 0;; ++k) {
                ScenarioRun run;
                g_new_fails = new_fails;
                Fault_Heap_Fail_After(k, persistent);
                try {
                    Scenario_Create(run);
                    Scenario_Check_Counts(run);
                    if (Scenario_Save(run, "out.geo")) Scenario_Load(run, "out.geo");
                } catch (...) {
                    ++escaped;
                }
                const long failures = Fault_Heap_Failures();
                g_new_fails = false;
                Fault_Heap_Reset();
                close_zarn_db();
                ++runs;
                for (int i = 0; i < run.bad_count && i < 64; ++i) {
                    std::fprintf(stderr, "allocation %ld%s%s: %s\n", k, persistent ? " on" : "",
                                 new_fails ? ", operator new failing" : "", run.bad[i]);
                }
                CHECK_EQ(run.bad_count, 0);
                if (failures == 0) break;
            }
        }
    }
    CHECK_EQ(escaped, 0);
    CHECK(runs > 40);
    const std::vector<std::string> general = Lines("general.log");
    const std::vector<std::string> memory = Lines("memory.log");
    const std::vector<std::string> library = Lines("library.log");
    CHECK(!general.empty() && general[0] == "started");
    for (size_t i = 1; i < general.size(); ++i) {
        CHECK(Known_Line(general[i],
                         {"Allocation error ", "Reallocation error ", "Free Error ", "Load_Geometry "}));
    }
    for (const std::string &line : memory) CHECK(Known_Line(line, {"Allocation   of ", "Free         of "}));
    for (const std::string &line : library) {
        CHECK(Known_Line(line, {"Allocation   of ", "Reallocation of ", "Free         of "}));
    }
    // The pole buffer, the first allocation of a database, failed: its
    // report and its line are there.
    const auto has = [](const std::vector<std::string> &lines, const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    CHECK(has(general, "Allocation error " + Right31("fdescr")));
    CHECK(has(memory, "Allocation   of " + Right31("fdescr") + "  " + Pointer(nullptr) + " for 98304 bytes"));
    CHECK(has(general, "Reallocation error " + Right31("Dbf_Get_Block") + " " + Pointer(nullptr)) ||
          has(general, "Allocation error " + Right31("Dbf_Get_Block")));
}

void Trace_Every_Allocation_Failing_Append() { Trace_Every_Allocation_Failing(""); }
void Trace_Every_Allocation_Failing_Keep_Open() { Trace_Every_Allocation_Failing("#"); }

#if defined(__SANITIZE_ADDRESS__)
#    define GEOEXPORT_TEST_SANITIZED 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define GEOEXPORT_TEST_SANITIZED 1
#    endif
#endif

#if defined(_WIN32) || defined(GEOEXPORT_TEST_SANITIZED)
void Trace_With_Malloc_Exhausted() {
    Skip("needs an address-space limit the sanitizer or system does not allow");
}
#else
// Grows the stack now, so that the calls made with the address space full
// do not need it to grow.
void Grow_Stack() {
    volatile char area[1 << 20];
    for (size_t i = 0; i < sizeof area; i += 4096) area[i] = 1;
}

// Takes every block malloc has left, under an address-space limit a little
// above what the process holds now; returns the chain of blocks.
void *Exhaust_Malloc() {
    long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    CHECK(pages > 0);
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
    struct rlimit rl {};
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = limit;
    CHECK_EQ(setrlimit(RLIMIT_AS, &rl), 0);
    void *chain = nullptr;
    for (size_t size = size_t{1} << 20; size >= sizeof(void *);) {
        void *p = std::malloc(size);
        if (p == nullptr) {
            size /= 2;
            continue;
        }
        *static_cast<void **>(p) = chain;
        chain = p;
    }
    return chain;
}

void Release(void *chain) {
    while (chain != nullptr) {
        void *next = *static_cast<void **>(chain);
        std::free(chain);
        chain = next;
    }
    struct rlimit rl {};
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_AS, &rl);
}

// The whole process's heap exhausted, not only the library's allocator:
// every export, with every channel in append mode (a line per open), gives
// a documented result, and the trace lines are still written.
void Trace_With_Malloc_Exhausted() {
    Clear_Trace_Env();
    Set_Env("TRACE", "general.log");
    Set_Env("TRACE_MEM", "memory.log");
    Set_Env("TRACE_LIB", "library.log");
    CHECK_EQ(new_zarn_db(0), 0);
    close_zarn_db();
    Trace_Message("started");
    Grow_Stack();
    void *chain = Exhaust_Malloc();
    void *volatile probe = std::malloc(1);
    CHECK(probe == nullptr);
    std::free(probe);
    ScenarioRun run;
    bool escaped = false;
    try {
        Scenario_Create(run);
        Scenario_Check_Counts(run);
        if (Scenario_Save(run, "out.geo")) Scenario_Load(run, "out.geo");
        close_zarn_db();
    } catch (...) {
        escaped = true;
    }
    Release(chain);
    CHECK(!escaped);
    for (int i = 0; i < run.bad_count && i < 64; ++i) std::fprintf(stderr, "bad result: %s\n", run.bad[i]);
    CHECK_EQ(run.bad_count, 0);
    const std::vector<std::string> general = Lines("general.log");
    CHECK((std::find(general.begin(), general.end(), "Allocation error " + Right31("fdescr")) !=
           general.end()));
    const std::vector<std::string> memory = Lines("memory.log");
    CHECK((std::find(memory.begin(), memory.end(),
                     "Allocation   of " + Right31("fdescr") + "  " + Pointer(nullptr) + " for 98304 bytes") !=
           memory.end()));
    CHECK(!Lines("library.log").empty());
}
#endif

void First_Database() {
    Clear_Trace_Env();
    CHECK_EQ(new_zarn_db(1), 0);  // flags 1 behave as flags 0
    int registered = 0;
    for (int t = 0; t < kTypeCount; ++t) registered += Type_Is_Registered(t) ? 1 : 0;
    CHECK_EQ(registered, 19);
    CHECK_EQ(TypeLimit, 65);
    CHECK_EQ(db_mark(8), 1);
    CHECK_EQ(TypeDescriptors[8].next_number, 2u);
    CHECK(DB_Get_Element_Attribute(8, 0) != nullptr);
    close_zarn_db();
    CHECK_EQ(new_zarn_db(8), 0);  // the registry of the first call stays
    CHECK(!Type_Is_Registered(80));
    CHECK_EQ(db_mark(8), 0);
    CHECK(DB_Get_Element_Attribute(8, 0) == nullptr);
    close_zarn_db();
}

// A host that calls the exports out of order, or with nothing to work on,
// gets codes back and keeps running.
void Exports_Without_A_Database() {
    Clear_Trace_Env();
    const double xyz[3] = {1, 2, 3};
    const double identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const ElementRef refs[] = {{0, 0}};
    const int32_t indices[] = {0};
    ElementAttributes block{};
    Mat4 m;
    Mat4_Set_Ident(m);
    {  // before any database: no table is open
        CHECK_EQ(DB_Create_Point_Tmp(1, 2, 3), -1);
        CHECK_EQ(DB_Create_Segment_Tmp(0, 0, 0, 1, 1, 1), -1);
        CHECK_EQ(DB_Create_Circle_3d_Tmp(0, 0, 0, 1, 0, 0, 1), -1);
        CHECK_EQ(DB_Create_Arc_3d_Tmp(0, 0, 0, 1, identity3, 0, 1, 0), -1);
        CHECK_EQ(DB_Create_Text_Tmp(xyz, xyz, xyz, "t", 1), -1);
        CHECK_EQ(DB_Create_Dimension_Tmp(0, 0, 1, refs, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2), -1);
        CHECK_EQ(DB_Create_Profile_Tmp(0, 1, refs, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), -1);
        CHECK_EQ(DB_Create_Family_Tmp(0, 1, indices), -1);
        CHECK_EQ(DB_Create_Group_Tmp(1, refs), -1);
        CHECK_EQ(db_Create_Pole_C_Tmp(xyz), -1);
        CHECK_EQ(db_Create_C_Spline_Tmp(0, 4, 0, -1, &block), -1);
        CHECK_EQ(DB_Create_Model_Tmp(m, -1), -1);
        CHECK(DB_Get_Element_Attribute(0, 0) == nullptr);
        DB_Build_Attrib(0, 0);
        DB_Confirm_All_Tmp();
        CHECK_EQ(db_mark(0), 0);
        CHECK_EQ(Save_Geometry(0, "p", "v", 0, 1), 61);  // no file open
        CHECK_EQ(close_geo(), -1);
        close_zarn_db();  // a close with nothing open
    }
    // After a close the tables stay open and empty: elements can be created,
    // but a spline has no scratch buffer until the next new_zarn_db.
    new_zarn_db(0);
    close_zarn_db();
    CHECK_EQ(DB_Create_Point_Tmp(1, 2, 3), 0);
    CHECK_EQ(db_Create_Pole_C_Tmp(xyz), 0);
    CHECK_EQ(db_Create_Pole_C_Tmp(xyz), 1);
    CHECK_EQ(db_Create_Pole_C_Tmp(xyz), 2);
    CHECK_EQ(db_Create_C_Spline_Tmp(0, 3, 0, -1, &block), -1);
    close_zarn_db();
    // Writing a file still works, with every directory entry empty.
    CHECK(open_geo("empty.geo") != nullptr);
    CHECK_EQ(Save_Geometry(0, "p", "v", 0, 0), 0);
    CHECK_EQ(close_geo(), 0);
}

// Runs in the child of Fatal_Stop: the registry cannot be built.
void Fatal_Child() {
    Clear_Trace_Env();
    Set_Env("TRACE", "fatal.log");
    Fault_Heap_Fail_After(1, true);  // the scratch buffer, then nothing more
    new_zarn_db(0);
    std::fprintf(stderr, "new_zarn_db returned instead of stopping\n");
    std::exit(0);
}

void Fatal_Stop() {
    Clear_Trace_Env();
    const std::string command = "\"" + g_self + "\" fatal-child > fatal.out";
    const int rc = std::system(command.c_str());
    // std::system gives the exit code on Windows and a wait status on POSIX.
    CHECK(rc == 2 || rc == (2 << 8));
    std::ifstream in("fatal.out");  // text mode: stdout may have CRLF line ends
    std::stringstream out;
    out << in.rdbuf();
    CHECK_EQ(out.str(), std::string("Not enough memory to initialize database\n"));
    const std::vector<std::string> log = Lines("fatal.log");
    CHECK(!log.empty() && log.back() == "FatalError");
}

const std::map<std::string, std::function<void()>> kCases = {
    {"trace-off", Trace_Off},
    {"trace-mem-file", Trace_Mem_File},
    {"trace-mem-keep-open", Trace_Mem_Keep_Open},
    {"trace-shared-file", Trace_Shared_File},
    {"trace-free-error", Trace_Free_Error},
    {"trace-allocation-error", Trace_Allocation_Error},
    {"trace-library-channel", Trace_Library_Channel},
    {"trace-long-tag-and-name", Trace_Long_Tag_And_Name},
    {"trace-names-a-directory", Trace_Names_A_Directory},
    {"trace-names-a-device", Trace_Names_A_Device},
    {"trace-names-a-fifo", Trace_Names_A_Fifo},
    {"trace-names-a-link", Trace_Names_A_Link},
    {"trace-name-too-long", Trace_Name_Too_Long},
    {"trace-name-far-too-long", Trace_Name_Far_Too_Long},
    {"trace-log-replaced-by-a-fifo", Trace_Log_Replaced_By_A_Fifo},
    {"fifo-swap-child", Fifo_Swap_Child},
    {"trace-every-allocation-failing", Trace_Every_Allocation_Failing_Append},
    {"trace-every-allocation-failing-keep-open", Trace_Every_Allocation_Failing_Keep_Open},
    {"trace-with-malloc-exhausted", Trace_With_Malloc_Exhausted},
    {"traced-child", Traced_Child},
    {"first-database", First_Database},
    {"exports-without-a-database", Exports_Without_A_Database},
    {"fatal-stop", Fatal_Stop},
    {"fatal-child", Fatal_Child},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || kCases.count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: process_cases CASE\n");
        return 2;
    }
    g_self = argv[0];
    kCases.at(argv[1])();
    if (!g_skipped.empty() && g_failures == 0) {
        std::printf("%s: skipped: %s\n", argv[1], g_skipped.c_str());
        return 77;  // the cases' SKIP_RETURN_CODE
    }
    if (g_failures != 0) {
        std::fprintf(stderr, "%s: %d check(s) failed\n", argv[1], g_failures);
        return 1;
    }
    std::printf("%s: passed\n", argv[1]);
    return 0;
}
