// replaced_file.cpp -- a file that a save replaces in one step; see
// replaced_file.h.
#include "fileio/replaced_file.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/trace.h"

namespace {

constexpr char kTempSuffix[] = ".incomplete";
constexpr int kRandomDigits = 12;  // hexadecimal: 48 bits
// The dots, the digits and the suffix around the target's part of the name.
constexpr size_t kTempOverhead = 2 + kRandomDigits + sizeof kTempSuffix - 1;
// Names already taken, by chance or planted, are stepped over this often.
constexpr int kCreateAttempts = 64;

// One line of the trace log: static, so that reporting needs no heap.
char g_line[kFilePathMax + 512];
char g_why[128];

void Report(const char *what, const char *path, const char *why, const char *then) {
    std::snprintf(g_line, sizeof g_line, "%s %s (%s): %s", what, path, why, then);
    Trace_Message(g_line);
}

// The reason of the failure just met, kept before anything else runs.
const char *Keep_Why(const char *why) {
    std::snprintf(g_why, sizeof g_why, "%s", why);
    return g_why;
}

uint64_t Mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A number nobody can guess beforehand: the clocks, the process, where the
// stream lies and how many names it took, stirred into the earlier state.
uint64_t Random_Word(ReplacedFile *r) {
    static uint64_t state = 0;
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    const auto ticks = static_cast<uint64_t>(std::clock());
    uint64_t seed = state ^ Mix(ticks) ^ Mix(now + (uint64_t{File_Process_Id()} << 32));
    seed ^= Mix(reinterpret_cast<uintptr_t>(r) + ++r->serial);
    state = Mix(seed);
    return state;
}

// The next temporary name: ".<name>.<random>.incomplete", the target's part
// cut so that the whole fits the folder's name limit.
bool Next_Temp_Name(ReplacedFile *r) {
    size_t limit = File_Name_Max(&r->folder);
    if (limit > sizeof r->temp - 1) limit = sizeof r->temp - 1;
    if (limit < kTempOverhead) return false;
    const char *name = r->target + r->name_start;
    size_t keep = std::strlen(name);
    if (keep > limit - kTempOverhead) keep = limit - kTempOverhead;
    const auto digits = static_cast<unsigned long long>(Random_Word(r) >> (64 - 4 * kRandomDigits));
    const int n = std::snprintf(r->temp, sizeof r->temp, ".%.*s.%0*llx%s", static_cast<int>(keep), name,
                                kRandomDigits, digits, kTempSuffix);
    return n > 0 && static_cast<size_t>(n) <= limit;
}

// Creates a temporary file under a name nothing has. On failure, *why says
// what the folder answered.
FileHandle Create_Temp(ReplacedFile *r, bool *denied, const char **why) {
    *denied = false;
    *why = "every name tried was taken";
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (!Next_Temp_Name(r)) {
            *why = "no room for a temporary name in the folder's name limit";
            *denied = true;
            break;
        }
        FileHandle h = kNoFile;
        const FileCreate rc = File_Create_In(&r->folder, r->temp, &h);
        if (rc == FileCreate::Created) return h;
        if (rc == FileCreate::Refused) {
            *denied = File_Error_Denied();
            *why = Keep_Why(File_Error_Text());
            break;
        }
    }
    r->temp[0] = '\0';
    return kNoFile;
}

void Remove_Temp(ReplacedFile *r) {
    if (r->temp[0] != '\0') File_Remove_In(&r->folder, r->temp);
    r->temp[0] = '\0';
}

// Copies bytes [from, to) of in to the same place of out.
bool Copy_Range(FileHandle in, FileHandle out, int64_t from, int64_t to, uint8_t *scratch,
                size_t scratch_size) {
    if (!File_Seek(in, from) || !File_Seek(out, from)) return false;
    for (int64_t left = to - from; left > 0;) {
        const size_t want =
            left < static_cast<int64_t>(scratch_size) ? static_cast<size_t>(left) : scratch_size;
        if (File_Read(in, scratch, want) != static_cast<int64_t>(want) || !File_Write(out, scratch, want)) {
            return false;
        }
        left -= static_cast<int64_t>(want);
    }
    return true;
}

// The file a save writes in place: the one the stream holds, or the target.
FileHandle Begin_In_Place(ReplacedFile *r) {
    if (r->held == kNoFile) r->held = File_Open_Write(r->target, FileWrite::InPlace);
    if (r->held == kNoFile || !File_Seek(r->held, r->kept)) return kNoFile;
    return r->held;
}

// The target may be written in place: it exists, the process may write it.
bool Writable_Target(const ReplacedFile *r) {
    return r->held != kNoFile || (File_Kind(r->target) == FileKind::Regular && File_Writable(r->target));
}

}  // namespace

