// geostream.h -- GeoFile, the buffered binary file stream under the
// geometry file writer and the typed record I/O.
//
// The writer patches earlier positions all the time (a record's length
// after the record, a section's length, directory entries). On a stdio
// stream every seek flushes the buffer, which costs a system call per
// record. GeoFile keeps its own write buffer over a window of the file and
// tracks the position itself: tell is arithmetic, a seek back into the
// window is a pointer move and a patch there is a memory write. Only a full
// buffer, a seek out of the window, a flush or a close reach the file.
//
// A stream is opened either for writing ("wb") or for reading ("rb").
// Positions are absolute 64-bit byte offsets from the start of the file, on
// every target: the 32-bit DLL reads and writes files past 2 GiB as the
// 64-bit library does. The stream works on the system's file descriptor or
// handle (runtime/files.h) with its own buffer, never through stdio, so that
// one attached over a fallback buffer needs no heap at all.
//
// Error and end-of-file indicators are sticky, as with stdio. Once the
// error indicator is set, no further transfer is attempted until
// GeoFile_Clear_Error; the calls keep reporting failure.
#ifndef GEOEXPORT_FILEIO_GEOSTREAM_H
#define GEOEXPORT_FILEIO_GEOSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/files.h"

// The buffer size used when GeoFile_Open is given 0.
constexpr size_t kGeoFileDefaultBuffer = size_t{1} << 20;

// Counts of the calls made on the underlying file since it was opened, so
// that a caller can check what a save costs in system calls.
struct GeoFileStats {
    uint64_t write_calls;  // writes of the buffer (each may take more than one system call)
    uint64_t seek_calls;   // positionings, apart from placing a file opened to read
    uint64_t read_calls;   // reads into the buffer or straight into the caller's storage
};

// The stream. Hosts see an opaque type; inside the library the hot calls
// (a write that fits the buffer, tell, the error test) are inline, since
// the writers make them several times per record.
// Writing: buf[0, len) holds the file's bytes [base, base + len), not yet
// written; the position is base + pos, with pos <= len <= room. Bytes of the
// file outside the window are on disk already, so a seek anywhere within the
// window needs no I/O and a later flush writes the window back in one piece.
// A full buffer writes its first cap bytes and keeps the rest, a quarter of
// cap, so that the length of a record that straddles the flush is still
// patched in memory.
// Reading: buf[0, len) holds the file's bytes [base, base + len) as read;
// the position is base + pos.
// Overlapped (GeoFile_Attach_Storage with several buffers): a full buffer's
// first cap bytes go to the file on the helper thread while the writer goes
// on in the next buffer of the ring, which starts with the kept quarter.
// A buffer is filled again only once its write is over; any other transfer
// waits for every write under way first. A failed write sets the error
// indicator when it is waited for.
constexpr int kGeoFileRing = 4;  // the most buffers an overlapped stream takes
struct GeoFilePending {          // one write handed to the helper thread
    FileHandle fh;
    const uint8_t *data;
    size_t n;
    int64_t offset;
    bool ok;
    uint64_t job;  // the helper's number for it; 0 once waited for
};
struct GeoFile {
    FileHandle fh = kNoFile;
    bool writing = false;
    uint8_t *buf = nullptr;
    bool owns_buf = false;  // buf came from the heap and goes back to it
    size_t cap = 0;         // bytes per write or read call
    size_t room = 0;        // size of buf: cap, and the kept quarter when writing
    int64_t base = 0;
    size_t len = 0;
    size_t pos = 0;
    int64_t disk_pos = 0;  // position of fh, -1 after a failed transfer
    int64_t end = 0;       // size of the file: as written so far, or as opened
    bool error = false;
    bool eof = false;
    GeoFileStats stats{};
    uint8_t *ring[kGeoFileRing] = {};           // overlapped: the buffers, buf one of them
    int ring_size = 0;                          // 0: not overlapped
    int current = 0;                            // buf is ring[current]
    GeoFilePending pending[kGeoFileRing] = {};  // the write of each buffer
};

// Opens path with mode "wb" (created or emptied) or "rb"; any other mode is
// refused. buffer_size is the number of bytes each write or read call on
// the file moves, 0 for kGeoFileDefaultBuffer. A writing stream holds a
// quarter more (buffer_size + buffer_size / 4 bytes in all): when that is
// full it writes buffer_size bytes and keeps the last quarter in memory, so
// a patch up to that far behind the end never needs a seek. Returns null
// when the file cannot be opened, the mode is unknown or memory runs out.
GeoFile *GeoFile_Open(const char *path, const char *mode, size_t buffer_size = 0);

// Sets up *f, in storage the caller owns, over fh: a file open for writing
// (writing true) or reading, whose position is start, the bytes before it
// being in the file already. The buffer is taken from the heap as for
// GeoFile_Open; when the heap has none, the caller's fallback of
// fallback_size bytes serves instead (null: no fallback). Returns false,
// with fh untouched and still the caller's, when there is no buffer or (to
// read) the file's size cannot be taken or start cannot be reached. A
// reading stream learns the file's size from fh. A writing stream starts
// at start without touching the file, which must be positioned there.
bool GeoFile_Attach(GeoFile *f, FileHandle fh, bool writing, int64_t start, size_t buffer_size,
                    uint8_t *fallback, size_t fallback_size);

