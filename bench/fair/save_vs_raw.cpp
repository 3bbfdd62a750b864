// save_vs_raw.cpp -- geo_bench_fair: the library against the best simple way
// a host could do the same job, in one process, in alternated rounds.
//
// Two drawings: 10^6 named segments, and the mixed drawing of 10^6 elements
// (drawing.h). Each round, for each drawing:
//   creation  DB_Create_*_Tmp + DB_Build_Attrib per element and the final
//             DB_Confirm_All_Tmp, against HostStore appends (baselines.h)
//             into memory already present (the baseline to match), the
//             same appends deriving every field the library derives
//             (derived.h: the fair baseline of the mixed drawing), and
//             appends into arrays that grow by doubling with realloc (the
//             earlier one);
//   saving    open_geo + Save_Geometry + close_geo, against a raw write of
//             as many bytes in 1 MiB chunks with the same writeback hints
//             + fsync + rename (the baseline to match), the same without
//             the hints (the earlier one), and the raw write alone
//             (Raw_Write in baselines.cpp says why it is fair).
// Even rounds run the library first (create, realloc append, present
// append, present append deriving; save, raw with hints, raw, raw alone), odd rounds the baselines
// first, in reverse order. Each file is fresh and removed after its timing;
// the database is made and closed, and the present memory reserved,
// outside it. Each timing also takes the processor time in user and
// system mode and the minor page faults (getrusage). Reported: median, min
// and max over the rounds; ratios are taken per round, from neighbouring
// measurements, and then their median.
//
// Two heap states, reported apart, since the first drawing of a process
// pays for every page it touches and a later one reuses what the allocator
// kept (the library's table blocks are small, so freed ones stay in the
// heap; large realloc'd arrays go back to the system and are faulted in
// again each time):
//   warm  rounds one after another in this process, after --warmup rounds
//         that are not counted: each a new database after close_zarn_db
//         ("segments", "mixed");
//   cold  each round in a fresh process, a child started through the
//         command processor, as a host that builds one drawing
//         ("segments-cold", "mixed-cold"). Beside each, one more fresh
//         process builds and saves the drawing alone and reports its peak
//         resident memory against the bytes of the records it holds.
//
//   geo_bench_fair [--rounds N] [--warmup N] [--drawing segments|mixed|all]
//                  [--heap warm|cold|both] [--elements N] [--label TEXT]
//                  [--tsv FILE] [--library-only]
//
// --elements sets the size of each drawing (default 10^6; the mixed
// drawing rounds it down to whole rounds of 2000). --library-only runs the
// library's creation and save alone, --rounds times in this process, with
// nothing else to time: a profiler's view of them (perf record -g). Files go to
// GEOEXPORT_BENCH_DIR, else $TMPDIR, else the current folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "baselines.h"
#include "derived.h"
#include "drawing.h"
#include "raw_file.h"

namespace {

using bench::Clock;
using bench::Seconds_Since;

struct Drawing {
    const char *name;
    std::function<int64_t()> create;                    // into the open database
    std::function<int64_t(bench::HostStore &)> append;  // into a host store
    std::function<int64_t(bench::HostStore &)> fair;    // the same, deriving what the library derives
};

int64_t Create_Segments(int64_t n) {
    for (int64_t k = 0; k < n; ++k) bench::Add_Segment(k, true);
    DB_Confirm_All_Tmp();
    return db_mark(bench::kSegment);
}

int64_t Append_Segments(bench::HostStore &s, int64_t n) {
    for (int64_t k = 0; k < n; ++k) bench::Append_Segment(s, k);
    return s.segments.Count();
}

// What each round times.
enum Phase { kCreate, kAppend, kPresent, kFair, kSave, kRawWriteback, kRawSync, kRawPlain, kPhases };

struct PhaseName {
    const char *key, *text;
};
constexpr PhaseName kPhaseNames[kPhases] = {
    {"create", "create (DB_Create_*_Tmp + DB_Build_Attrib)"},
    {"append", "append, realloc doubling (earlier baseline)"},
    {"present", "append into memory already present"},
    {"fair", "present append, the same fields derived"},
    {"save", "save (open_geo + Save_Geometry + close_geo)"},
    {"raw_wb_sync", "raw + writeback hints + fsync + rename"},
    {"raw_sync", "raw + fsync + rename (earlier baseline)"},
    {"raw_plain", "raw write alone, no fsync (reference)"},
};

// One timing: wall clock and the process's processor time and minor page
// faults over it.
struct Cost {
    double wall = 0, user = 0, system = 0, faults = 0;
};

template <typename F>
Cost Timed(F &&f) {
    const bench::RawUsage u0 = bench::Raw_Usage();
    const Clock::time_point start = Clock::now();
    f();
    Cost c;
    c.wall = Seconds_Since(start);
    const bench::RawUsage u1 = bench::Raw_Usage();
    c.user = u1.user - u0.user;
    c.system = u1.system - u0.system;
    c.faults = static_cast<double>(u1.minor_faults - u0.minor_faults);
    return c;
}

// One round's measurements of one drawing, in seconds.
struct Sample {
    Cost phase[kPhases];
    double fsync_writeback = 0, fsync = 0;  // of kRawWriteback and kRawSync
};

struct Stat {
    double median, min, max;
};

Stat Stat_Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    return {median, v.front(), v.back()};
}

