// trace.cpp -- traced allocation and the three trace log channels.
//
// Nothing here takes memory from the heap or may throw: a channel's name is
// held in a fixed buffer, each line is formatted on the stack, and the logs
// are plain descriptors (trace_platform.h). A trace line is still written
// when the allocation it reports found the heap exhausted.
#include "runtime/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/files.h"
#include "runtime/heap.h"
#include "runtime/trace_platform.h"

namespace {

enum class ChannelState { Unconfigured, Disabled, Append, KeepOpen };

// A channel's name: the variable's whole value, a '#' and a path of up to
// kFilePathMax - 1 bytes.
constexpr size_t kNameBytes = 1 + kFilePathMax;

struct TraceChannel {
    const char *variable;
    bool can_keep_open;
    ChannelState state = ChannelState::Unconfigured;
    char name[kNameBytes] = {};  // the variable's whole value once configured
    TraceLog log = kNoTraceLog;  // the keep-open log
    bool holds_handle = false;   // the last attempt to open the log succeeded
};

TraceChannel g_general{"TRACE", true};
TraceChannel g_memory{"TRACE_MEM", true};
TraceChannel g_library{"TRACE_LIB", false};

bool Is_Enabled(const TraceChannel &c) {
    return c.state == ChannelState::Append || c.state == ChannelState::KeepOpen;
}

// The name by which a channel compares itself with the others: the text of
// its variable as configured, or nothing while it is not configured.
bool Same_Name(const TraceChannel &a, const TraceChannel &b) {
    return b.state != ChannelState::Unconfigured && b.state != ChannelState::Disabled &&
           std::strcmp(a.name, b.name) == 0;
}

TraceChannel &Partner(const TraceChannel &c) { return &c == &g_general ? g_memory : g_general; }

// Empties the log an earlier process left, so that the append-mode lines of
// this process start a fresh file. The file is emptied in place, never
// deleted: a link to it stays a link, and the file keeps its owner and
// permissions. A file that cannot be opened for writing is left as it is;
// the channel's append opens fail on it as well and lose their lines.
void Empty_Log(const char *path) {
    const TraceLog log = Trace_Log_Open(path, TraceOpenMode::Empty);
    if (log != kNoTraceLog) Trace_Log_Close(log);
}

void Configure(TraceChannel &c) {
    if (c.state != ChannelState::Unconfigured) return;
    bool too_long = false;
    const char *value = Trace_Environment(c.variable, &too_long);
    if (value == nullptr) {
        c.state = ChannelState::Disabled;
        return;
    }
    const bool keep_open = c.can_keep_open && value[0] == '#';
    const char *path = keep_open ? value + 1 : value;
    // A longer name than a path may have is refused rather than cut: a cut
    // name would be a file the user never named.
    if (too_long || std::strlen(path) >= kFilePathMax) {
        std::fprintf(stderr, "geoexport: %s names a path longer than %lu bytes: trace log off\n", c.variable,
                     static_cast<unsigned long>(kFilePathMax - 1));
        c.state = ChannelState::Disabled;
        return;
    }
    std::strcpy(c.name, value);
    path = keep_open ? c.name + 1 : c.name;

    // Only a regular file (or a name not taken yet) is a log to empty; a
    // character device such as a null device is written to as it is. Anything
    // else is never opened, emptied or deleted: the channel is off, and says
    // so once. A name that cannot be examined counts as absent: the log's
    // opens will create it or fail, and a failed open only loses a line.
    const FileKind target = File_Kind(path);
    if (target == FileKind::Directory || target == FileKind::Other) {
        std::fprintf(stderr,
                     "geoexport: %s names \"%s\", which is neither a regular file nor a "
                     "character device: trace log off\n",
                     c.variable, path);
        c.state = ChannelState::Disabled;
        return;
    }

    // A fresh log per process, unless another channel already writes this file.
    // A keep-open log is emptied by its own open, so nothing is done for it
    // here: emptying the file named by the whole text, '#' included, would
    // touch a file the user never named.
    bool shared = false;
    if (&c == &g_library) {
        shared = Same_Name(c, g_general) || Same_Name(c, g_memory);
    } else {
        shared = Same_Name(c, Partner(c));
    }
    if (!shared && !keep_open && target == FileKind::Regular) Empty_Log(path);

    if (!keep_open) {
        c.state = ChannelState::Append;
        return;
    }
    c.state = ChannelState::KeepOpen;
    TraceChannel &other = Partner(c);
    if (other.state == ChannelState::KeepOpen && std::strcmp(other.name, c.name) == 0 &&
        other.log != kNoTraceLog) {
        c.log = other.log;
    } else {
        c.log = Trace_Log_Open(path, TraceOpenMode::Empty);
    }
    c.holds_handle = c.log != kNoTraceLog;
}

void Disable_After_Write_Failure(TraceChannel &c) {
    TraceChannel &other = Partner(c);
    const bool other_same = Is_Enabled(other) && std::strcmp(other.name, c.name) == 0;
    if (c.log != kNoTraceLog) Trace_Log_Close(c.log);
    if (other_same) {
        if (other.log == c.log) other.log = kNoTraceLog;
        other.holds_handle = false;
        other.state = ChannelState::Disabled;
    }
    c.log = kNoTraceLog;
    c.holds_handle = false;
    c.state = ChannelState::Disabled;
}

// The longest line the wrappers format, newline included: 16 + 31 + 2 + 5 +
// 8 + 2 bytes of text around two pointers and a byte count, with room to
// spare for pointers of any width.
constexpr size_t kLineBytes = 192;

// A line of text as the wrappers format it, on the stack.
struct LineText {
    char text[kLineBytes];
    size_t size;
};

// printf-style formatting into a line of fixed size; a text that does not
// fit is cut (the formats below always fit: the tag is cut at 31 bytes).
LineText Format(const char *fmt, ...) {
    LineText line{};
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line.text, sizeof line.text, fmt, args);
    va_end(args);
    if (n > 0)
        line.size = static_cast<size_t>(n) < sizeof line.text ? static_cast<size_t>(n) : sizeof line.text - 1;
    return line;
}