// Sets up *f to write over fh, positioned at start, through storage the
// caller owns: count buffers of size bytes each (a fifth of each the kept
// quarter, as for GeoFile_Attach's fallback). With two or more (up to
// kGeoFileRing are used), each full buffer is written on a helper thread
// (runtime/helper.h) while the writer fills the next. With one, or when the
// system gives no helper thread, the stream writes through the first alone,
// as an attached one does; the bytes are the same either way. Takes nothing
// from the heap. GeoFile_Detach waits for the helper's writes and joins it.
// Returns false, with fh untouched, when fh is kNoFile, start is negative,
// count is less than 1 or size less than 5.
bool GeoFile_Attach_Storage(GeoFile *f, FileHandle fh, int64_t start, uint8_t *const *buffers, int count,
                            size_t size);

// Flushes the pending writes of an attached stream and gives back its
// buffer; the file stays open and is returned (kNoFile for a null f). *ok
// becomes false when the flush failed or the error indicator was set. The
// counts of GeoFile_Get_Stats stay in *f until it is attached again.
FileHandle GeoFile_Detach(GeoFile *f, bool *ok);

// Flushes pending writes, closes the file and frees the stream (always,
// even on failure). Returns 0, or -1 when the flush or the close failed or
// the error indicator of a writing stream was set: the file is then
// incomplete. A null f returns -1.
int GeoFile_Close(GeoFile *f);

// The one fast path of the writes: the bytes fit the buffer as it is (the
// common case, once per record). GeoFile_Commit then moves past them.
inline bool GeoFile_Fits(const GeoFile *f, size_t n) {
    return f->writing && !f->error && n <= f->room - f->pos;
}
inline void GeoFile_Commit(GeoFile *f, size_t n) {
    f->pos += n;
    if (f->pos > f->len) {
        f->len = f->pos;
        const int64_t end = f->base + static_cast<int64_t>(f->len);
        if (end > f->end) f->end = end;
    }
}

// Writes n bytes at the current position, overwriting what is there and
// extending the file past its end. Returns the number of bytes accepted:
// n, or less when the error indicator is or becomes set (0 on a stream
// opened to read, which sets the error indicator).
size_t GeoFile_Write_Slow(GeoFile *f, const void *data, size_t n);
inline size_t GeoFile_Write(GeoFile *f, const void *data, size_t n) {
    if (f != nullptr && n != 0 && GeoFile_Fits(f, n)) {
        std::memcpy(f->buf + f->pos, data, n);
        GeoFile_Commit(f, n);
        return n;
    }
    return GeoFile_Write_Slow(f, data, n);
}

// Room for n bytes at the current position of a writing stream, in its
// buffer: the caller encodes a record there and then calls GeoFile_Commit
// with the bytes it used (at most n). Returns null when the stream cannot
// give the room: with the error indicator set when the stream reads or a
// write to make room failed, without it when n is more than the buffer
// holds (the caller then encodes elsewhere and uses GeoFile_Write).
uint8_t *GeoFile_Reserve_Slow(GeoFile *f, size_t n);
inline uint8_t *GeoFile_Reserve(GeoFile *f, size_t n) {
    return GeoFile_Fits(f, n) ? f->buf + f->pos : GeoFile_Reserve_Slow(f, n);
}

// Reads up to n bytes from the current position. Returns the number read;
// fewer than n sets the end-of-file indicator when the file ended, the error
// indicator when the read failed. Nothing is read while either indicator is
// set. 0 on a stream opened to write, which sets the error indicator.
size_t GeoFile_Read(GeoFile *f, void *data, size_t n);

// Stores the current position in *pos. Never touches the file.
// Returns 0, or -1 when f or pos is null.
inline int GeoFile_Tell(GeoFile *f, int64_t *pos) {
    if (f == nullptr || pos == nullptr) return -1;
    *pos = f->base + static_cast<int64_t>(f->pos);
    return 0;
}

// Moves to the absolute position pos, which must lie within the file as
// written or read so far (0 to its end, inclusive). Clears the end-of-file
// indicator on success. Returns 0, or -1 when pos is out of range, the flush
// of pending writes or the positioning failed (the latter two set the error
// indicator); the position is unchanged after -1.
int GeoFile_Seek(GeoFile *f, int64_t pos);

// Writes the pending bytes to the file. Returns 0, or -1 when a write or
// positioning failed or the error indicator was already set; a failure sets
// the error indicator and the pending bytes are lost. 0 on a reading stream.
int GeoFile_Flush(GeoFile *f);

// Overwrites n bytes at pos, which lie within the file as written so far,
// and leaves the current position as it was. Bytes still in the buffer are
// patched in memory. Returns 0, or -1 (the error indicator is then set when
// the file itself failed).
int GeoFile_Patch(GeoFile *f, int64_t pos, const void *data, size_t n);

inline bool GeoFile_Error(const GeoFile *f) { return f == nullptr || f->error; }
bool GeoFile_Eof(const GeoFile *f);
// Clears both indicators.
void GeoFile_Clear_Error(GeoFile *f);

GeoFileStats GeoFile_Get_Stats(const GeoFile *f);

#endif