[[noreturn]] void Fail(const std::string &what) {
    std::fprintf(stderr, "geo_bench_fair: %s\n", what.c_str());
    std::exit(1);
}

// Saves into a fresh file, timed; gives the file size. The file is removed
// after the timing.
Cost Save_Once(int64_t *size) {
    const std::string path = bench::Unique_Path("geo_bench_fair", ".geo");
    bool ok = false;
    const Cost c = Timed([&] { ok = bench::Timed_Save(path) >= 0; });
    *size = bench::File_Size(path);
    std::remove(path.c_str());
    if (!ok) Fail("the save into " + path + " failed");
    return c;
}

Cost Raw_Once(int64_t bytes, bench::RawMode mode, double *fsync) {
    const std::string path = bench::Unique_Path("geo_bench_fair", ".raw");
    bench::RawTimes t;
    bool ok = false;
    const Cost c = Timed([&] { ok = bench::Raw_Write(path, bytes, mode, &t); });
    const int64_t written = bench::File_Size(path);
    std::remove(path.c_str());
    if (!ok) Fail("the raw write into " + path + " failed");
    if (written != bytes)
        Fail("the raw write left " + std::to_string(written) + " bytes, not " + std::to_string(bytes));
    if (fsync != nullptr) *fsync = t.fsync;
    return c;
}

using Shape = bench::HostStore::Shape;

// The drawing's shape in a host store: how many records each array of the
// present-memory baseline needs. Appended once, untimed, and let go: a
// cold round gets it from its parent, so that its heap stays as a fresh
// process has it.
Shape Shape_Of(const Drawing &d) {
    bench::HostStore store;
    d.append(store);
    return store.Shape_Now();
}

