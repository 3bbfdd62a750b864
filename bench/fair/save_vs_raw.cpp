// save_vs_raw.cpp -- geo_bench_fair: the library against the best simple way
// a host could do the same job, in one process, in alternated rounds.
//
// Two drawings: 10^6 named segments, and the mixed drawing of 10^6 elements
// (drawing.h). Each round, for each drawing:
//   creation  DB_Create_*_Tmp + DB_Build_Attrib per element and the final
//             DB_Confirm_All_Tmp, against HostStore appends (baselines.h);
//   saving    open_geo + Save_Geometry + close_geo, against a raw write of
//             as many bytes in 1 MiB chunks + fsync + rename, and the raw
//             write alone (Raw_Write in baselines.cpp says why it is fair).
// Even rounds run library first (create, append; save, raw+fsync+rename,
// raw), odd rounds the baseline first, in reverse order. Each file is fresh
// and removed after its timing; the database is made and closed outside
// it. Reported: median, min and max over the rounds; ratios are taken per
// round, from neighbouring measurements, and then their median.
//
// Two heap states, reported apart, since the first drawing of a process
// pays for every page it touches and a later one reuses what the allocator
// kept (the library's table blocks are small, so freed ones stay in the
// heap; large realloc'd arrays go back to the system and are faulted in
// again each time):
//   warm  rounds one after another in this process, after --warmup rounds
//         that are not counted ("segments", "mixed");
//   cold  each round in a fresh process, a child started through the
//         command processor,
//         as a host that builds one drawing ("segments-cold", "mixed-cold").
//
//   geo_bench_fair [--rounds N] [--warmup N] [--drawing segments|mixed|all]
//                  [--heap warm|cold|both] [--label TEXT] [--tsv FILE]
//
// Files go to GEOEXPORT_BENCH_DIR, else $TMPDIR, else the current folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "baselines.h"
#include "drawing.h"
#include "raw_file.h"

namespace {

using bench::Clock;
using bench::Seconds_Since;

struct Drawing {
    const char *name;
    std::function<int64_t()> create;                    // into the open database
    std::function<int64_t(bench::HostStore &)> append;  // into a host store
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

// One round's measurements of one drawing, in seconds.
struct Sample {
    double create = 0, append = 0, save = 0, raw_sync = 0, fsync = 0, raw_plain = 0;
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

// Times one save into a fresh file; returns the seconds and the file size.
double Save_Once(int64_t *size) {
    const std::string path = bench::Unique_Path("geo_bench_fair", ".geo");
    const double seconds = bench::Timed_Save(path);
    *size = bench::File_Size(path);
    std::remove(path.c_str());
    if (seconds < 0) Fail("the save into " + path + " failed");
    return seconds;
}

double Raw_Once(int64_t bytes, bench::RawMode mode, double *fsync) {
    const std::string path = bench::Unique_Path("geo_bench_fair", ".raw");
    bench::RawTimes t;
    const bool ok = bench::Raw_Write(path, bytes, mode, &t);
    std::remove(path.c_str());
    if (!ok) Fail("the raw write into " + path + " failed");
    if (fsync != nullptr) *fsync = t.fsync;
    return t.total;
}

Sample Run_Round(const Drawing &d, bool library_first, int64_t *bytes, int64_t *elements) {
    Sample s;
    bench::HostStore store;
    int64_t created = 0, appended = 0;
    const auto create = [&] {
        bench::Open_Database();
        const Clock::time_point start = Clock::now();
        created = d.create();
        s.create = Seconds_Since(start);
    };
    const auto append = [&] {
        const Clock::time_point start = Clock::now();
        appended = d.append(store);
        s.append = Seconds_Since(start);
    };
    if (library_first) {
        create();
        append();
    } else {
        append();
        create();
    }
    store.Release();
    if (created != appended) Fail(std::string(d.name) + ": created and appended counts differ");
    *elements = appended;

    int64_t saved = 0;
    const auto save = [&] { s.save = Save_Once(&saved); };
    const auto raw_sync = [&] { s.raw_sync = Raw_Once(*bytes, bench::RawMode::kSyncRename, &s.fsync); };
    const auto raw_plain = [&] { s.raw_plain = Raw_Once(*bytes, bench::RawMode::kPlain, nullptr); };
    if (library_first || *bytes < 0) {
        save();
        if (*bytes < 0) *bytes = saved;
        raw_sync();
        raw_plain();
    } else {
        raw_plain();
        raw_sync();
        save();
    }
    close_zarn_db();
    if (saved != *bytes) Fail(std::string(d.name) + ": the file size changed between rounds");
    return s;
}

struct Options {
    int rounds = 7, warmup = 1;
    std::string drawing = "all", heap = "both", label = "current", tsv;
    // A child of a cold run: one round, its sample written to child_sample.
    std::string child_sample;
    bool child_library_first = true;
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
            o.child_library_first = value() == "library";
        } else if (arg == "--child-bytes") {
            o.child_bytes = std::atoll(value().c_str());
        } else {
            Fail(
                "usage: geo_bench_fair [--rounds N] [--warmup N] "
                "[--drawing segments|mixed|all] [--heap warm|cold|both] [--label TEXT] "
                "[--tsv FILE]");
        }
    }
    if (o.heap != "warm" && o.heap != "cold" && o.heap != "both") {
        Fail("--heap is warm, cold or both");
    }
    if (o.rounds < 1 || o.warmup < 0) Fail("--rounds must be 1 or more, --warmup 0 or more");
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

