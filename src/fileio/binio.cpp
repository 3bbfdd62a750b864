// Typed binary record I/O; see binio.h.
#include "fileio/binio.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kTextMax = 255;
// Bin_Write encodes a record here and hands it to the stream in one write:
// it runs once per record, for millions of records. A longer format goes
// out in several pieces; no field is ever split between two.
constexpr size_t kChunkBytes = 1024;
static_assert(kChunkBytes >= 1 + kTextMax, "the largest field must fit a chunk");

inline bool Is_Field(char c) { return Bin_Is_Letter(c); }
inline size_t Letter_Size(char c) { return Bin_Letter(c).size; }

bool Out_Matches(char letter, const BinOut &o) {
    return o.ptr != nullptr && Bin_Is_Letter(letter) && o.kind == Bin_Letter(letter).out;
}

// True when there is exactly one matching entry per field letter.
bool Outs_Match(const char *fmt, const BinOut *entries, size_t count) {
    size_t k = 0;
    for (const char *p = fmt; *p != '\0'; ++p) {
        if (!Is_Field(*p)) {
            continue;
        }
        if (k == count || !Out_Matches(*p, entries[k])) {
            return false;
        }
        ++k;
    }
    return k == count;
}

size_t Text_Length(const char *s) {
    size_t n = 0;
    while (n < kTextMax && s[n] != '\0') {
        ++n;
    }
    return n;
}

size_t Field_Size(char letter, const BinArg &a) {
    return letter == 's' ? 1 + Text_Length(a.text) : Letter_Size(letter);
}

uint64_t Get_Le(const uint8_t *in, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return v;
}

// Encodes one field at out, whose room the caller checked; returns its end.
// The bytes of each letter are those of the compile-time form's.
inline uint8_t *Encode_Field(char letter, const BinArg &a, uint8_t *out) {
    switch (letter) {
        case 'b':
        case 'c':
            return bin_detail::Put<'b'>(out, a.integer);
        case 'i':
            return bin_detail::Put<'i'>(out, a.integer);
        case 'l':
            return bin_detail::Put<'l'>(out, a.integer);
        case 'f':
            return bin_detail::Put<'f'>(out, a.real);
        case 'd':
            return bin_detail::Put<'d'>(out, a.real);
        case 's':
            return bin_detail::Put<'s'>(out, a.text);
        default:
            return out;
    }
}

// Encodes the fields of fmt from args into out, which has room: every
// argument was checked against its letter beforehand. Returns the size.
size_t Encode_Fields(const char *fmt, const BinArg *args, uint8_t *out) {
    uint8_t *const start = out;
    for (const char *p = fmt; *p != '\0'; ++p) {
        if (Is_Field(*p)) out = Encode_Field(*p, *args++, out);
    }
    return static_cast<size_t>(out - start);
}

// The size of the encoded fields, or SIZE_MAX when an argument does not
// match its letter (a null text included) or the count is wrong.
size_t Checked_Size(const char *fmt, const BinArg *args, size_t count) {
    size_t size = 0;
    size_t k = 0;
    for (const char *p = fmt; *p != '\0'; ++p) {
        const BinLetter letter = Bin_Letter(*p);
        if (letter.size == 0) {
            continue;
        }
        if (k == count || args[k].kind != letter.arg) {
            return SIZE_MAX;
        }
        size += letter.size;
        if (letter.arg == BinArg::Kind::kText) {
            if (args[k].text == nullptr) {
                return SIZE_MAX;
            }
            size += Text_Length(args[k].text);
        }
        ++k;
    }
    return k == count ? size : SIZE_MAX;
}

// Decodes the fixed field at in into the destination.
void Store_Field(char letter, const uint8_t *in, const BinOut &o) {
    const size_t width = Letter_Size(letter);
    const uint64_t v = Get_Le(in, width);
    switch (letter) {
        case 'b':
        case 'c': {
            const uint8_t b = static_cast<uint8_t>(v);
            std::memcpy(o.ptr, &b, 1);
            break;
        }
        case 'i': {
            const uint16_t u = static_cast<uint16_t>(v);
            std::memcpy(o.ptr, &u, 2);
            break;
        }
        case 'l':
        case 'f': {
            const uint32_t u = static_cast<uint32_t>(v);
            std::memcpy(o.ptr, &u, 4);
            break;
        }
        case 'd':
            std::memcpy(o.ptr, &v, 8);
            break;
        default:
            break;
    }
}

size_t Unpack_Fields(const uint8_t *buf, const char *fmt, const BinOut *outs) {
    size_t used = 0;
    size_t k = 0;
    for (const char *p = fmt; *p != '\0'; ++p) {
        if (!Is_Field(*p)) {
            continue;
        }
        Store_Field(*p, buf + used, outs[k++]);
        used += Letter_Size(*p);
    }
    return used;
}

// The count of a chunk whose write failed. A field-by-field writer counts
// every field up to and including the one during which the error indicator
// became set. The stream takes the chunk in order and fails at the first
// byte it cannot keep, so that byte's field is the one that failed; with
// every byte kept but the indicator set, the last field is. The callers only
// compare the total with the size they expect, which this keeps short
// exactly when a field-by-field writer would be. Rare: the field ends are
// worked out again here rather than tracked on every write.
size_t Counted_After_Failure(const char *fmt, const char *stop, const BinArg *args, size_t kept) {
    size_t end = 0;
    size_t k = 0;
    for (const char *p = fmt; p != stop && *p != '\0'; ++p) {
        if (!Is_Field(*p)) {
            continue;
        }
        end += Field_Size(*p, args[k++]);
        if (end > kept) {
            break;
        }
    }
    return end;
}

