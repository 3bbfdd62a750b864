// geometry_file.cpp -- the geometry file: open_geo, Save_Geometry, close_geo.
//
// The file, in order: the header section (1), section 40, the setup
// sections 123, 100, 122 and 90 when asked for, the directory (2), then one
// section per registered type with confirmed records, in ascending type
// number, each type's records by the write handler in its slot.
#include "fileio/geometry_file.h"

#include <cstring>
#include <ctime>

#include "db/attributes.h"
#include "db/models.h"
#include "db/registry.h"
#include "fileio/binio.h"
#include "fileio/framing.h"
#include "fileio/geostream.h"
#include "fileio/record_writer.h"
#include "fileio/replaced_file.h"
#include "runtime/trace.h"
#include "storage/dbf.h"
#include "runtime/fp_env.h"

namespace {

// The output stream and its buffers, in static storage: once the database
// exists, opening, saving and closing need nothing from the heap. A save
// writes a megabyte at a time from a ring of buffers on a helper thread
// while it encodes the next ones (geostream.h); a device or FIFO, written
// through one stream from open_geo to close_geo, uses the first alone. Each
// buffer holds a quarter more than it writes at once. Between saves the
// first also carries the copies the temporary file needs.
struct Output {
    bool open = false;      // between a successful open_geo and close_geo
    bool attached = false;  // stream holds a file: only when written as it is
    ReplacedFile file;
    GeoFile stream;
};
Output g_out;
constexpr size_t kBufferBytes = kGeoFileDefaultBuffer + kGeoFileDefaultBuffer / 4;
alignas(64) uint8_t g_buffers[kGeoFileRing][kBufferBytes];
uint8_t *const g_ring[kGeoFileRing] = {g_buffers[0], g_buffers[1], g_buffers[2], g_buffers[3]};

constexpr int kTimeFieldBytes = (1 + 8) + (1 + 4) + 4;  // "ssl": tag, version, time

// One record of the setup tolerances (section 90).
struct SetupTolerance {
    int16_t code;
    double a, b, c, tolerance;
};
constexpr SetupTolerance kSetupTolerances[] = {
    {4, 0.0, 0.0, 0.0, 0.002}, {2, 0.0, 0.0, 0.0, 0.002}, {0, 0.0, 0.0, 0.0, 0.002},
    {8, 0.0, 0.0, 0.0, 0.002}, {4, 0.0, 0.0, 0.0, 0.002},
};

// A fixed section of one record: header, the values, patched end.
template <class Fmt, class... A>
int16_t Write_Single_Section(GeoFile *f, const FixedSection &shape, Fmt fmt, A... values) {
    SectionMark mark;
    const int16_t rc = Section_Begin(f, shape.code, shape.count, 1, &mark);
    if (rc != kFileOk) return rc;
    if (Bin_Write(f, fmt, values...) != shape.body) return kFileWriteFailed;
    return Section_End(f, mark, 0);
}

int16_t Write_Header(GeoFile *f, const char *name, const char *version, int32_t date) {
    SectionMark mark;
    const int16_t rc = Section_Begin(f, kHeaderCode, 1, 1, &mark);
    if (rc != kFileOk) return rc;
    const auto now = static_cast<int32_t>(std::time(nullptr));
    if (Bin_Write(f, BIN_FORMAT("ssl"), kFileTag, kFileVersion, now) != kTimeFieldBytes)
        return kFileWriteFailed;
    // A name or version longer than 255 bytes is cut by the text field and
    // so comes out short: the caller learns that it was not written whole.
    const int expected = static_cast<int>(std::strlen(name) + std::strlen(version)) + 6;
    if (Bin_Write(f, BIN_FORMAT("ssl"), name, version, date) != expected) return kFileWriteFailed;
    return Section_End(f, mark, 0);
}

int16_t Write_Setup(GeoFile *f) {
    const FixedSection &units = kSetupSections[0], &mode = kSetupSections[1], &limits = kSetupSections[2],
                       &tolerances = kSetupSections[3];
    int16_t rc = Write_Single_Section(f, units, BIN_FORMAT(kSetupUnitsLetters), 0, 1.0, 6);
    if (rc == kFileOk) rc = Write_Single_Section(f, mode, BIN_FORMAT(kSetupModeLetters), 3);
    if (rc == kFileOk) {
        rc = Write_Single_Section(f, limits, BIN_FORMAT(kSetupLimitsLetters), -250.0, 250.0, -250.0, 250.0,
                                  -250.0, 250.0);
    }
    SectionMark mark;
    if (rc == kFileOk) rc = Section_Begin(f, tolerances.code, tolerances.count, 1, &mark);
    if (rc != kFileOk) return rc;
    static_assert(sizeof kSetupTolerances / sizeof kSetupTolerances[0] == kSetupSections[3].count,
                  "one record a tolerance");
    // The counts of these five writes are not compared: a failed one leaves
    // the stream's error indicator set, and Section_End then reports 61.
    for (const SetupTolerance &s : kSetupTolerances) {
        Bin_Write(f, BIN_FORMAT(kSetupToleranceLetters), s.code, s.a, s.b, s.c, s.tolerance);
    }
    return Section_End(f, mark, 0);
}

int16_t Write_Directory(GeoFile *f, DirectoryMark *directory) {
    SectionMark mark;
    int16_t rc = Section_Begin(f, kDirectorySection.code, kDirectorySection.count, 1, &mark);
    if (rc == kFileOk) rc = Directory_Begin(f, directory);
    if (rc != kFileOk) return rc;
    for (int t = 0; t < kTypeCount; ++t) {
        if (Bin_Write(f, BIN_FORMAT("il"), TypeDescriptors[t].section_code, -1) != kDirectoryEntryBytes) {
            return kFileWriteFailed;
        }
    }
    return Section_End(f, mark, 0);
}

int16_t Write_Type_Section(GeoFile *f, DirectoryMark directory, ElementType t) {
    const TypeDescriptor &d = TypeDescriptors[t];
    SectionMark mark;
    int16_t rc = Directory_Patch(f, directory, t);
    if (rc == kFileOk) rc = Section_Begin(f, d.section_code, d.confirmed, d.next_number, &mark);
    int16_t section_flag = 0;
    if (rc == kFileOk) {
        if (WriteHandler write = TypeHandlerRows[t].write) rc = write(f, &section_flag);
    }
    return rc == kFileOk ? Section_End(f, mark, section_flag) : rc;
}

int16_t Write_Geometry(GeoFile *f, const char *name, const char *version, int32_t date, int32_t setup) {
    int16_t rc = Write_Header(f, name, version, date);
    if (rc == kFileOk) rc = Write_Single_Section(f, kSection40, BIN_FORMAT(kSection40Letters), 1);
    if (rc == kFileOk && setup != 0) rc = Write_Setup(f);
    DirectoryMark directory;
    if (rc == kFileOk) rc = Write_Directory(f, &directory);
    for (int16_t t = 0; rc == kFileOk && t < TypeLimit; ++t) {
        if (Type_Is_Registered(t) && TypeDescriptors[t].confirmed != 0) {
            rc = Write_Type_Section(f, directory, t);
        }
    }
    if (rc != kFileOk) return rc;
    // The stream is buffered: a failure to reach the disk shows only here.
    return GeoFile_Flush(f) == 0 ? kFileOk : kFileWriteFailed;
}

// One save into a temporary file beside the target, which replaces the
// target once the whole file is on the disk (or, where the folder refuses,
// into the target itself).
int32_t Save_Replacing(const char *name, const char *version, int32_t date, int32_t setup) {
    FileHandle fh = Replaced_File_Begin(&g_out.file, g_buffers[0], kBufferBytes);
    if (fh == kNoFile) return kFileWriteFailed;
    if (!GeoFile_Attach_Storage(&g_out.stream, fh, g_out.file.kept, g_ring, kGeoFileRing, kBufferBytes)) {
        Replaced_File_Abandon(&g_out.file, fh);
        return kFileWriteFailed;
    }
    int32_t rc = Write_Geometry(&g_out.stream, name, version, date, setup);
    int64_t size = 0;
    GeoFile_Tell(&g_out.stream, &size);
    bool flushed = false;
    fh = GeoFile_Detach(&g_out.stream, &flushed);
    if (rc == kFileOk && !flushed) rc = kFileWriteFailed;
    if (rc != kFileOk) {
        Replaced_File_Abandon(&g_out.file, fh);
        return rc;
    }
    // The stream has let go of its buffers: the first carries a copy the
    // commit may need.
    return Replaced_File_Commit(&g_out.file, fh, size, g_buffers[0], kBufferBytes) == 0 ? kFileOk
                                                                                        : kFileWriteFailed;
}

// Closes the output stream: 0, or -1 when none is open or (for a device or
// FIFO written in place) its flush or close failed.
int32_t Output_Close() {
    if (!g_out.open) return -1;
    // Replacing saves leave nothing to flush: each has reported its result
    // already. A file written as it is reports its flush and close.
    int rc = 0;
    if (g_out.attached) {
        bool flushed = false;
        const FileHandle fh = GeoFile_Detach(&g_out.stream, &flushed);
        rc = File_Close(fh) == 0 && flushed ? 0 : -1;
        g_out.attached = false;
    }
    Replaced_File_Close(&g_out.file);
    g_out.open = false;
    return rc;
}

}  // namespace

