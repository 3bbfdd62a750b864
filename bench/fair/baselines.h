// baselines.h -- what the library is measured against: the best simple way a
// host could do the same job itself.
//
//   Saving:   Raw_Write, the file's bytes written raw in 1 MiB chunks to a
//             fresh temporary file, fsynced and renamed over the target:
//             with the writeback the library's save asks for after each
//             chunk (kWritebackSyncRename, the one to match), or without
//             (kSyncRename, the earlier baseline); and, for reference, the
//             write alone.
//   Creating: HostStore, records of the library's record sizes appended to
//             arrays, each named element with a copy of the default
//             attribute block carrying its name: arrays that grow by
//             doubling with realloc (the earlier baseline, which pays a page
//             fault per page as it fills), or arrays already allocated and
//             present in memory (Reserve_Present, the one to match).
//
// Used by the plain program geo_bench_fair (save_vs_raw.cpp, medians of
// alternated rounds) and by the Google Benchmark rows of geo_bench.
#ifndef GEOEXPORT_BENCH_FAIR_BASELINES_H
#define GEOEXPORT_BENCH_FAIR_BASELINES_H

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drawing.h"
#include "geoexport.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds_Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Files ------------------------------------------------------------------

// The folder both the save and the raw write use: GEOEXPORT_BENCH_DIR, else
// $TMPDIR, else the current directory (run from the build tree: its file
// system). Never a memory file system by default: there a raw write is
// slower than on a disk's page cache, which would hide the encoding cost.
std::string Bench_Folder();

// A path in Bench_Folder() that no earlier call returned and no file has:
// "<folder>/<stem>.<pid>-<n><ext>".
std::string Unique_Path(const char *stem, const char *ext);

// The size of the file at path, or -1.
int64_t File_Size(const std::string &path);

// How the raw baseline writes: like the library's save (write a fresh
// temporary file beside the target, start the writeback of each full 1 MiB
// chunk, fsync it, rename it over the target); the same without the
// writeback hints; or only the write, to a fresh file, with no fsync and no
// rename.
enum class RawMode { kWritebackSyncRename, kSyncRename, kPlain };

struct RawTimes {
    double total = 0;  // open to rename (or close): the whole job
    double fsync = 0;  // of which the fsync (0 for kPlain)
};

// Writes bytes bytes to a fresh file named target as described at the
// definition (baselines.cpp). Returns false, with nothing left behind, when a
// call fails. The file stays; the caller removes it, outside its timing.
bool Raw_Write(const std::string &target, int64_t bytes, RawMode mode, RawTimes *times);

// open_geo + Save_Geometry + close_geo into path, as a host saves the
// current database. Returns the seconds taken, or -1 when a call failed.
double Timed_Save(const std::string &path);

// ---- Creation ---------------------------------------------------------------

// Records of one size, appended at the end; the capacity doubles with
// realloc when full, so records move as it grows (the library's records
// never move: its tables grow by blocks). Out of memory ends the program.
class RecordArray {
public:
    explicit RecordArray(size_t record_bytes) : record_bytes_(record_bytes) {}
    ~RecordArray() { std::free(data_); }
    RecordArray(const RecordArray &) = delete;
    RecordArray &operator=(const RecordArray &) = delete;

    // Room for n more records at the end, counted, not cleared.
    void *Append(size_t n = 1) {
        if (count_ + n > capacity_) Grow(count_ + n);
        void *at = data_ + count_ * record_bytes_;
        count_ += n;
        return at;
    }
    uint32_t Count() const { return static_cast<uint32_t>(count_); }
    size_t Bytes() const { return count_ * record_bytes_; }

    // Room for at least n records, allocated now and written once, so that
    // its pages are present before the appends that fill it: they then
    // neither move nor fault.
    void Reserve_Present(size_t n);
    size_t Record_Bytes() const { return record_bytes_; }
    const void *Data() const { return data_; }
    void *Data() { return data_; }
    void Release() {
        std::free(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    void Grow(size_t need);

    uint8_t *data_ = nullptr;
    size_t record_bytes_;
    size_t count_ = 0, capacity_ = 0;
};

// The bytes per record of each table of the library on this target: its
// listed (32-bit) size, or the record struct's when pointers make it larger
// on a 64-bit target (as bench/memory_bench.cpp works them out).
constexpr bool kWidePointers = sizeof(void *) == 8;
constexpr size_t kAttributeBytes = 72, kPointBytes = 32, kSegmentBytes = 64, kCircleBytes = 64,
                 kArcBytes = 192, kTextBytes = kWidePointers ? 64 : 56,
                 kDimensionBytes = kWidePointers ? 96 : 92, kProfileBytes = 176,
                 kCollectionBytes = kWidePointers ? 40 : 36, kSplineBytes = 40, kPoleBytes = 24,
                 kModelBytes = 392;

// Tag and number into a 12-byte name ("SEG12"), with the same integer to
// text conversion as the library's naming: digits by division, no printf.
inline void Format_Name(char (&name)[12], const char *tag, uint32_t number) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    size_t at = 0;
    for (const char *t = tag; *t != '\0' && at + 1 < sizeof name; ++t) name[at++] = *t;
    while (n > 0 && at + 1 < sizeof name) name[at++] = digits[--n];
    name[at] = '\0';
}

// A host's own store of a drawing. Per named element: one attribute block
// (a copy of the defaults, then the name "TAG<n>", n counting that kind from
// 1, as DB_Build_Attrib does) and one record holding the attribute block's
// index and the values the creator was given. It derives nothing from them
// (the library also computes lengths, end points and extents): the ratio
// to it is what storing, naming and deriving cost in the library. Member
// lists and strings go to shared arrays, not to one heap block each.
struct HostStore {
    ElementAttributes defaults = Host_Attributes();
    RecordArray attributes{kAttributeBytes}, points{kPointBytes}, segments{kSegmentBytes},
        circles{kCircleBytes}, arcs{kArcBytes}, texts{kTextBytes}, dimensions{kDimensionBytes},
        profiles{kProfileBytes}, families{kCollectionBytes}, groups{kCollectionBytes}, splines{kSplineBytes},
        poles{kPoleBytes}, models{kModelBytes}, members{sizeof(ElementRef)}, indices{sizeof(int32_t)},
        chars{1};