// "n,n,...,n" and back.
std::string Shape_Text(const Shape &shape) {
    std::string text;
    for (uint32_t n : shape.counts) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

Shape Parse_Shape(const std::string &text) {
    Shape shape;
    const char *at = text.c_str();
    for (uint32_t &n : shape.counts) {
        char *end = nullptr;
        n = static_cast<uint32_t>(std::strtoul(at, &end, 10));
        if (end == at || (*end != ',' && *end != '\0')) Fail("--child-shape: not a list of counts");
        at = *end == ',' ? end + 1 : end;
    }
    if (*at != '\0') Fail("--child-shape: too many counts");
    return shape;
}

Sample Run_Round(const Drawing &d, const Shape &shape, bool library_first, int64_t *bytes,
                 int64_t *elements) {
    Sample s;
    bench::HostStore store, present, fair;
    int64_t created = 0, appended = 0, filled = 0, derived = 0;
    const auto create = [&] {
        bench::Open_Database();
        s.phase[kCreate] = Timed([&] { created = d.create(); });
    };
    const auto append = [&] { s.phase[kAppend] = Timed([&] { appended = d.append(store); }); };
    const auto fill = [&] {
        present.Reserve_Present(shape);
        s.phase[kPresent] = Timed([&] { filled = d.append(present); });
    };
    const auto derive = [&] {
        fair.Reserve_Present(shape);
        s.phase[kFair] = Timed([&] { derived = d.fair(fair); });
    };
    if (library_first) {
        create();
        append();
        fill();
        derive();
    } else {
        derive();
        fill();
        append();
        create();
    }
    if (present.Bytes() != present.Bytes_Of(shape) || store.Bytes() != present.Bytes() ||
        fair.Bytes() != present.Bytes()) {
        Fail(std::string(d.name) + ": the host stores differ from the drawing's shape");
    }
    store.Release();
    present.Release();
    fair.Release();
    if (created != appended || created != filled || created != derived) {
        Fail(std::string(d.name) + ": created and appended counts differ");
    }
    *elements = appended;

    int64_t saved = 0;
    const auto save = [&] { s.phase[kSave] = Save_Once(&saved); };
    const auto raw_writeback = [&] {
        s.phase[kRawWriteback] = Raw_Once(*bytes, bench::RawMode::kWritebackSyncRename, &s.fsync_writeback);
    };
    const auto raw_sync = [&] {
        s.phase[kRawSync] = Raw_Once(*bytes, bench::RawMode::kSyncRename, &s.fsync);
    };
    const auto raw_plain = [&] { s.phase[kRawPlain] = Raw_Once(*bytes, bench::RawMode::kPlain, nullptr); };
    if (library_first || *bytes < 0) {
        save();
        if (*bytes < 0) *bytes = saved;
        raw_writeback();
        raw_sync();
        raw_plain();
    } else {
        raw_plain();
        raw_sync();
        raw_writeback();
        save();
    }
    close_zarn_db();
    if (saved != *bytes) Fail(std::string(d.name) + ": the file size changed between rounds");
    return s;
}

// Peak resident memory of a process that builds and saves one drawing.
struct Memory {
    double create = 0, save = 0;  // peak growth over the start, bytes
    double records = 0;           // the bytes of the records the drawing holds
    int64_t elements = 0;
    bool reset = false;  // whether the peak was restarted at the start
};

Memory Measure_Memory(const Drawing &d, const Shape &shape) {
    Memory m;
    const int64_t start = bench::Raw_Resident_Bytes();
    m.reset = bench::Raw_Reset_Peak();
    bench::Open_Database();
    m.elements = d.create();
    const int64_t after_create = bench::Raw_Peak_Resident_Bytes();
    int64_t size = 0;
    (void)Save_Once(&size);
    const int64_t after_save = bench::Raw_Peak_Resident_Bytes();
    close_zarn_db();
    if (start < 0 || after_create < 0 || after_save < 0) Fail("the resident memory cannot be read");
    m.create = static_cast<double>(after_create - start);
    m.save = static_cast<double>(after_save - start);
    m.records = static_cast<double>(bench::HostStore().Bytes_Of(shape));
    return m;
}

struct Options {
    int rounds = 7, warmup = 1;
    int64_t elements = 1000000;
    std::string drawing = "all", heap = "both", label = "current", tsv;
    // A child of a cold run: one round (or the memory of one drawing), its
    // sample written to child_sample.
    std::string child_sample;
    bool child_library_first = true, child_memory = false, library_only = false;
    std::string child_shape;
    int64_t child_bytes = -1;
};

Options Parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--rounds") {
            o.rounds = std::atoi(value().c_str());
        } else if (arg == "--warmup") {
            o.warmup = std::atoi(value().c_str());
        } else if (arg == "--elements") {
            o.elements = std::atoll(value().c_str());
        } else if (arg == "--drawing") {
            o.drawing = value();
        } else if (arg == "--label") {
            o.label = value();
        } else if (arg == "--heap") {
            o.heap = value();
        } else if (arg == "--tsv") {
            o.tsv = value();
        } else if (arg == "--child-sample") {
            o.child_sample = value();
        } else if (arg == "--child-order") {
            const std::string order = value();
            o.child_library_first = order == "library";
            o.child_memory = order == "memory";
        } else if (arg == "--library-only") {
            o.library_only = true;
        } else if (arg == "--child-shape") {
            o.child_shape = value();
        } else if (arg == "--child-bytes") {
            o.child_bytes = std::atoll(value().c_str());
        } else {
            Fail(
                "usage: geo_bench_fair [--rounds N] [--warmup N] "
                "[--drawing segments|mixed|all] [--heap warm|cold|both] [--elements N] "
                "[--label TEXT] [--tsv FILE] [--library-only]");
        }
    }
    if (o.heap != "warm" && o.heap != "cold" && o.heap != "both") {
        Fail("--heap is warm, cold or both");
    }
    if (o.rounds < 1 || o.warmup < 0) Fail("--rounds must be 1 or more, --warmup 0 or more");
    if (o.elements < 2000 || o.elements > 100000000) Fail("--elements must be 2000 to 10^8");
    if (o.drawing != "all" && o.drawing != "segments" && o.drawing != "mixed") {
        Fail("--drawing is segments, mixed or all");
    }
    return o;
}

