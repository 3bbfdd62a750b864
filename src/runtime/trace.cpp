// trace.cpp -- traced allocation and the three trace log channels.
#include "runtime/trace.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/heap.h"

namespace {

enum class ChannelState { Unconfigured, Disabled, Append, KeepOpen };

struct TraceChannel {
    TraceChannel(const char *v, bool keep) : variable(v), can_keep_open(keep) {}
    const char *variable;
    bool can_keep_open;
    ChannelState state = ChannelState::Unconfigured;
    std::string name;             // the variable's whole value once configured
    std::FILE *handle = nullptr;  // keep-open file, or the last append-mode open
    bool holds_handle = false;    // the last attempt to open the log succeeded
};

TraceChannel g_general("TRACE", true);
TraceChannel g_memory("TRACE_MEM", true);
TraceChannel g_library("TRACE_LIB", false);

bool Is_Enabled(const TraceChannel &c) {
    return c.state == ChannelState::Append || c.state == ChannelState::KeepOpen;
}

// The name by which a channel compares itself with the others: the text of
// its variable as configured, or nothing while it is not configured.
bool Same_Name(const TraceChannel &a, const TraceChannel &b) {
    return b.state != ChannelState::Unconfigured && b.state != ChannelState::Disabled && a.name == b.name;
}

TraceChannel &Partner(const TraceChannel &c) { return &c == &g_general ? g_memory : g_general; }

// What a log's name stands for when its channel is configured.
enum class LogTarget { Absent, RegularFile, CharacterDevice, Other };

// A name that cannot be examined (it does not exist, or a folder on its way
// cannot be searched) counts as absent: the log's opens will create it or
// fail, and a failed open only loses a line. Links are followed.
LogTarget Examine(const char *path) {
    struct stat info {};
    if (stat(path, &info) != 0) return LogTarget::Absent;
    if (S_ISREG(info.st_mode)) return LogTarget::RegularFile;
    if (S_ISCHR(info.st_mode)) return LogTarget::CharacterDevice;
    // A directory, a FIFO (whose open for writing would wait for a reader
    // forever), a socket, a block device.
    return LogTarget::Other;
}

// Empties the log an earlier process left, so that the append-mode lines of
// this process start a fresh file. The file is emptied in place, never
// deleted: a link to it stays a link, and the file keeps its owner and
// permissions. A file that cannot be opened for writing is left as it is;
// the channel's append opens fail on it as well and lose their lines.
void Empty_Log(const char *path) {
    if (std::FILE *f = std::fopen(path, "wt")) std::fclose(f);
}

void Configure(TraceChannel &c) {
    if (c.state != ChannelState::Unconfigured) return;
    const char *value = std::getenv(c.variable);
    if (value == nullptr) {
        c.state = ChannelState::Disabled;
        return;
    }
    c.name = value;
    const bool keep_open = c.can_keep_open && !c.name.empty() && c.name[0] == '#';
    const char *path = keep_open ? c.name.c_str() + 1 : c.name.c_str();

    // Only a regular file (or a name not taken yet) is a log to empty; a
    // character device such as a null device is written to as it is. Anything
    // else is never opened, emptied or deleted: the channel is off, and says
    // so once.
    const LogTarget target = Examine(path);
    if (target == LogTarget::Other) {
        std::fprintf(stderr,
                     "geoexport: %s names \"%s\", which is neither a regular file nor a "
                     "character device: trace log off\n",
                     c.variable, path);
        c.state = ChannelState::Disabled;
        return;
    }

    // A fresh log per process, unless another channel already writes this file.
    // A keep-open log is emptied by its "wt" open, so nothing is done for it
    // here: emptying the file named by the whole text, '#' included, would
    // touch a file the user never named.
    bool shared = false;
    if (&c == &g_library) {
        shared = Same_Name(c, g_general) || Same_Name(c, g_memory);
    } else {
        shared = Same_Name(c, Partner(c));
    }
    if (!shared && !keep_open && target == LogTarget::RegularFile) Empty_Log(path);

    if (!keep_open) {
        c.state = ChannelState::Append;
        return;
    }
    c.state = ChannelState::KeepOpen;
    TraceChannel &other = Partner(c);
    if (other.state == ChannelState::KeepOpen && other.name == c.name && other.handle != nullptr) {
        c.handle = other.handle;
    } else {
        c.handle = std::fopen(path, "wt");
    }
    c.holds_handle = c.handle != nullptr;
}

void Disable_After_Write_Failure(TraceChannel &c) {
    std::FILE *f = c.handle;
    TraceChannel &other = Partner(c);
    const bool other_same = Is_Enabled(other) && other.name == c.name;
    if (f != nullptr) std::fclose(f);
    c.handle = nullptr;
    c.holds_handle = false;
    c.state = ChannelState::Disabled;
    if (other_same) {
        if (other.handle == f) other.handle = nullptr;
        other.holds_handle = false;
        other.state = ChannelState::Disabled;
    }
}

// One line on the general or memory channel.
void Write_Line(TraceChannel &c, const std::string &text) {
    if (!Is_Enabled(c)) return;
    std::FILE *f = nullptr;
    if (c.state == ChannelState::Append) {
        f = std::fopen(c.name.c_str(), "at");
        c.holds_handle = f != nullptr;
        if (f == nullptr) return;
        c.handle = f;
    } else {
        f = c.handle;
        if (f == nullptr) return;
    }
    if (std::fputs(text.c_str(), f) < 0 || std::fputc('\n', f) == EOF ||
        (c.state == ChannelState::KeepOpen && std::fflush(f) != 0)) {
        Disable_After_Write_Failure(c);
        return;
    }
    if (c.state == ChannelState::Append) {
        std::fclose(f);
        c.handle = nullptr;
    }
}

// One line on the table-library channel: write errors are ignored.
void Write_Library_Line(const std::string &text) {
    if (!Is_Enabled(g_library)) return;
    std::FILE *f = std::fopen(g_library.name.c_str(), "at");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

// printf-style formatting into a string of whatever length the text needs,
// so that a long tag can never overflow a line buffer.
std::string Format(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

const char *Tag(const char *tag) { return tag != nullptr ? tag : ""; }

// The byte count of a request of a * b bytes; false when a size is
// negative or the product does not fit the address space.
bool Request_Bytes(int32_t a, int32_t b, size_t *bytes) {
    if (a < 0 || b < 0) return false;
    const unsigned long long product =
        static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b);
    if (product > static_cast<unsigned long long>(SIZE_MAX)) return false;
    *bytes = static_cast<size_t>(product);
    return true;
}

long long Product(int32_t a, int32_t b) { return static_cast<long long>(a) * b; }

void *Traced_Calloc(int32_t a, int32_t b) {
    size_t bytes = 0;
    if (!Request_Bytes(a, b, &bytes)) return nullptr;
    return Heap_Calloc(static_cast<size_t>(a), static_cast<size_t>(b));
}

void Report_Failure(const std::string &text) {
    if (g_general.holds_handle) Trace_Message(text.c_str());
}

}  // namespace

void Trace_Message(const char *text) {
    Configure(g_general);
    Write_Line(g_general, text != nullptr ? text : "");
}

void *Mem_Alloc(int32_t count, int32_t size, const char *tag) {
    Configure(g_memory);
    void *p = Traced_Calloc(count, size);
    if (!Is_Enabled(g_memory)) return p;
    if (p == nullptr) Report_Failure(Format("Allocation error %31s", Tag(tag)));
    Write_Line(g_memory,
               Format("Allocation   of %31s  %p for %lld bytes", Tag(tag), p, Product(count, size)));
    return p;
}

void Mem_Free(void *p, const char *tag) {
    Configure(g_memory);
    if (p != nullptr) {
        Heap_Free(p);
    } else {
        Report_Failure(Format("Free Error %31s", Tag(tag)));
    }
    if (Is_Enabled(g_memory)) Write_Line(g_memory, Format("Free         of %31s  %p", Tag(tag), p));
}

void *Lib_Alloc(int32_t size, int32_t count, const char *tag) {
    Configure(g_library);
    void *p = Traced_Calloc(size, count);
    if (!Is_Enabled(g_library)) return p;
    if (p == nullptr) Report_Failure(Format("Allocation error %31s", Tag(tag)));
    Write_Library_Line(Format("Allocation   of %31s  %p for %lld bytes", Tag(tag), p, Product(size, count)));
    return p;
}

void *Lib_Realloc(void *p, int32_t size, int32_t count, const char *tag) {
    Configure(g_library);
    void *q = nullptr;
    size_t bytes = 0;
    if (Request_Bytes(size, count, &bytes) && bytes > 0) q = Heap_Realloc(p, bytes);
    if (!Is_Enabled(g_library)) return q;
    if (q == nullptr) Report_Failure(Format("Reallocation error %31s %p", Tag(tag), p));
    Write_Library_Line(
        Format("Reallocation of %31s  %p for %lld bytes  %p", Tag(tag), p, Product(size, count), q));
    return q;
}

void Lib_Free(void *p, const char *tag) {
    Configure(g_library);
    if (p != nullptr) {
        Heap_Free(p);
    } else {
        Report_Failure(Format("Free Error %31s", Tag(tag)));
    }
    if (Is_Enabled(g_library)) Write_Library_Line(Format("Free         of %31s  %p", Tag(tag), p));
}

void FatalError(const char *message) {
    Trace_Message("FatalError");
    if (message != nullptr) std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(2);
}
