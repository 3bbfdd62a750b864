// GeoFile: a write-back window over a system file; see geostream.h.
#include "fileio/geostream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/files.h"
#include "runtime/heap.h"
#include "runtime/helper.h"

namespace {

// The helper thread's job: one buffer to the file, then the hint that
// starts its way to the disk.
void Write_Pending(void *arg) {
    GeoFilePending *p = static_cast<GeoFilePending *>(arg);
    p->ok = File_Write(p->fh, p->data, p->n);
    if (p->ok) File_Start_Writeback(p->fh, p->offset, p->n);
}

// Waits for the write of ring buffer k, if it is under way. Its failure
// sets the error indicator.
bool Finish_Write(GeoFile *f, int k) {
    GeoFilePending &p = f->pending[k];
    if (p.job == 0) return true;
    Helper_Wait_For(p.job);
    p.job = 0;
    if (!p.ok) {
        f->disk_pos = -1;
        f->error = true;
    }
    return p.ok;
}

// Waits for every write under way: before anything else touches the file.
bool Finish_Writes(GeoFile *f) {
    bool ok = true;
    for (int k = 0; k < f->ring_size; ++k) ok = Finish_Write(f, k) && ok;
    return ok;
}

bool Raw_Seek(GeoFile *f, int64_t p) {
    if (!Finish_Writes(f)) return false;
    ++f->stats.seek_calls;
    if (!File_Seek(f->fh, p)) {
        f->disk_pos = -1;
        return false;
    }
    f->disk_pos = p;
    return true;
}

// Writes the window back and opens an empty one at the current position.
// On failure the window's bytes are dropped and the error indicator is set.
bool Flush_Window(GeoFile *f) {
    // Every stream's writing ends here: the helper's writes are over
    // before anything else touches the file.
    Finish_Writes(f);
    if (f->error) {
        return false;
    }
    bool ok = true;
    if (f->len > 0) {
        // The disk is elsewhere only after a seek out of the window or a
        // flush from the middle of it.
        if (f->disk_pos != f->base) {
            ok = Raw_Seek(f, f->base);
        }
        if (ok) {
            ++f->stats.write_calls;
            ok = File_Write(f->fh, f->buf, f->len);
        }
        // The last bytes of a save start for the disk as the others did,
        // so that the sync after them has only them left to wait for.
        if (ok) File_Start_Writeback(f->fh, f->base, f->len);
        f->disk_pos = ok ? f->base + static_cast<int64_t>(f->len) : -1;
    }
    f->base += static_cast<int64_t>(f->pos);
    f->len = 0;
    f->pos = 0;
    if (!ok) {
        f->error = true;
    }
    return ok;
}

// Writes out the first cap bytes of a full buffer and keeps the rest.
bool Flush_Full(GeoFile *f) {
    if (f->error) {
        return false;
    }
    bool ok = f->disk_pos == f->base || Raw_Seek(f, f->base);
    const int next = f->ring_size > 0 ? (f->current + 1) % f->ring_size : 0;
    if (ok && f->ring_size > 0 && Finish_Write(f, next)) {
        // The helper writes this buffer; the kept quarter starts the next,
        // whose own write is over.
        ++f->stats.write_calls;
        GeoFilePending &p = f->pending[f->current];
        p = GeoFilePending{f->fh, f->buf, f->cap, f->base, false, 0};
        p.job = Helper_Post(Write_Pending, &p);
        const size_t kept = f->len - f->cap;
        std::memcpy(f->ring[next], f->buf + f->cap, kept);
        f->buf = f->ring[next];
        f->current = next;
        f->base += static_cast<int64_t>(f->cap);
        f->disk_pos = f->base;  // once the writes are over: Finish_Write says otherwise
        f->len = kept;
        f->pos = kept;
        return true;
    }
    if (f->error) ok = false;  // a write of the helper failed
    if (ok) {
        ++f->stats.write_calls;
        ok = File_Write(f->fh, f->buf, f->cap);
    }
    if (!ok) {
        f->disk_pos = -1;
        f->base += static_cast<int64_t>(f->pos);
        f->len = 0;
        f->pos = 0;
        f->error = true;
        return false;
    }
    File_Start_Writeback(f->fh, f->base, f->cap);
    const size_t kept = f->len - f->cap;
    std::memmove(f->buf, f->buf + f->cap, kept);
    f->base += static_cast<int64_t>(f->cap);
    f->disk_pos = f->base;
    f->len = kept;
    f->pos = kept;
    return true;
}

int64_t Position(const GeoFile *f) { return f->base + static_cast<int64_t>(f->pos); }

}  // namespace

