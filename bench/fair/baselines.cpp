// baselines.cpp -- the files of the baselines; see baselines.h.
#include "baselines.h"

#include <cstdio>
#include <vector>

#include "raw_file.h"

namespace bench {

namespace {

// The library's stream hands the file 1 MiB at a time (its buffer size).
constexpr size_t kChunkBytes = size_t{1} << 20;

// One chunk of non-zero bytes, prepared once, outside every timing.
const std::vector<char> &Chunk() {
    static const std::vector<char> chunk = [] {
        std::vector<char> c(kChunkBytes);
        for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>(i * 31 + 7);
        return c;
    }();
    return chunk;
}

bool Exists(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// "<folder>/.<name>.incomplete" beside target, as the save names its own.
std::string Temp_Beside(const std::string &target) {
    const size_t slash = target.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, name) + "." + target.substr(name) + ".incomplete";
}

}  // namespace

std::string Bench_Folder() {
    static const std::string folder = [] {
        for (const char *name : {"GEOEXPORT_BENCH_DIR", "TMPDIR"}) {
            const char *value = std::getenv(name);
            if (value != nullptr && value[0] != '\0') return std::string(value);
        }
        return std::string(".");
    }();
    return folder;
}

std::string Unique_Path(const char *stem, const char *ext) {
    static uint32_t serial = 0;
    for (;;) {
        const std::string path = Bench_Folder() + "/" + stem + "." + std::to_string(Raw_Process_Id()) + "-" +
                                 std::to_string(++serial) + ext;
        if (!Exists(path) && !Exists(Temp_Beside(path))) return path;
    }
}

int64_t File_Size(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// The raw-write baseline. What makes it a fair comparison with a save:
//   - The same file system: both write into Bench_Folder(), which is never
//     a memory file system unless GEOEXPORT_BENCH_DIR asks for one.
//   - A fresh file every time, under a name never used before (Unique_Path),
//     removed by the caller after the timing: no file is truncated and
//     rewritten, so no run inherits another's page cache or blocks.
//   - The same calls: an unbuffered stdio file (one write(2) per fwrite, as
//     the library writes from its own buffer) given 1 MiB per fwrite, as
//     the library's stream writes its full buffer; with
//     kWritebackSyncRename, after each full chunk, the request to start
//     writing that chunk back (Raw_Start_Writeback) that the stream makes
//     after each full buffer, and none after the last, partial one.
//   - The same guarantee: a temporary file beside the target, fsynced,
//     closed and renamed over the target, as every Save_Geometry does.
//     kSyncRename is the same without the writeback hints: the fsync then
//     starts all the writing, which makes it slower than what the library
//     does. kPlain (the write alone) is for reference only: it leaves the
//     data in the page cache, which the save does not.
//   - The bytes come from one prepared chunk: the baseline encodes nothing,
//     so the ratio to it is what encoding and framing cost on top of the
//     write.
// The caller alternates saves and raw writes in one process and takes
// medians of several rounds (save_vs_raw.cpp).
bool Raw_Write(const std::string &target, int64_t bytes, RawMode mode, RawTimes *times) {
    const std::vector<char> &chunk = Chunk();
    const bool replace = mode != RawMode::kPlain;
    const bool writeback = mode == RawMode::kWritebackSyncRename;
    const std::string path = replace ? Temp_Beside(target) : target;
    *times = RawTimes{};
    const Clock::time_point start = Clock::now();
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    std::setvbuf(fp, nullptr, _IONBF, 0);
    bool ok = true;
    for (int64_t at = 0; ok && at < bytes;) {
        const size_t n =
            bytes - at < static_cast<int64_t>(kChunkBytes) ? static_cast<size_t>(bytes - at) : kChunkBytes;
        ok = std::fwrite(chunk.data(), 1, n, fp) == n;
        if (ok && writeback && n == kChunkBytes) Raw_Start_Writeback(fp, at, n);
        at += static_cast<int64_t>(n);
    }
    if (replace && ok) {
        const Clock::time_point sync = Clock::now();
        ok = Raw_Sync(fp) == 0;
        times->fsync = Seconds_Since(sync);
    }
    ok = std::fclose(fp) == 0 && ok;
    if (replace && ok) ok = Raw_Replace(path.c_str(), target.c_str()) == 0;
    times->total = Seconds_Since(start);
    if (!ok) {
        std::remove(path.c_str());
        std::remove(target.c_str());
    }
    return ok;
}

double Timed_Save(const std::string &path) {
    const Clock::time_point start = Clock::now();
    if (open_geo(path.c_str()) == nullptr) return -1;
    const int32_t rc = Save_Geometry(0, "bench", "1.0", 0, 1);
    const int32_t closed = close_geo();
    const double seconds = Seconds_Since(start);
    return rc == 0 && closed == 0 ? seconds : -1;
}

void RecordArray::Reserve_Present(size_t n) {
    if (n > capacity_) {
        void *grown = std::realloc(data_, n * record_bytes_);
        if (grown == nullptr) {
            std::fprintf(stderr, "bench: out of memory reserving %zu records\n", n);
            std::abort();
        }
        data_ = static_cast<uint8_t *>(grown);
        capacity_ = n;
    }
    // Every page written once: present from here on.
    if (capacity_ > count_)
        std::memset(data_ + count_ * record_bytes_, 0, (capacity_ - count_) * record_bytes_);
}

void RecordArray::Grow(size_t need) {
    size_t capacity = capacity_ != 0 ? capacity_ : 16;
    while (capacity < need) capacity *= 2;
    void *grown = std::realloc(data_, capacity * record_bytes_);
    if (grown == nullptr) {
        std::fprintf(stderr, "bench: out of memory growing an array to %zu records\n", capacity);
        std::abort();
    }
    data_ = static_cast<uint8_t *>(grown);
    capacity_ = capacity;
}

}  // namespace bench