class Report {
public:
    Report(const Options &o, const char *drawing) : o_(o), drawing_(drawing) {
        if (!o.tsv.empty()) {
            tsv_ = std::fopen(o.tsv.c_str(), "a");
            if (tsv_ == nullptr) Fail("cannot open " + o.tsv);
        }
    }
    ~Report() {
        if (tsv_ != nullptr) std::fclose(tsv_);
    }
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    // scale: 1e3 for milliseconds, 1 for ratios and counts, 1e-6 for rates.
    void Row(const std::string &metric, const char *text, const std::vector<double> &v, double scale) {
        const Stat s = Stat_Of(v);
        std::printf("  %-50s %10.3f %10.3f %10.3f\n", text, s.median * scale, s.min * scale, s.max * scale);
        Tsv(metric, s, scale);
    }

    // A phase: its wall time as a row, then the medians of its user and
    // system time (ms) and minor faults, each also a row of the file.
    void Phase_Row(const char *key, const char *text, const std::vector<Cost> &v) {
        std::vector<double> wall, user, system, faults;
        for (const Cost &c : v) {
            wall.push_back(c.wall);
            user.push_back(c.user);
            system.push_back(c.system);
            faults.push_back(c.faults);
        }
        const Stat w = Stat_Of(wall), u = Stat_Of(user), s = Stat_Of(system), f = Stat_Of(faults);
        std::printf("  %-50s %10.3f %10.3f %10.3f %9.1f %9.1f %10.0f\n", text, 1e3 * w.median, 1e3 * w.min,
                    1e3 * w.max, 1e3 * u.median, 1e3 * s.median, f.median);
        const std::string k = key;
        Tsv(k + "_ms", w, 1e3);
        Tsv(k + "_user_ms", u, 1e3);
        Tsv(k + "_sys_ms", s, 1e3);
        Tsv(k + "_minflt", f, 1);
    }

private:
    void Tsv(const std::string &metric, const Stat &s, double scale) {
        if (tsv_ == nullptr) return;
        std::fprintf(tsv_, "%s\t%s\t%s\t%.10g\t%.10g\t%.10g\n", o_.label.c_str(), drawing_, metric.c_str(),
                     s.median * scale, s.min * scale, s.max * scale);
    }

    const Options &o_;
    const char *drawing_;
    std::FILE *tsv_ = nullptr;
};

void Print_Round(const char *name, int r, bool counted, bool library_first, const Sample &s) {
    const Cost *p = s.phase;
    std::printf(
        "%s round %d%s (%s first): create %.1f append %.1f present %.1f fair %.1f save %.1f "
        "raw+wb+fsync+rename %.1f (fsync %.1f) raw+fsync+rename %.1f (fsync %.1f) raw %.1f ms\n",
        name, r, counted ? "" : " warm-up", library_first ? "library" : "baseline", 1e3 * p[kCreate].wall,
        1e3 * p[kAppend].wall, 1e3 * p[kPresent].wall, 1e3 * p[kFair].wall, 1e3 * p[kSave].wall,
        1e3 * p[kRawWriteback].wall, 1e3 * s.fsync_writeback, 1e3 * p[kRawSync].wall, 1e3 * s.fsync,
        1e3 * p[kRawPlain].wall);
    std::fflush(stdout);
}

// Warm: every round in this process, after the warm-up rounds.
std::vector<Sample> Warm_Samples(const Options &o, const Drawing &d, int64_t *bytes, int64_t *elements) {
    std::vector<Sample> samples;
    const Shape shape = Shape_Of(d);
    for (int r = 0; r < o.warmup + o.rounds; ++r) {
        const bool library_first = r % 2 == 0;
        const Sample s = Run_Round(d, shape, library_first, bytes, elements);
        const bool counted = r >= o.warmup;
        Print_Round(d.name, r, counted, library_first, s);
        if (counted) samples.push_back(s);
    }
    return samples;
}

// A sample file holds numbers separated by spaces, written and read in
// this order.
constexpr int kSampleNumbers = 4 * kPhases + 4;

int Write_Numbers(const std::string &path, const std::vector<double> &v) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) Fail("cannot write " + path);
    for (double x : v) std::fprintf(f, "%.17g\n", x);
    return std::fclose(f) == 0 ? 0 : 1;
}

