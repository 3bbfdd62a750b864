// replaced_file.cpp -- a file that a save replaces in one step; see
// replaced_file.h.
#include "fileio/replaced_file.h"

#include <cstdio>
#include <cstring>

#include "fileio/geostream.h"

namespace {

constexpr char kTempSuffix[] = ".incomplete";
// A name component is at most 255 bytes on common file systems; the
// temporary name keeps this much of the target's name, leaving room for
// the dot, the numbers and the suffix.
constexpr size_t kTempNameKeep = 200;

// Where the file name starts in path.
size_t Name_Start(const char *path) {
    size_t start = 0;
    for (size_t k = 0; path[k] != '\0'; ++k) {
        if (path[k] == '/' || path[k] == '\\') start = k + 1;
    }
    return start;
}

// The next temporary name beside the target: "<folder>.<name>.<pid>-<n>.incomplete".
bool Next_Temp_Name(ReplacedFile *r) {
    const size_t start = Name_Start(r->target);
    size_t name = std::strlen(r->target + start);
    if (name > kTempNameKeep) name = kTempNameKeep;
    ++r->serial;
    const int n = std::snprintf(r->temp, sizeof r->temp, "%.*s.%.*s.%lu-%lu%s", static_cast<int>(start),
                                r->target, static_cast<int>(name), r->target + start,
                                static_cast<unsigned long>(File_Process_Id()),
                                static_cast<unsigned long>(r->serial), kTempSuffix);
    return n > 0 && static_cast<size_t>(n) < sizeof r->temp;
}

// Creates a temporary file under a name no other file has.
std::FILE *Create_Temp(ReplacedFile *r) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!Next_Temp_Name(r)) break;
        if (std::FILE *fp = File_Create_New(r->temp)) {
            GeoFile_Unbuffer(fp);
            return fp;
        }
        if (File_Kind(r->temp) == FileKind::Missing) break;  // not a name clash: the folder refuses
    }
    r->temp[0] = '\0';
    return nullptr;
}

void Remove_Temp(ReplacedFile *r) {
    if (r->temp[0] != '\0') std::remove(r->temp);
    r->temp[0] = '\0';
}

// Copies the first n bytes of the target into fp.
bool Copy_Kept(const ReplacedFile *r, std::FILE *fp, uint8_t *scratch, size_t scratch_size) {
    std::FILE *in = std::fopen(r->target, "rb");
    if (in == nullptr) return false;
    bool ok = true;
    int64_t left = r->kept;
    while (ok && left > 0) {
        const size_t want =
            left < static_cast<int64_t>(scratch_size) ? static_cast<size_t>(left) : scratch_size;
        ok = std::fread(scratch, 1, want, in) == want && std::fwrite(scratch, 1, want, fp) == want;
        left -= static_cast<int64_t>(want);
    }
    std::fclose(in);
    return ok;
}

}  // namespace

int Replaced_File_Prepare(ReplacedFile *r, const char *path) {
    *r = ReplacedFile{};
    if (path == nullptr || path[0] == '\0') return -1;
    if (!File_Resolve_Links(path, r->target, sizeof r->target)) return -1;
    switch (File_Kind(r->target)) {
        case FileKind::Directory:
            return -1;
        case FileKind::Device:
        case FileKind::Other:
            r->in_place = true;
            return 0;
        case FileKind::Regular:
            if (!File_Writable(r->target)) return -1;
            break;
        case FileKind::Missing:
            break;
    }
    // The folder must take a new file: try the temporary name once.
    std::FILE *probe = Create_Temp(r);
    if (probe == nullptr) return -1;
    std::fclose(probe);
    Remove_Temp(r);
    return 0;
}

std::FILE *Replaced_File_Begin(ReplacedFile *r, uint8_t *scratch, size_t scratch_size) {
    std::FILE *fp = Create_Temp(r);
    if (fp == nullptr) return nullptr;
    // The new file keeps what the old one had: its mode, its owner.
    if ((File_Kind(r->target) == FileKind::Regular && !File_Copy_Mode(fp, r->target)) ||
        (r->kept > 0 && !Copy_Kept(r, fp, scratch, scratch_size))) {
        Replaced_File_Abandon(r, fp);
        return nullptr;
    }
    return fp;
}

int Replaced_File_Commit(ReplacedFile *r, std::FILE *fp, int64_t size) {
    const bool synced = File_Sync(fp) == 0;
    const bool closed = std::fclose(fp) == 0;
    if (!synced || !closed || File_Replace(r->temp, r->target) != 0) {
        Remove_Temp(r);
        return -1;
    }
    r->temp[0] = '\0';
    r->kept = size;
    return 0;
}

void Replaced_File_Abandon(ReplacedFile *r, std::FILE *fp) {
    if (fp != nullptr) std::fclose(fp);
    Remove_Temp(r);
}