    // scale: 1e3 for milliseconds, 1 for ratios and rates.
    void Row(const char *metric, const char *text, const std::vector<double> &v, double scale) {
        const Stat s = Stat_Of(v);
        std::printf("  %-44s %10.3f %10.3f %10.3f\n", text, s.median * scale, s.min * scale, s.max * scale);
        if (tsv_ != nullptr) {
            std::fprintf(tsv_, "%s\t%s\t%s\t%.6g\t%.6g\t%.6g\n", o_.label.c_str(), drawing_, metric,
                         s.median * scale, s.min * scale, s.max * scale);
        }
    }

private:
    const Options &o_;
    const char *drawing_;
    std::FILE *tsv_ = nullptr;
};

void Print_Round(const char *name, int r, bool counted, bool library_first, const Sample &s) {
    std::printf(
        "%s round %d%s (%s first): create %.1f append %.1f save %.1f "
        "raw+fsync+rename %.1f (fsync %.1f) raw %.1f ms\n",
        name, r, counted ? "" : " warm-up", library_first ? "library" : "baseline", 1e3 * s.create,
        1e3 * s.append, 1e3 * s.save, 1e3 * s.raw_sync, 1e3 * s.fsync, 1e3 * s.raw_plain);
    std::fflush(stdout);
}

// Warm: every round in this process, after the warm-up rounds.
std::vector<Sample> Warm_Samples(const Options &o, const Drawing &d, int64_t *bytes, int64_t *elements) {
    std::vector<Sample> samples;
    for (int r = 0; r < o.warmup + o.rounds; ++r) {
        const bool library_first = r % 2 == 0;
        const Sample s = Run_Round(d, library_first, bytes, elements);
        const bool counted = r >= o.warmup;
        Print_Round(d.name, r, counted, library_first, s);
        if (counted) samples.push_back(s);
    }
    return samples;
}

// A child of a cold run: one round, written to o.child_sample.
int Child_Round(const Options &o, const Drawing &d) {
    int64_t bytes = o.child_bytes, elements = 0;
    const Sample s = Run_Round(d, o.child_library_first, &bytes, &elements);
    std::FILE *f = std::fopen(o.child_sample.c_str(), "w");
    if (f == nullptr) Fail("cannot write " + o.child_sample);
    std::fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g %lld %lld\n", s.create, s.append, s.save, s.raw_sync,
                 s.fsync, s.raw_plain, static_cast<long long>(bytes), static_cast<long long>(elements));
    return std::fclose(f) == 0 ? 0 : 1;
}

// Cold: every round in a fresh process running this program.
std::vector<Sample> Cold_Samples(const Options &o, const char *program, const Drawing &d, int64_t *bytes,
                                 int64_t *elements) {
    std::vector<Sample> samples;
    const std::string sample_path = bench::Unique_Path("geo_bench_fair", ".sample");
    for (int r = 0; r < o.rounds; ++r) {
        // The first round saves first, which gives the size the others write.
        const bool library_first = r % 2 == 0 || *bytes < 0;
        const std::string command = std::string("\"") + program + "\" --drawing " + d.name +
                                    " --child-order " + (library_first ? "library" : "baseline") +
                                    " --child-bytes " + std::to_string(*bytes) + " --child-sample \"" +
                                    sample_path + "\"";
        std::fflush(stdout);
        if (bench::Raw_Run(command) != 0) Fail("the child round failed: " + command);
        std::FILE *f = std::fopen(sample_path.c_str(), "r");
        Sample s;
        long long child_bytes = 0, child_elements = 0;
        const int n = f == nullptr
                          ? 0
                          : std::fscanf(f, "%lf %lf %lf %lf %lf %lf %lld %lld", &s.create, &s.append, &s.save,
                                        &s.raw_sync, &s.fsync, &s.raw_plain, &child_bytes, &child_elements);
        if (f != nullptr) std::fclose(f);
        std::remove(sample_path.c_str());
        if (n != 8) Fail("no sample from the child round: " + command);
        if (*bytes >= 0 && child_bytes != *bytes) Fail("the file size changed between rounds");
        *bytes = child_bytes;
        *elements = child_elements;
        Print_Round((std::string(d.name) + "-cold").c_str(), r, true, library_first, s);
        samples.push_back(s);
    }
    return samples;
}