// Writes text and its newline into log, in one write when they fit a line.
bool Write_Text_Line(TraceLog log, const char *text, size_t size) {
    char line[kLineBytes];
    if (size < sizeof line) {
        std::memcpy(line, text, size);
        line[size] = '\n';
        return Trace_Log_Write(log, line, size + 1);
    }
    return Trace_Log_Write(log, text, size) && Trace_Log_Write(log, "\n", 1);
}

// One line on the general or memory channel.
void Write_Line(TraceChannel &c, const char *text, size_t size) {
    if (!Is_Enabled(c)) return;
    if (c.state == ChannelState::Append) {
        const TraceLog log = Trace_Log_Open(c.name, TraceOpenMode::Append);
        c.holds_handle = log != kNoTraceLog;
        if (log == kNoTraceLog) return;
        const bool written = Write_Text_Line(log, text, size);
        Trace_Log_Close(log);
        if (!written) Disable_After_Write_Failure(c);
        return;
    }
    if (c.log == kNoTraceLog) return;
    if (!Write_Text_Line(c.log, text, size)) Disable_After_Write_Failure(c);
}

void Write_Line(TraceChannel &c, const LineText &line) { Write_Line(c, line.text, line.size); }

// One line on the table-library channel: write errors are ignored.
void Write_Library_Line(const LineText &line) {
    if (!Is_Enabled(g_library)) return;
    const TraceLog log = Trace_Log_Open(g_library.name, TraceOpenMode::Append);
    if (log == kNoTraceLog) return;
    (void)Write_Text_Line(log, line.text, line.size);
    Trace_Log_Close(log);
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

void Report_Failure(const LineText &line) {
    if (!g_general.holds_handle) return;
    Configure(g_general);
    Write_Line(g_general, line);
}

}  // namespace