int Replaced_File_Prepare(ReplacedFile *r, const char *path) {
    *r = ReplacedFile{};
    if (path == nullptr || path[0] == '\0') return -1;
    switch (File_Resolve_Links(path, r->target, sizeof r->target)) {
        case FileLinks::Resolved:
            break;
        case FileLinks::Refused:
            Report("open_geo: not following the symbolic link", r->target, File_Error_Text(),
                   "another user's link in a sticky folder that anyone may write");
            File_Set_Denied_Error();  // the log's line may have changed it
            return -1;
        case FileLinks::Failed:
            return -1;
    }
    bool exists = false;
    switch (File_Kind(r->target)) {
        case FileKind::Directory:
            return -1;
        case FileKind::Device:
        case FileKind::Other:
            r->as_is = true;
            return 0;
        case FileKind::Regular:
            if (!File_Writable(r->target)) return -1;
            exists = true;
            break;
        case FileKind::Missing:
            break;
    }
    r->name_start = File_Name_Start(r->target);
    if (r->target[r->name_start] == '\0' || !File_Open_Folder(&r->folder, r->target, r->name_start)) {
        return -1;
    }
    // The folder must take a new file: try a temporary name once.
    bool denied = false;
    const char *why = nullptr;
    const FileHandle probe = Create_Temp(r, &denied, &why);
    if (probe != kNoFile) {
        File_Close(probe);
        Remove_Temp(r);
        return 0;
    }
    if (exists && denied) {
        r->in_place = true;
        Report("open_geo: no temporary file can be made beside", r->target, why,
               "saves write it in place, which a crash or a failed save can leave damaged");
        return 0;
    }
    // The host reads the system's error of the refused creation.
    const int error = File_Last_Error();
    File_Close_Folder(&r->folder);
    File_Set_Last_Error(error);
    return -1;
}

FileHandle Replaced_File_Begin(ReplacedFile *r, uint8_t *scratch, size_t scratch_size) {
    if (r->in_place) return Begin_In_Place(r);
    bool denied = false;
    const char *why = nullptr;
    const FileHandle fh = Create_Temp(r, &denied, &why);
    if (fh == kNoFile) {
        if (!denied || !Writable_Target(r)) return kNoFile;
        r->in_place = true;
        Report("Save_Geometry: no temporary file can be made beside", r->target, why,
               "it is written in place, which a crash or a failed save can leave damaged");
        return Begin_In_Place(r);
    }
    // The new file keeps what the old one had: its mode, its owner, its
    // extended attributes; and the bytes of the earlier saves, read back
    // through the file they went into.
    const bool model = r->held != kNoFile || File_Kind(r->target) == FileKind::Regular;
    if ((model && !File_Copy_Attributes(fh, r->held, r->target)) ||
        (r->kept > 0 && !Copy_Range(r->held, fh, 0, r->kept, scratch, scratch_size))) {
        Replaced_File_Abandon(r, fh);
        return kNoFile;
    }
    return fh;
}

int Replaced_File_Commit(ReplacedFile *r, FileHandle fh, int64_t size, uint8_t *scratch,
                         size_t scratch_size) {
    if (r->in_place) {
        // The earlier file may have been longer.
        const bool done = File_Truncate(fh, size) && File_Sync(fh) == 0;
        if (done) r->kept = size;
        return done ? 0 : -1;
    }
    if (File_Sync(fh) != 0) {
        Replaced_File_Abandon(r, fh);
        return -1;
    }
    const bool existed = r->held != kNoFile || File_Kind(r->target) == FileKind::Regular;
    const uint32_t names = existed ? File_Link_Count(r->held, r->target) : 1;
    // The earlier saves' bytes are in the new file now. Windows replaces no
    // file that is open, ours included.
    if (r->held != kNoFile) File_Close(r->held);
    r->held = kNoFile;
    if (File_Rename_In(&r->folder, r->temp, r->target + r->name_start) == 0) {
        if (names > 1) {
            std::snprintf(g_why, sizeof g_why, "%lu names", static_cast<unsigned long>(names));
            Report("Save_Geometry: replaced", r->target, g_why, "the other names keep the earlier file");
        }
        r->held = fh;
        r->temp[0] = '\0';
        r->kept = size;
        return 0;
    }
    // Refused (a sticky folder, a target held open): the new bytes go into
    // the target itself, and so do those of the later saves.
    const bool denied = File_Error_Denied();
    const char *why = Keep_Why(File_Error_Text());
    if (!denied || !Writable_Target(r)) {
        Replaced_File_Abandon(r, fh);
        return -1;
    }
    Report("Save_Geometry: the temporary file cannot replace", r->target, why,
           "it is written in place, which a crash or a failed save can leave damaged");
    r->in_place = true;
    r->kept = 0;
    const FileHandle target = Begin_In_Place(r);
    const bool done = target != kNoFile && Copy_Range(fh, target, 0, size, scratch, scratch_size) &&
                      File_Truncate(target, size) && File_Sync(target) == 0;
    Replaced_File_Abandon(r, fh);
    if (done) r->kept = size;
    return done ? 0 : -1;
}

void Replaced_File_Abandon(ReplacedFile *r, FileHandle fh) {
    // Written in place, the file is the target, which the stream keeps.
    if (fh == kNoFile || fh == r->held) return;
    File_Close(fh);
    Remove_Temp(r);
}

void Replaced_File_Close(ReplacedFile *r) {
    if (r->held != kNoFile) File_Close(r->held);
    r->held = kNoFile;
    File_Close_Folder(&r->folder);
}