void Report_Drawing(const Options &o, const std::string &name, const std::string &heap,
                    const std::vector<Sample> &samples, int64_t bytes, int64_t elements) {
    std::vector<double> create, append, save, raw_sync, fsync, raw_plain, create_per_append, save_per_sync,
        save_per_plain, end_to_end, host_end_to_end, rate, host_rate, e2e_ratio;
    const double n = static_cast<double>(elements);
    for (const Sample &s : samples) {
        create.push_back(s.create);
        append.push_back(s.append);
        save.push_back(s.save);
        raw_sync.push_back(s.raw_sync);
        fsync.push_back(s.fsync);
        raw_plain.push_back(s.raw_plain);
        create_per_append.push_back(s.create / s.append);
        save_per_sync.push_back(s.save / s.raw_sync);
        save_per_plain.push_back(s.save / s.raw_plain);
        end_to_end.push_back(s.create + s.save);
        host_end_to_end.push_back(s.append + s.raw_sync);
        rate.push_back(n / (s.create + s.save));
        host_rate.push_back(n / (s.append + s.raw_sync));
        e2e_ratio.push_back((s.create + s.save) / (s.append + s.raw_sync));
    }

    std::printf("\n%s [%s]: %lld elements, file %.1f MB, folder %s, %zu rounds, %s\n", name.c_str(),
                o.label.c_str(), static_cast<long long>(elements), static_cast<double>(bytes) / 1e6,
                bench::Bench_Folder().c_str(), samples.size(), heap.c_str());
    std::printf("  %-44s %10s %10s %10s\n", "time (ms)", "median", "min", "max");
    Report report(o, name.c_str());
    report.Row("create_ms", "create (DB_Create_*_Tmp + DB_Build_Attrib)", create, 1e3);
    report.Row("append_ms", "append (realloc doubling + name)", append, 1e3);
    report.Row("save_ms", "save (open_geo + Save_Geometry + close_geo)", save, 1e3);
    report.Row("raw_sync_ms", "raw write + fsync + rename", raw_sync, 1e3);
    report.Row("fsync_ms", "  of which fsync", fsync, 1e3);
    report.Row("raw_plain_ms", "raw write, no fsync (reference)", raw_plain, 1e3);
    report.Row("e2e_ms", "create + save", end_to_end, 1e3);
    report.Row("host_e2e_ms", "append + raw write + fsync + rename", host_end_to_end, 1e3);
    std::printf("  %-44s\n", "ratio (per round)");
    report.Row("create_per_append", "create / append", create_per_append, 1);
    report.Row("save_per_raw_sync", "save / (raw + fsync + rename)", save_per_sync, 1);
    report.Row("save_per_raw_plain", "save / raw, no fsync", save_per_plain, 1);
    report.Row("e2e_per_host", "(create + save) / (append + raw + fsync + rename)", e2e_ratio, 1);
    std::printf("  %-44s\n", "rate (10^6 elements/s)");
    report.Row("e2e_Melem_s", "create + save", rate, 1e-6);
    report.Row("host_e2e_Melem_s", "append + raw write + fsync + rename", host_rate, 1e-6);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    const Options o = Parse(argc, argv);
    const bool child = !o.child_sample.empty();
    if (child && (o.drawing == "all")) Fail("a child round needs one drawing");
    if (!child && o.rounds < 5) std::printf("note: fewer than 5 rounds; medians are rough\n");
    // Only the process's first database gets the identity model: make and
    // drop it here, so that every round measures the same database.
    new_zarn_db(0);
    close_zarn_db();
    const Drawing drawings[] = {
        {"segments", [] { return Create_Segments(1000000); },
         [](bench::HostStore &s) { return Append_Segments(s, 1000000); }},
        {"mixed", [] { return bench::Build_Mixed_Drawing(); },
         [](bench::HostStore &s) { return bench::Append_Mixed_Drawing(s); }},
    };
    for (const Drawing &d : drawings) {
        if (o.drawing != "all" && o.drawing != d.name) continue;
        if (child) return Child_Round(o, d);
        if (o.heap != "cold") {
            int64_t bytes = -1, elements = 0;
            const std::vector<Sample> samples = Warm_Samples(o, d, &bytes, &elements);
            Report_Drawing(o, d.name, "warm heap (+" + std::to_string(o.warmup) + " warm-up)", samples, bytes,
                           elements);
        }
        if (o.heap != "warm") {
            int64_t bytes = -1, elements = 0;
            const std::string program = bench::Raw_Program_Path(argv[0]);
            const std::vector<Sample> samples = Cold_Samples(o, program.c_str(), d, &bytes, &elements);
            Report_Drawing(o, std::string(d.name) + "-cold", "cold heap, a process per round", samples, bytes,
                           elements);
        }
    }
    return 0;
}