void Trace_Message(const char *text) {
    Configure(g_general);
    if (text == nullptr) text = "";
    Write_Line(g_general, text, std::strlen(text));
}

// Each tag is printed in 31 characters at most ("%31.31s"): right-aligned
// when shorter, cut when longer, so that a line always fits its buffer.
void *Mem_Alloc(int32_t count, int32_t size, const char *tag) {
    Configure(g_memory);
    void *p = Traced_Calloc(count, size);
    if (!Is_Enabled(g_memory)) return p;
    if (p == nullptr) Report_Failure(Format("Allocation error %31.31s", Tag(tag)));
    Write_Line(g_memory,
               Format("Allocation   of %31.31s  %p for %lld bytes", Tag(tag), p, Product(count, size)));
    return p;
}

void Mem_Free(void *p, const char *tag) {
    Configure(g_memory);
    if (p != nullptr) {
        Heap_Free(p);
    } else {
        Report_Failure(Format("Free Error %31.31s", Tag(tag)));
    }
    if (Is_Enabled(g_memory)) Write_Line(g_memory, Format("Free         of %31.31s  %p", Tag(tag), p));
}

void *Lib_Alloc(int32_t size, int32_t count, const char *tag) {
    Configure(g_library);
    void *p = Traced_Calloc(size, count);
    if (!Is_Enabled(g_library)) return p;
    if (p == nullptr) Report_Failure(Format("Allocation error %31.31s", Tag(tag)));
    Write_Library_Line(
        Format("Allocation   of %31.31s  %p for %lld bytes", Tag(tag), p, Product(size, count)));
    return p;
}

void *Lib_Realloc(void *p, int32_t size, int32_t count, const char *tag) {
    Configure(g_library);
    void *q = nullptr;
    size_t bytes = 0;
    if (Request_Bytes(size, count, &bytes) && bytes > 0) q = Heap_Realloc(p, bytes);
    if (!Is_Enabled(g_library)) return q;
    if (q == nullptr) Report_Failure(Format("Reallocation error %31.31s %p", Tag(tag), p));
    Write_Library_Line(
        Format("Reallocation of %31.31s  %p for %lld bytes  %p", Tag(tag), p, Product(size, count), q));
    return q;
}

void Lib_Free(void *p, const char *tag) {
    Configure(g_library);
    if (p != nullptr) {
        Heap_Free(p);
    } else {
        Report_Failure(Format("Free Error %31.31s", Tag(tag)));
    }
    if (Is_Enabled(g_library)) Write_Library_Line(Format("Free         of %31.31s  %p", Tag(tag), p));
}

void *Lib_Map(size_t bytes, const char *tag) {
    Configure(g_library);
    void *p = Heap_Map(bytes);
    if (!Is_Enabled(g_library)) return p;
    if (p == nullptr) Report_Failure(Format("Allocation error %31.31s", Tag(tag)));
    Write_Library_Line(Format("Allocation   of %31.31s  %p for %llu bytes", Tag(tag), p,
                              static_cast<unsigned long long>(bytes)));
    return p;
}

void Lib_Unmap(void *p, size_t bytes, const char *tag) {
    Configure(g_library);
    if (p != nullptr) {
        Heap_Unmap(p, bytes);
    } else {
        Report_Failure(Format("Free Error %31.31s", Tag(tag)));
    }
    if (Is_Enabled(g_library)) Write_Library_Line(Format("Free         of %31.31s  %p", Tag(tag), p));
}

void FatalError(const char *message) {
    Trace_Message("FatalError");
    if (message != nullptr) std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(2);
}

void Trace_Release(void) {
    // The general and memory channels may share one kept log: it is closed
    // once.
    if (g_general.log != kNoTraceLog) Trace_Log_Close(g_general.log);
    if (g_memory.log != kNoTraceLog && g_memory.log != g_general.log) Trace_Log_Close(g_memory.log);
    for (TraceChannel *c : {&g_general, &g_memory, &g_library}) {
        c->log = kNoTraceLog;
        c->holds_handle = false;
        c->state = ChannelState::Disabled;
    }
}