bool GeoFile_Attach(GeoFile *f, FileHandle fh, bool writing, int64_t start, size_t buffer_size,
                    uint8_t *fallback, size_t fallback_size) {
    if (f == nullptr || fh == kNoFile || start < 0) {
        return false;
    }
    *f = GeoFile{};
    f->writing = writing;
    size_t cap = buffer_size != 0 ? buffer_size : kGeoFileDefaultBuffer;
    if (cap > std::numeric_limits<size_t>::max() - cap / 4) {
        return false;
    }
    size_t room = writing ? cap + cap / 4 : cap;
    // The heap beneath the allocator, so that the stream's buffer fails
    // where the database's records do.
    f->buf = static_cast<uint8_t *>(Heap_Calloc(room, 1));
    f->owns_buf = f->buf != nullptr;
    if (f->buf == nullptr) {
        // The same shape in the caller's smaller storage: cap and a quarter.
        if (fallback == nullptr || fallback_size < 5) {
            return false;
        }
        cap = writing ? fallback_size / 5 * 4 : fallback_size;
        room = writing ? cap + cap / 4 : cap;
        f->buf = fallback;
    }
    f->cap = cap;
    f->room = room;
    f->fh = fh;
    f->base = start;
    f->disk_pos = start;
    f->end = start;
    if (!writing) {
        // The size bounds GeoFile_Seek, as the written size does for writing.
        const int64_t size = File_Size(fh);
        if (size < 0 || !File_Seek(fh, start)) {
            GeoFile_Detach(f, nullptr);
            return false;
        }
        f->end = size;
    }
    return true;
}

bool GeoFile_Attach_Storage(GeoFile *f, FileHandle fh, int64_t start, uint8_t *const *buffers, int count,
                            size_t size) {
    if (f == nullptr || fh == kNoFile || start < 0 || buffers == nullptr || count < 1 || size < 5) {
        return false;
    }
    *f = GeoFile{};
    f->writing = true;
    f->buf = buffers[0];
    f->cap = size / 5 * 4;
    f->room = f->cap + f->cap / 4;
    f->fh = fh;
    f->base = start;
    f->disk_pos = start;
    f->end = start;
    if (count >= 2 && Helper_Start()) {
        f->ring_size = count < kGeoFileRing ? count : kGeoFileRing;
        for (int k = 0; k < f->ring_size; ++k) f->ring[k] = buffers[k];
    }
    return true;
}

FileHandle GeoFile_Detach(GeoFile *f, bool *ok) {
    if (f == nullptr) {
        if (ok != nullptr) {
            *ok = false;
        }
        return kNoFile;
    }
    // A writer's flush fails too when the error indicator was set earlier.
    const bool flushed = !f->writing || GeoFile_Flush(f) == 0;
    if (ok != nullptr) {
        *ok = flushed;
    }
    if (f->ring_size > 0) {
        Finish_Writes(f);  // over already, unless the stream was no writer
        Helper_Stop();
    }
    if (f->owns_buf) {
        Heap_Free(f->buf);
    }
    const FileHandle fh = f->fh;
    const GeoFileStats stats = f->stats;  // what the stream cost stays readable
    *f = GeoFile{};
    f->stats = stats;
    return fh;
}

GeoFile *GeoFile_Open(const char *path, const char *mode, size_t buffer_size) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    bool writing = false;
    if (std::strcmp(mode, "wb") == 0) {
        writing = true;
    } else if (std::strcmp(mode, "rb") != 0) {
        return nullptr;
    }
    GeoFile *f = new (std::nothrow) GeoFile;
    if (f == nullptr) {
        return nullptr;
    }
    const FileHandle fh = writing ? File_Open_Write(path, FileWrite::Emptying) : File_Open_Read(path);
    if (fh == kNoFile || !GeoFile_Attach(f, fh, writing, 0, buffer_size, nullptr, 0)) {
        if (fh != kNoFile) {
            File_Close(fh);
        }
        delete f;
        return nullptr;
    }
    return f;
}

int GeoFile_Close(GeoFile *f) {
    if (f == nullptr) {
        return -1;
    }
    bool ok = false;
    const FileHandle fh = GeoFile_Detach(f, &ok);
    if (File_Close(fh) != 0) {
        ok = false;
    }
    delete f;
    return ok ? 0 : -1;
}

size_t GeoFile_Write_Slow(GeoFile *f, const void *data, size_t n) {
    if (f == nullptr || n == 0) {
        return 0;
    }
    if (!f->writing) {
        f->error = true;
        return 0;
    }
    if (f->error) {
        return 0;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < n) {
        // pos == room implies len == room: the buffer is full.
        if (f->pos == f->room && !Flush_Full(f)) {
            break;
        }
        const size_t k = std::min(n - done, f->room - f->pos);
        std::memcpy(f->buf + f->pos, src + done, k);
        GeoFile_Commit(f, k);
        done += k;
    }
    return done;
}