    // A copy of the defaults, named tag + number unless tag is null.
    uint32_t Add_Attributes(const char *tag, uint32_t number) {
        const uint32_t index = attributes.Count();
        auto *block = static_cast<ElementAttributes *>(attributes.Append());
        std::memcpy(block, &defaults, sizeof *block);
        if (tag != nullptr) Format_Name(block->name, tag, number);
        return index;
    }

    // A cleared record: the attribute index, a link (first pole, first
    // member, string offset), then the values.
    template <typename T, size_t N>
    void Add_Record(RecordArray &table, uint32_t attr_index, uint32_t link, const T (&values)[N]) {
        auto *slot = static_cast<uint8_t *>(table.Append());
        std::memset(slot, 0, table.Record_Bytes());
        std::memcpy(slot, &attr_index, sizeof attr_index);
        std::memcpy(slot + 4, &link, sizeof link);
        if (8 + sizeof values > table.Record_Bytes()) std::abort();  // a wrong layout here
        std::memcpy(slot + 8, values, sizeof values);
    }

    uint32_t Add_Members(const ElementRef *refs, size_t n) {
        const uint32_t first = members.Count();
        std::memcpy(members.Append(n), refs, n * sizeof *refs);
        return first;
    }

    static constexpr size_t kArrays = 16;
    RecordArray *const all[kArrays] = {&attributes, &points,   &segments, &circles, &arcs,    &texts,
                                       &dimensions, &profiles, &families, &groups,  &splines, &poles,
                                       &models,     &members,  &indices,  &chars};

    HostStore() = default;
    HostStore(const HostStore &) = delete;
    HostStore &operator=(const HostStore &) = delete;

    // The bytes the records, attribute blocks, member lists and strings
    // take: what a store of the drawing needs, without slack.
    size_t Bytes() const {
        size_t n = 0;
        for (const RecordArray *a : all) n += a->Bytes();
        return n;
    }

    // How many records each array holds, in the order of all.
    struct Shape {
        uint32_t counts[kArrays] = {};
    };
    Shape Shape_Now() const {
        Shape shape;
        for (size_t i = 0; i < kArrays; ++i) shape.counts[i] = all[i]->Count();
        return shape;
    }
    size_t Bytes_Of(const Shape &shape) const {
        size_t n = 0;
        for (size_t i = 0; i < kArrays; ++i) n += shape.counts[i] * all[i]->Record_Bytes();
        return n;
    }

    // Every array with room, present in memory, for as many records as
    // shape gives it.
    void Reserve_Present(const Shape &shape) {
        for (size_t i = 0; i < kArrays; ++i) all[i]->Reserve_Present(shape.counts[i]);
    }