std::vector<double> Read_Numbers(const std::string &path, size_t n) {
    std::vector<double> v;
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return v;
    double x = 0;
    while (v.size() < n && std::fscanf(f, "%lf", &x) == 1) v.push_back(x);
    std::fclose(f);
    std::remove(path.c_str());
    return v;
}

// A child of a cold run: one round, or one drawing's memory, written to
// o.child_sample.
int Child_Round(const Options &o, const Drawing &d) {
    const Shape shape = Parse_Shape(o.child_shape);
    if (o.child_memory) {
        const Memory m = Measure_Memory(d, shape);
        return Write_Numbers(o.child_sample, {m.create, m.save, m.records, static_cast<double>(m.elements),
                                              m.reset ? 1.0 : 0.0});
    }
    int64_t bytes = o.child_bytes, elements = 0;
    const Sample s = Run_Round(d, shape, o.child_library_first, &bytes, &elements);
    std::vector<double> v;
    for (const Cost &c : s.phase) v.insert(v.end(), {c.wall, c.user, c.system, c.faults});
    v.insert(v.end(),
             {s.fsync_writeback, s.fsync, static_cast<double>(bytes), static_cast<double>(elements)});
    return Write_Numbers(o.child_sample, v);
}

std::string Child_Command(const Options &o, const char *program, const Drawing &d, const Shape &shape,
                          const char *order, int64_t bytes, const std::string &sample_path) {
    return std::string("\"") + program + "\" --drawing " + d.name + " --elements " +
           std::to_string(o.elements) + " --child-shape " + Shape_Text(shape) + " --child-order " + order +
           " --child-bytes " + std::to_string(bytes) + " --child-sample \"" + sample_path + "\"";
}

// Cold: every round in a fresh process running this program, and beside
// each, one more that measures the memory.
std::vector<Sample> Cold_Samples(const Options &o, const char *program, const Drawing &d, int64_t *bytes,
                                 int64_t *elements, std::vector<Memory> *memory) {
    std::vector<Sample> samples;
    const Shape shape = Shape_Of(d);
    const std::string sample_path = bench::Unique_Path("geo_bench_fair", ".sample");
    for (int r = 0; r < o.rounds; ++r) {
        // The first round saves first, which gives the size the others write.
        const bool library_first = r % 2 == 0 || *bytes < 0;
        const std::string command =
            Child_Command(o, program, d, shape, library_first ? "library" : "baseline", *bytes, sample_path);
        std::fflush(stdout);
        if (bench::Raw_Run(command) != 0) Fail("the child round failed: " + command);
        const std::vector<double> v = Read_Numbers(sample_path, kSampleNumbers);
        if (v.size() != kSampleNumbers) Fail("no sample from the child round: " + command);
        Sample s;
        for (int p = 0; p < kPhases; ++p) {
            s.phase[p] = Cost{v[4 * p], v[4 * p + 1], v[4 * p + 2], v[4 * p + 3]};
        }
        s.fsync_writeback = v[4 * kPhases];
        s.fsync = v[4 * kPhases + 1];
        const auto child_bytes = static_cast<int64_t>(v[4 * kPhases + 2]);
        if (*bytes >= 0 && child_bytes != *bytes) Fail("the file size changed between rounds");
        *bytes = child_bytes;
        *elements = static_cast<int64_t>(v[4 * kPhases + 3]);
        Print_Round((std::string(d.name) + "-cold").c_str(), r, true, library_first, s);
        samples.push_back(s);

        const std::string memory_command = Child_Command(o, program, d, shape, "memory", *bytes, sample_path);
        if (bench::Raw_Run(memory_command) != 0) Fail("the memory child failed: " + memory_command);
        const std::vector<double> m = Read_Numbers(sample_path, 5);
        if (m.size() != 5) Fail("no sample from the memory child: " + memory_command);
        memory->push_back(Memory{m[0], m[1], m[2], static_cast<int64_t>(m[3]), m[4] != 0});
    }
    return samples;
}

// "always [madvise] never" -> "madvise"; "" where there is none.
std::string Huge_Page_Mode() {
    std::FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == nullptr) return "";
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char *open = got ? std::strchr(line, '[') : nullptr;
    const char *close = open != nullptr ? std::strchr(open, ']') : nullptr;
    return close != nullptr ? std::string(open + 1, close) : "";
}