int Read_Block(GeoFile *f, const char *fmt, const BinOut *outs, size_t count) {
    const size_t size = static_cast<size_t>(Bin_Format_Size(fmt));
    if (size > kBinReadBlock) {
        return kBinBadArgs;
    }
    uint8_t block[kBinReadBlock] = {};
    const size_t got = GeoFile_Read(f, block, size);
    Unpack_Fields(block, fmt, outs);
    if (GeoFile_Error(f)) {
        return 0;
    }
    if (got == size) {
        return static_cast<int>(count);
    }
    // A short read sets end-of-file whether or not part of the block came;
    // only a read that found nothing is the end of the file.
    return got == 0 && GeoFile_Eof(f) ? kBinEnd : 0;
}

int Read_Fields(GeoFile *f, const char *fmt, const BinOut *outs) {
    int fields = 0;
    size_t k = 0;
    for (const char *p = fmt; *p != '\0'; ++p) {
        const char letter = *p;
        if (!Is_Field(letter)) {
            continue;
        }
        const BinOut &o = outs[k++];
        size_t size = 0;
        size_t got = 0;
        if (letter == 's') {
            uint8_t n = 0;
            GeoFile_Read(f, &n, 1);
            size = n;
            if (size != 0) {
                got = GeoFile_Read(f, o.ptr, size);
            }
        } else {
            uint8_t bytes[8] = {};
            size = Letter_Size(letter);
            got = GeoFile_Read(f, bytes, size);
            if (got == size) {
                Store_Field(letter, bytes, o);
            }
        }
        if (GeoFile_Error(f)) {
            return fields;
        }
        if (GeoFile_Eof(f)) {
            return kBinEnd;
        }
        if (size != 0 && got == 0) {
            return fields;
        }
        if (letter == 's') {
            static_cast<char *>(o.ptr)[size] = '\0';
        }
        ++fields;
    }
    return fields;
}

}  // namespace

int Bin_Counted_After_Failure(const char *fmt, const BinArg *args, size_t count, size_t kept) {
    (void)count;
    return static_cast<int>(Counted_After_Failure(fmt, nullptr, args, kept));
}

size_t Bin_Text_Length(const char *text) { return Text_Length(text); }

float Bin_Single_Beyond_Range(double v) {
    // FLT_MAX + 2^103: halfway between FLT_MAX and the next power of two.
    constexpr double kHalfway = 3.4028235677973366e38;
    const double magnitude = v < 0 ? -v : v;
    const float big = magnitude >= kHalfway ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return v < 0 ? -big : big;
}

int Bin_Format_Size(const char *fmt) { return fmt == nullptr ? 0 : Bin_Letters_Size(fmt); }

int Bin_Pack_Args(uint8_t *buf, const char *fmt, const BinArg *args, size_t count) {
    if (buf == nullptr || fmt == nullptr || Checked_Size(fmt, args, count) == SIZE_MAX) {
        return kBinBadArgs;
    }
    return static_cast<int>(Encode_Fields(fmt, args, buf));
}

int Bin_Write_Args(GeoFile *f, const char *fmt, const BinArg *args, size_t count) {
    if (f == nullptr || fmt == nullptr) {
        return kBinBadArgs;
    }
    // The whole format is checked before anything reaches the stream, so a
    // mismatch writes nothing. A record (the common case: this runs once per
    // record, for millions) is encoded here and handed over in one write.
    const size_t size = Checked_Size(fmt, args, count);
    if (size == SIZE_MAX) {
        return kBinBadArgs;
    }
    if (size <= kChunkBytes) {
        uint8_t chunk[kChunkBytes];
        const size_t used = Encode_Fields(fmt, args, chunk);
        const size_t kept = GeoFile_Write(f, chunk, used);
        if (kept != used || GeoFile_Error(f)) {
            return static_cast<int>(Counted_After_Failure(fmt, nullptr, args, kept));
        }
        return static_cast<int>(used);
    }
    // A longer format goes out in chunks; no field is ever split between two.
    uint8_t chunk[kChunkBytes];
    size_t total = 0;  // bytes of the chunks already written
    size_t used = 0;   // bytes of the chunk being encoded
    const char *chunk_fmt = fmt;
    size_t chunk_arg = 0;
    size_t k = 0;
    for (const char *p = fmt;; ++p) {
        const char letter = *p;
        const bool last = letter == '\0';
        if (!last && !Is_Field(letter)) {
            continue;
        }
        const size_t field = last ? 0 : Field_Size(letter, args[k]);
        if (used > 0 && (last || used + field > kChunkBytes)) {
            const size_t kept = GeoFile_Write(f, chunk, used);
            if (kept != used || GeoFile_Error(f)) {
                return static_cast<int>(total + Counted_After_Failure(chunk_fmt, p, args + chunk_arg, kept));
            }
            total += used;
            used = 0;
            chunk_fmt = p;
            chunk_arg = k;
        }
        if (last) {
            break;
        }
        used = static_cast<size_t>(Encode_Field(letter, args[k++], chunk + used) - chunk);
    }
    return static_cast<int>(total);
}

int Bin_Read_Args(GeoFile *f, const char *fmt, const BinOut *outs, size_t count) {
    if (f == nullptr || fmt == nullptr || !Outs_Match(fmt, outs, count)) {
        return kBinBadArgs;
    }
    if (std::strchr(fmt, 's') == nullptr) {
        return Read_Block(f, fmt, outs, count);
    }
    return Read_Fields(f, fmt, outs);
}

int Bin_Unpack_Args(const uint8_t *buf, const char *fmt, const BinOut *outs, size_t count) {
    if (buf == nullptr || fmt == nullptr || std::strchr(fmt, 's') != nullptr ||
        !Outs_Match(fmt, outs, count)) {
        return kBinBadArgs;
    }
    return static_cast<int>(Unpack_Fields(buf, fmt, outs));
}