uint8_t *GeoFile_Reserve_Slow(GeoFile *f, size_t n) {
    if (f == nullptr) {
        return nullptr;
    }
    if (!f->writing) {
        f->error = true;
        return nullptr;
    }
    if (f->error) {
        return nullptr;
    }
    if (n > f->room - f->pos) {
        // A full buffer keeps its last quarter, so that the lengths of the
        // records just written are still patched in memory; anything else
        // goes out whole.
        const bool ok = f->pos == f->len && f->len >= f->cap ? Flush_Full(f) : Flush_Window(f);
        if (!ok) {
            return nullptr;
        }
    }
    return n <= f->room - f->pos ? f->buf + f->pos : nullptr;
}

size_t GeoFile_Read(GeoFile *f, void *data, size_t n) {
    if (f == nullptr || n == 0) {
        return 0;
    }
    if (f->writing) {
        f->error = true;
        return 0;
    }
    if (f->error || f->eof) {
        return 0;
    }
    uint8_t *dst = static_cast<uint8_t *>(data);
    size_t done = 0;
    bool exhausted = false;  // the file gave less than asked: nothing more
    while (done < n) {
        if (f->pos == f->len) {
            if (exhausted) {
                break;
            }
            f->base += static_cast<int64_t>(f->len);
            f->len = 0;
            f->pos = 0;
            // A request at least as large as the buffer skips the copy.
            const size_t want = n - done;
            const bool direct = want >= f->cap;
            const size_t ask = direct ? want : f->cap;
            ++f->stats.read_calls;
            const int64_t read = File_Read(f->fh, direct ? dst + done : f->buf, ask);
            const size_t got = read > 0 ? static_cast<size_t>(read) : 0;
            if (got < ask) {
                exhausted = true;
                if (read < 0) {
                    f->error = true;
                    f->disk_pos = -1;
                }
            }
            if (direct) {
                done += got;
                f->base += static_cast<int64_t>(got);
            } else {
                f->len = got;
            }
            continue;
        }
        const size_t k = std::min(n - done, f->len - f->pos);
        std::memcpy(dst + done, f->buf + f->pos, k);
        f->pos += k;
        done += k;
    }
    if (done < n && !f->error) {
        f->eof = true;
    }
    return done;
}

int GeoFile_Seek(GeoFile *f, int64_t pos) {
    if (f == nullptr || pos < 0 || pos > f->end) {
        return -1;
    }
    if (pos >= f->base && pos <= f->base + static_cast<int64_t>(f->len)) {
        f->pos = static_cast<size_t>(pos - f->base);
        f->eof = false;
        return 0;
    }
    if (f->writing) {
        // The window is written back first; the position stays where it
        // was should that or the seek fail.
        if (!Flush_Window(f)) {
            return -1;
        }
        if (pos != f->disk_pos && !Raw_Seek(f, pos)) {
            f->error = true;
            return -1;
        }
    } else if (!Raw_Seek(f, pos)) {
        f->error = true;
        return -1;
    }
    f->base = pos;
    f->len = 0;
    f->pos = 0;
    f->eof = false;
    return 0;
}

int GeoFile_Patch(GeoFile *f, int64_t pos, const void *data, size_t n) {
    if (f == nullptr || !f->writing || f->error || pos < 0 || pos > f->end - static_cast<int64_t>(n)) {
        return -1;  // a patch never extends the file
    }
    // A length patched right after its record: the bytes are in the buffer.
    if (pos >= f->base && pos + static_cast<int64_t>(n) <= f->base + static_cast<int64_t>(f->len)) {
        std::memcpy(f->buf + (pos - f->base), data, n);
        return 0;
    }
    const int64_t back = Position(f);
    if (GeoFile_Seek(f, pos) != 0) {
        return -1;
    }
    const size_t kept = GeoFile_Write(f, data, n);
    if (GeoFile_Seek(f, back) != 0 || kept != n) {
        return -1;
    }
    return 0;
}

int GeoFile_Flush(GeoFile *f) {
    if (f == nullptr) {
        return -1;
    }
    if (!f->writing) {
        return 0;
    }
    return Flush_Window(f) ? 0 : -1;
}

bool GeoFile_Eof(const GeoFile *f) { return f != nullptr && f->eof; }

void GeoFile_Clear_Error(GeoFile *f) {
    if (f == nullptr) {
        return;
    }
    f->error = false;
    f->eof = false;
}

GeoFileStats GeoFile_Get_Stats(const GeoFile *f) { return f != nullptr ? f->stats : GeoFileStats{}; }