GeoFile *Geometry_File_Current(void) { return g_out.open ? &g_out.stream : nullptr; }

GeoFile *open_geo(const char *path) {
    // The earlier stream is flushed and closed first, whether or not this
    // one opens: a later Save_Geometry never writes into it.
    if (g_out.open) Output_Close();
    if (Replaced_File_Prepare(&g_out.file, path) != 0) return nullptr;
    if (g_out.file.as_is) {
        // A device or FIFO is written as it is, through one stream from
        // here to close_geo.
        const FileHandle fh = File_Open_Write(g_out.file.target, FileWrite::Emptying);
        if (fh == kNoFile) return nullptr;
        if (!GeoFile_Attach_Storage(&g_out.stream, fh, 0, g_ring, 1, kBufferBytes)) {
            File_Close(fh);
            return nullptr;
        }
        g_out.attached = true;
    }
    g_out.open = true;
    return &g_out.stream;
}

int32_t Save_Geometry(int32_t /*unused*/, const char *program_name, const char *program_version,
                      int32_t program_date, int32_t setup) {
    const FpExportScope fp_scope;
    if (!g_out.open) return kFileWriteFailed;
    const char *name = program_name != nullptr ? program_name : "";
    const char *version = program_version != nullptr ? program_version : "";
    return g_out.file.as_is ? Write_Geometry(&g_out.stream, name, version, program_date, setup)
                            : Save_Replacing(name, version, program_date, setup);
}

int32_t close_geo(void) { return Output_Close(); }
