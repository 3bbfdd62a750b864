// GeoFile: a write-back window over an unbuffered stdio file; see geostream.h.
#include "fileio/geostream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/files.h"
#include "runtime/heap.h"

namespace {

// fseek takes a long, 32 bits on the Windows target; refuse rather than wrap.
bool Fits_Long(int64_t p) { return p >= 0 && p <= std::numeric_limits<long>::max(); }

bool Raw_Seek(GeoFile *f, int64_t p) {
    if (!Fits_Long(p)) {
        return false;
    }
    ++f->stats.seek_calls;
    if (std::fseek(f->fp, static_cast<long>(p), SEEK_SET) != 0) {
        f->disk_pos = -1;
        return false;
    }
    f->disk_pos = p;
    return true;
}

// Writes the window back and opens an empty one at the current position.
// On failure the window's bytes are dropped and the error indicator is set.
bool Flush_Window(GeoFile *f) {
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
            ok = std::fwrite(f->buf, 1, f->len, f->fp) == f->len;
        }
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
    if (ok) {
        ++f->stats.write_calls;
        ok = std::fwrite(f->buf, 1, f->cap, f->fp) == f->cap;
    }
    if (!ok) {
        f->disk_pos = -1;
        f->base += static_cast<int64_t>(f->pos);
        f->len = 0;
        f->pos = 0;
        f->error = true;
        return false;
    }
    File_Start_Writeback(f->fp, f->base, f->cap);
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

void GeoFile_Unbuffer(std::FILE *fp) {
    // Ours is the only buffer. Should the runtime refuse, its own buffer
    // stays underneath and GeoFile_Flush still pushes it out with fflush.
    std::setvbuf(fp, nullptr, _IONBF, 0);
}

bool GeoFile_Attach(GeoFile *f, std::FILE *fp, bool writing, int64_t start, size_t buffer_size,
                    uint8_t *fallback, size_t fallback_size) {
    if (f == nullptr || fp == nullptr || start < 0) {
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
    f->fp = fp;
    f->base = start;
    f->disk_pos = start;
    f->end = start;
    if (!writing) {
        // The size bounds GeoFile_Seek, as the written size does for writing.
        long size = -1;
        if (std::fseek(fp, 0, SEEK_END) == 0) {
            size = std::ftell(fp);
        }
        if (size < 0 || std::fseek(fp, static_cast<long>(start), SEEK_SET) != 0) {
            GeoFile_Detach(f, nullptr);
            return false;
        }
        f->end = size;
    }
    return true;
}

std::FILE *GeoFile_Detach(GeoFile *f, bool *ok) {
    if (f == nullptr) {
        if (ok != nullptr) {
            *ok = false;
        }
        return nullptr;
    }
    // A writer's flush fails too when the error indicator was set earlier.
    const bool flushed = !f->writing || GeoFile_Flush(f) == 0;
    if (ok != nullptr) {
        *ok = flushed;
    }
    if (f->owns_buf) {
        Heap_Free(f->buf);
    }
    std::FILE *fp = f->fp;
    const GeoFileStats stats = f->stats;  // what the stream cost stays readable
    *f = GeoFile{};
    f->stats = stats;
    return fp;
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
    std::FILE *fp = std::fopen(path, mode);
    if (fp != nullptr) {
        GeoFile_Unbuffer(fp);
    }
    if (fp == nullptr || !GeoFile_Attach(f, fp, writing, 0, buffer_size, nullptr, 0)) {
        if (fp != nullptr) {
            std::fclose(fp);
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
    std::FILE *fp = GeoFile_Detach(f, &ok);
    if (std::fclose(fp) != 0) {
        ok = false;
    }
    delete f;
    return ok ? 0 : -1;
}

size_t GeoFile_Write_Slow(GeoFile *f, const void *data, size_t n) {
    if (f == nullptr || n == 0) {
        return 0;
    }
    // The common case, once per record: the bytes fit the buffer as it is.
    if (f->writing && !f->error && n <= f->room - f->pos) {
        std::memcpy(f->buf + f->pos, data, n);
        f->pos += n;
        if (f->pos > f->len) {
            f->len = f->pos;
            f->end = std::max(f->end, f->base + static_cast<int64_t>(f->len));
        }
        return n;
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
        f->pos += k;
        done += k;
        f->len = std::max(f->len, f->pos);
        f->end = std::max(f->end, f->base + static_cast<int64_t>(f->len));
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
            const size_t got = std::fread(direct ? dst + done : f->buf, 1, ask, f->fp);
            if (got < ask) {
                exhausted = true;
                if (std::ferror(f->fp) != 0) {
                    f->error = true;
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
    if (!Fits_Long(pos)) {
        return -1;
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
    if (!Flush_Window(f)) {
        return -1;
    }
    if (std::fflush(f->fp) != 0) {
        f->error = true;
        return -1;
    }
    return 0;
}

bool GeoFile_Eof(const GeoFile *f) { return f != nullptr && f->eof; }

void GeoFile_Clear_Error(GeoFile *f) {
    if (f == nullptr) {
        return;
    }
    f->error = false;
    f->eof = false;
    std::clearerr(f->fp);
}

GeoFileStats GeoFile_Get_Stats(const GeoFile *f) { return f != nullptr ? f->stats : GeoFileStats{}; }