std::string Machine_Note() {
    std::string note;
    const double load = bench::Raw_Load_Average();
    if (load >= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "load average %.2f", load);
        note = text;
    }
    const std::string thp = Huge_Page_Mode();
    if (!thp.empty()) note += (note.empty() ? "" : ", ") + std::string("transparent huge pages ") + thp;
    return note.empty() ? "load average unknown" : note;
}

void Report_Drawing(const Options &o, const std::string &name, const std::string &heap,
                    const std::vector<Sample> &samples, int64_t bytes, int64_t elements,
                    const std::vector<Memory> &memory) {
    std::vector<Cost> phase[kPhases], end_to_end;
    std::vector<double> fsync_writeback, fsync, ratio[10], rate, host_rate, present_rate;
    const double n = static_cast<double>(elements);
    for (const Sample &s : samples) {
        for (int p = 0; p < kPhases; ++p) phase[p].push_back(s.phase[p]);
        const Cost &c = s.phase[kCreate], &v = s.phase[kSave];
        end_to_end.push_back(
            Cost{c.wall + v.wall, c.user + v.user, c.system + v.system, c.faults + v.faults});
        fsync_writeback.push_back(s.fsync_writeback);
        fsync.push_back(s.fsync);
        const double e2e = c.wall + v.wall, host = s.phase[kAppend].wall + s.phase[kRawSync].wall,
                     host_present = s.phase[kPresent].wall + s.phase[kRawWriteback].wall;
        const double r[10] = {c.wall / s.phase[kPresent].wall,
                              c.wall / s.phase[kAppend].wall,
                              v.wall / s.phase[kRawWriteback].wall,
                              v.wall / s.phase[kRawSync].wall,
                              v.wall / s.phase[kRawPlain].wall,
                              e2e / host_present,
                              e2e / host,
                              s.phase[kAppend].wall / s.phase[kPresent].wall,
                              s.phase[kRawSync].wall / s.phase[kRawWriteback].wall,
                              c.wall / s.phase[kFair].wall};
        for (int i = 0; i < 10; ++i) ratio[i].push_back(r[i]);
        rate.push_back(n / e2e);
        host_rate.push_back(n / host);
        present_rate.push_back(n / host_present);
    }

    std::printf("\n%s [%s]: %lld elements, file %.1f MB, folder %s, %zu rounds, %s; %s\n", name.c_str(),
                o.label.c_str(), static_cast<long long>(elements), static_cast<double>(bytes) / 1e6,
                bench::Bench_Folder().c_str(), samples.size(), heap.c_str(), Machine_Note().c_str());
    std::printf("  %-50s %10s %10s %10s %9s %9s %10s\n", "time (ms)", "median", "min", "max", "user",
                "system", "minflt");
    Report report(o, name.c_str());
    for (int p = 0; p < kPhases; ++p) {
        report.Phase_Row(kPhaseNames[p].key, kPhaseNames[p].text, phase[p]);
        if (p == kRawWriteback) report.Row("wb_fsync_ms", "  of which fsync", fsync_writeback, 1e3);
        if (p == kRawSync) report.Row("fsync_ms", "  of which fsync", fsync, 1e3);
    }
    report.Phase_Row("e2e", "create + save", end_to_end);
    report.Row("file_bytes", "file size (bytes)", {static_cast<double>(bytes)}, 1);
    std::printf("  %-50s\n", "ratio (per round): against the baseline to match, then the earlier one");
    report.Row("create_per_present", "create / append into present memory", ratio[0], 1);
    report.Row("create_per_fair", "create / present append deriving the same", ratio[9], 1);
    report.Row("create_per_append", "create / realloc-doubling append", ratio[1], 1);
    report.Row("save_per_raw_wb_sync", "save / (raw + writeback + fsync + rename)", ratio[2], 1);
    report.Row("save_per_raw_sync", "save / (raw + fsync + rename)", ratio[3], 1);
    report.Row("save_per_raw_plain", "save / raw alone, no fsync", ratio[4], 1);
    report.Row("e2e_per_host_present", "(create + save) / (present + raw wb fsync rename)", ratio[5], 1);
    report.Row("e2e_per_host", "(create + save) / (append + raw fsync rename)", ratio[6], 1);
    report.Row("append_per_present", "baselines: realloc append / present append", ratio[7], 1);
    report.Row("raw_sync_per_raw_wb", "baselines: raw fsync / raw writeback fsync", ratio[8], 1);
    std::printf("  %-50s\n", "rate (10^6 elements/s)");
    report.Row("e2e_Melem_s", "create + save", rate, 1e-6);
    report.Row("host_present_e2e_Melem_s", "present append + raw writeback fsync rename", present_rate, 1e-6);
    report.Row("host_e2e_Melem_s", "realloc append + raw fsync rename", host_rate, 1e-6);
    if (!memory.empty()) {
        std::vector<double> per_create, per_save, per_record, create_ratio, save_ratio;
        bool reset = true;
        for (const Memory &m : memory) {
            const double e = static_cast<double>(m.elements);
            per_create.push_back(m.create / e);
            per_save.push_back(m.save / e);
            per_record.push_back(m.records / e);
            create_ratio.push_back(m.create / m.records);
            save_ratio.push_back(m.save / m.records);
            reset = reset && m.reset;
        }
        std::printf("  %-50s\n",
                    reset ? "peak resident memory, a fresh process (bytes/element)"
                          : "peak resident memory, a fresh process, peak from its start (bytes/element)");
        report.Row("rss_create_B_elem", "peak growth, creation", per_create, 1);
        report.Row("rss_e2e_B_elem", "peak growth, creation + save", per_save, 1);
        report.Row("records_B_elem", "bytes of the records it holds", per_record, 1);
        report.Row("rss_create_per_records", "peak growth, creation / record bytes", create_ratio, 1);
        report.Row("rss_e2e_per_records", "peak growth, creation + save / record bytes", save_ratio, 1);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The library's creation and save alone, round after round.
void Library_Only(const Options &o, const Drawing &d) {
    for (int r = 0; r < o.rounds; ++r) {
        bench::Open_Database();
        const Cost create = Timed([&] { d.create(); });
        int64_t size = 0;
        const Cost save = Save_Once(&size);
        close_zarn_db();
        std::printf(
            "%s library only, round %d: create %.1f ms (user %.1f, system %.1f), save %.1f ms (user %.1f, "
            "system %.1f)\n",
            d.name, r, 1e3 * create.wall, 1e3 * create.user, 1e3 * create.system, 1e3 * save.wall,
            1e3 * save.user, 1e3 * save.system);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const Options o = Parse(argc, argv);
    const bool child = !o.child_sample.empty();
    if (child && (o.drawing == "all")) Fail("a child round needs one drawing");
    if (!child) {
        if (o.rounds < 5) std::printf("note: fewer than 5 rounds; medians are rough\n");
        std::printf("geo_bench_fair [%s]: %s at the start\n", o.label.c_str(), Machine_Note().c_str());
    }
    // Only the process's first database gets the identity model: make and
    // drop it here, so that every round measures the same database.
    new_zarn_db(0);
    close_zarn_db();
    const int64_t segments = o.elements;
    const int mixed_rounds = static_cast<int>(o.elements / bench::MixedRound().Elements());
    const Drawing drawings[] = {
        {"segments", [=] { return Create_Segments(segments); },
         [=](bench::HostStore &s) { return Append_Segments(s, segments); },
         [=](bench::HostStore &s) { return bench::fair::Append_Segments(s, segments); }},
        {"mixed", [=] { return bench::Build_Mixed_Drawing(mixed_rounds); },
         [=](bench::HostStore &s) { return bench::Append_Mixed_Drawing(s, mixed_rounds); },
         [=](bench::HostStore &s) { return bench::fair::Append_Mixed_Drawing(s, mixed_rounds); }},
    };
    for (const Drawing &d : drawings) {
        if (o.drawing != "all" && o.drawing != d.name) continue;
        if (child) return Child_Round(o, d);
        if (o.library_only) {
            Library_Only(o, d);
            continue;
        }
        if (o.heap != "cold") {
            int64_t bytes = -1, elements = 0;
            const std::vector<Sample> samples = Warm_Samples(o, d, &bytes, &elements);
            Report_Drawing(o, d.name, "warm heap (+" + std::to_string(o.warmup) + " warm-up)", samples, bytes,
                           elements, {});
        }
        if (o.heap != "warm") {
            int64_t bytes = -1, elements = 0;
            const std::string program = bench::Raw_Program_Path(argv[0]);
            std::vector<Memory> memory;
            const std::vector<Sample> samples =
                Cold_Samples(o, program.c_str(), d, &bytes, &elements, &memory);
            Report_Drawing(o, std::string(d.name) + "-cold", "cold heap, a process per round", samples, bytes,
                           elements, memory);
        }
    }
    return 0;
}