    void Release() {
        for (RecordArray *a : all) a->Release();
    }
};

// One append per element builder of drawing.h, with the same inputs.

inline void Append_Point(HostStore &s, int64_t k) {
    const double x = static_cast<double>(k);
    const double v[3] = {x, 0.5 * x, 1.0};
    s.Add_Record(s.points, s.Add_Attributes("PT", s.points.Count() + 1), 0, v);
}

inline void Append_Segment(HostStore &s, int64_t k) {
    const double x = static_cast<double>(k);
    const double v[6] = {x, 0, 0, x + 1, 2, 0};
    s.Add_Record(s.segments, s.Add_Attributes("SEG", s.segments.Count() + 1), 0, v);
}

inline void Append_Circle(HostStore &s, int64_t k) {
    const double x = static_cast<double>(k);
    const double v[7] = {x, x, 0, 1.5, 0, 0, 1};
    s.Add_Record(s.circles, s.Add_Attributes("CIR", s.circles.Count() + 1), 0, v);
}

inline void Append_Arc(HostStore &s, int64_t k, const Orientation &o) {
    const double x = static_cast<double>(k);
    double v[15] = {x, 1, 2, 2.0};
    std::memcpy(v + 4, o.m, sizeof o.m);
    v[13] = 0.1;
    v[14] = 1.6;
    s.Add_Record(s.arcs, s.Add_Attributes("ARC", s.arcs.Count() + 1), 0, v);
}

inline void Append_Text(HostStore &s, int64_t k) {
    const float v[10] = {static_cast<float>(k), 1, 0, 1, 0, 0, 0, 1, 0, 2.5f};
    const uint32_t offset = s.chars.Count();
    std::memcpy(s.chars.Append(sizeof kShortText), kShortText, sizeof kShortText);
    s.Add_Record(s.texts, s.Add_Attributes("TEXT", s.texts.Count() + 1), offset, v);
}

inline void Append_Spline(HostStore &s, int64_t k) {
    const uint32_t first = s.poles.Count();
    for (int p = 0; p < kSplinePoles; ++p) {
        const double xyz[3] = {static_cast<double>(k) + p, std::sin(0.1 * p), 0.01 * p};
        std::memcpy(s.poles.Append(), xyz, sizeof xyz);
    }
    const int32_t v[2] = {1, kSplinePoles};
    s.Add_Record(s.splines, s.Add_Attributes(nullptr, 0), first, v);
}

inline void Append_Profile(HostStore &s, int64_t k, int32_t pool) {
    ElementRef refs[kMembers];
    Pool_Members(k, pool, refs);
    const double v[15] = {1, -5, 0, -4.5, 0, 0, 0, 10, 5, 0, 1, 1, 0.5, 1, 0};
    s.Add_Record(s.profiles, s.Add_Attributes("PF", s.profiles.Count() + 1), s.Add_Members(refs, kMembers),
                 v);
}

inline void Append_Group(HostStore &s, int64_t k, int32_t pool) {
    ElementRef refs[kMembers];
    Pool_Members(k, pool, refs);
    const int32_t v[1] = {kMembers};
    s.Add_Record(s.groups, s.Add_Attributes("GRP", s.groups.Count() + 1), s.Add_Members(refs, kMembers), v);
}

inline void Append_Family(HostStore &s, int64_t k, int32_t pool) {
    const uint32_t first = s.indices.Count();
    auto *indices = static_cast<int32_t *>(s.indices.Append(kMembers));
    for (int m = 0; m < kMembers; ++m) indices[m] = static_cast<int32_t>((k + m) % pool);
    const int32_t v[2] = {kSegment, kMembers};
    s.Add_Record(s.families, s.Add_Attributes("FAM", s.families.Count() + 1), first, v);
}

inline void Append_Dimension(HostStore &s, int64_t k, int32_t pool) {
    const ElementRef refs[2] = {{kSegment, static_cast<int32_t>(k % pool)},
                                {kSegment, static_cast<int32_t>((k + 1) % pool)}};
    const double v[10] = {0, 0, 10, 0, 0, 5, 10, 5, 5, 6};
    s.Add_Record(s.dimensions, s.Add_Attributes("DIM", s.dimensions.Count() + 1), s.Add_Members(refs, 2), v);
}

inline void Append_Model(HostStore &s, const Mat4 placement) {
    double v[16];
    std::memcpy(v, placement, sizeof v);
    s.Add_Record(s.models, s.Add_Attributes("REF", s.models.Count() + 1), 0, v);
}

// Build_Mixed_Drawing, element for element, into a HostStore. Returns the
// number of elements (poles included).
inline int64_t Append_Mixed_Drawing(HostStore &s, int rounds = kMixedRounds) {
    const MixedRound r;
    const Orientation flat = Identity_Orientation(), tilted = Tilted_Orientation();
    Mat4 placement;
    std::memset(placement, 0, sizeof placement);
    for (int d = 0; d < 4; ++d) placement[5 * d] = 1;
    int64_t point = 0, segment = 0, circle = 0, arc = 0, text = 0, composite = 0, spline = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < r.points; ++i) Append_Point(s, point++);
        for (int i = 0; i < r.segments; ++i) Append_Segment(s, segment++);
        for (int i = 0; i < r.circles; ++i) Append_Circle(s, circle++);
        for (int i = 0; i < r.arcs_2d; ++i) Append_Arc(s, arc++, flat);
        for (int i = 0; i < r.arcs_3d; ++i) Append_Arc(s, arc++, tilted);
        for (int i = 0; i < r.texts; ++i) Append_Text(s, text++);
        const int32_t pool = static_cast<int32_t>(arc < segment ? arc : segment);
        for (int i = 0; i < r.dimensions; ++i) Append_Dimension(s, composite++, pool);
        for (int i = 0; i < r.profiles; ++i) Append_Profile(s, composite++, pool);
        for (int i = 0; i < r.families; ++i) Append_Family(s, composite++, pool);
        for (int i = 0; i < r.groups; ++i) Append_Group(s, composite++, pool);
        for (int i = 0; i < r.splines; ++i) Append_Spline(s, spline++);
        for (int i = 0; i < r.models; ++i) {
            placement[3] = static_cast<double>(round);
            placement[7] = static_cast<double>(i);
            Append_Model(s, placement);
        }
    }
    return static_cast<int64_t>(rounds) * r.Elements();
}

}  // namespace bench

#endif
