// binio.h -- typed binary record I/O: the fields of a record are described
// by a format of letters and encoded little-endian whatever the host. This
// is the only place that knows the file's byte order.
//
// Letter  In the file                                  Write arg    Read destination
//  b, c   1 byte, the low 8 bits                       integral     uint8_t*, int8_t*, char*
//  i      2 bytes, the low 16 bits                     integral     int16_t*, uint16_t*
//  l      4 bytes, the low 32 bits                     integral     int32_t*, uint32_t*
//  f      4 bytes, IEEE 754 single (rounded to nearest) float/double float*
//  d      8 bytes, IEEE 754 double                     float/double double*
//  s      length byte n, then n bytes of text, no NUL; const char*  BinText (256 bytes)
//         n is the text length capped at 255
// Any other character, a blank for instance, is skipped and takes no
// argument. A format's size is the sum of its letters' sizes (s: 1) plus,
// for each s, its text length.
//
// Arguments are checked against their letters: an argument of the wrong kind
// (a double for l, an int for f or s, a null text, an int32_t* for i, a
// char* for s), a missing argument or a surplus one is a programming error.
// All four operations then return kBinBadArgs and write, store or read
// nothing, so a slip in a record writer cannot pass for a valid record.
#ifndef GEOEXPORT_FILEIO_BINIO_H
#define GEOEXPORT_FILEIO_BINIO_H

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "fileio/geostream.h"

// Result of a call whose arguments do not match its format. Distinct from
// Bin_Read's end-of-file result.
constexpr int kBinBadArgs = -2;
// Bin_Read's result at the end of the file.
constexpr int kBinEnd = -1;
// The largest format without s that Bin_Read takes, in bytes.
constexpr size_t kBinReadBlock = 256;
// An s destination holds up to 255 bytes of text and its NUL.
constexpr size_t kBinTextBuffer = 256;

// One value to encode, with its kind.
struct BinArg {
    enum class Kind : uint8_t { kInteger, kReal, kText };

    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    BinArg(T v) : kind(Kind::kInteger), integer(static_cast<uint64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    BinArg(T v) : BinArg(static_cast<std::underlying_type_t<T>>(v)) {}
    BinArg(float v) : kind(Kind::kReal), real(v) {}
    BinArg(double v) : kind(Kind::kReal), real(v) {}
    BinArg(const char *s) : kind(Kind::kText), text(s) {}

    Kind kind;
    union {
        uint64_t integer;  // two's complement bits; the letter keeps the low ones
        double real;
        const char *text;
    };
};

// The destination of an s field: a buffer of at least kBinTextBuffer bytes.
// A smaller size makes the destination invalid (kBinBadArgs).
struct BinText {
    BinText(char *b, size_t size) : buf(size >= kBinTextBuffer ? b : nullptr) {}
    template <size_t N>
    BinText(char (&a)[N]) : buf(a) {
        static_assert(N >= kBinTextBuffer, "an s destination needs 256 bytes");
    }
    char *buf;
};

// One destination to decode into, with its width.
struct BinOut {
    enum class Kind : uint8_t { kByte, kShort, kLong, kFloat, kDouble, kText };

    BinOut(uint8_t *p) : kind(Kind::kByte), ptr(p) {}
    BinOut(int8_t *p) : kind(Kind::kByte), ptr(p) {}
    BinOut(char *p) : kind(Kind::kByte), ptr(p) {}
    BinOut(int16_t *p) : kind(Kind::kShort), ptr(p) {}
    BinOut(uint16_t *p) : kind(Kind::kShort), ptr(p) {}
    BinOut(int32_t *p) : kind(Kind::kLong), ptr(p) {}
    BinOut(uint32_t *p) : kind(Kind::kLong), ptr(p) {}
    BinOut(float *p) : kind(Kind::kFloat), ptr(p) {}
    BinOut(double *p) : kind(Kind::kDouble), ptr(p) {}
    BinOut(BinText t) : kind(Kind::kText), ptr(t.buf) {}

    Kind kind;
    void *ptr;
};

// The letters, stated once for the run-time and the compile-time forms:
// each letter's size in the file (s: its length byte; the text adds its
// length), the kind of value it writes and the kind of destination it
// reads into. Any other character has size 0 and is skipped.
struct BinLetter {
    uint8_t size;
    BinArg::Kind arg;
    BinOut::Kind out;
};

namespace bin_detail {
struct LetterTable {
    BinLetter entry[256];
    constexpr LetterTable() : entry() {
        for (BinLetter &e : entry) e = BinLetter{0, BinArg::Kind::kInteger, BinOut::Kind::kByte};
        entry[static_cast<unsigned char>('b')] = {1, BinArg::Kind::kInteger, BinOut::Kind::kByte};
        entry[static_cast<unsigned char>('c')] = {1, BinArg::Kind::kInteger, BinOut::Kind::kByte};
        entry[static_cast<unsigned char>('i')] = {2, BinArg::Kind::kInteger, BinOut::Kind::kShort};
        entry[static_cast<unsigned char>('l')] = {4, BinArg::Kind::kInteger, BinOut::Kind::kLong};
        entry[static_cast<unsigned char>('f')] = {4, BinArg::Kind::kReal, BinOut::Kind::kFloat};
        entry[static_cast<unsigned char>('d')] = {8, BinArg::Kind::kReal, BinOut::Kind::kDouble};
        entry[static_cast<unsigned char>('s')] = {1, BinArg::Kind::kText, BinOut::Kind::kText};
    }
};
inline constexpr LetterTable kLetters{};
}  // namespace bin_detail

constexpr BinLetter Bin_Letter(char c) { return bin_detail::kLetters.entry[static_cast<unsigned char>(c)]; }
constexpr bool Bin_Is_Letter(char c) { return Bin_Letter(c).size != 0; }

// The cores behind the templates below; count is the number of entries.
int Bin_Write_Args(GeoFile *f, const char *fmt, const BinArg *args, size_t count);
int Bin_Pack_Args(uint8_t *buf, const char *fmt, const BinArg *args, size_t count);
int Bin_Read_Args(GeoFile *f, const char *fmt, const BinOut *outs, size_t count);
int Bin_Unpack_Args(const uint8_t *buf, const char *fmt, const BinOut *outs, size_t count);

// Writes the fields to f at its position. Returns the number of bytes
// counted: every field attempted, whether or not the stream kept it. After
// a field during which the stream's error indicator became set (or with the
// indicator set beforehand, after the first field) no later field is
// attempted, so a failed write shows as a count short of the format's size.
// kBinBadArgs when the arguments do not match the format or f is null.
template <class... A>
int Bin_Write(GeoFile *f, const char *fmt, A... args) {
    const std::array<BinArg, sizeof...(A)> list{{BinArg(args)...}};
    return Bin_Write_Args(f, fmt, list.data(), list.size());
}

// Stores the fields one after another from buf, which must have room.
// Returns the number of bytes stored, or kBinBadArgs (nothing stored).
template <class... A>
int Bin_Pack(uint8_t *buf, const char *fmt, A... args) {
    const std::array<BinArg, sizeof...(A)> list{{BinArg(args)...}};
    return Bin_Pack_Args(buf, fmt, list.data(), list.size());
}

// Reads the fields from f into the destinations.
// A format without s is read as one block of at most kBinReadBlock bytes
// and then decoded into every destination, missing bytes as zeros. Returns
// the number of fields; 0 when the stream's error indicator is set or the
// block came short; kBinEnd when nothing could be read because the file had
// ended.
// A format with s is read field by field; reading stops at the first field
// after which the error indicator is set (returns the fields completed),
// the end-of-file indicator is set (kBinEnd, even within a field) or a read
// returned nothing (the fields completed). An s text is stored with a NUL.
// kBinBadArgs when the destinations do not match, the block is too large or
// f is null; nothing is read then.
template <class... O>
int Bin_Read(GeoFile *f, const char *fmt, O... outs) {
    const std::array<BinOut, sizeof...(O)> list{{BinOut(outs)...}};
    return Bin_Read_Args(f, fmt, list.data(), list.size());
}

// Decodes the fields of a format without s from buf into the destinations.
// Returns the number of bytes consumed, or kBinBadArgs (an s in the format,
// or destinations that do not match; nothing is stored).
template <class... O>
int Bin_Unpack(const uint8_t *buf, const char *fmt, O... outs) {
    const std::array<BinOut, sizeof...(O)> list{{BinOut(outs)...}};
    return Bin_Unpack_Args(buf, fmt, list.data(), list.size());
}

// The size of the format's letters: b, c 1; i 2; l, f 4; d 8; s 1 (its
// length byte; the text adds its length). The exact size of a format
// without s, the one callers compare Bin_Write's count with.
int Bin_Format_Size(const char *fmt);

// ---- Formats fixed at compile time -----------------------------------------
//
// The record writers run once per record, for millions of records. With
// BIN_FORMAT the letters are known when the writer compiles: every argument
// is checked against its letter then (a mismatch does not compile), and the
// record is encoded with no letter dispatch at run time. The bytes and the
// count are those of the runtime form above.
//
//   Bin_Write(f, BIN_FORMAT("lddd"), attr_index, x, y, z)
#define BIN_FORMAT(letters) [] { return letters; }

// The count of a write that failed part way, as the runtime form counts it.
int Bin_Counted_After_Failure(const char *fmt, const BinArg *args, size_t count, size_t kept);
// The length an s field gives a text: at most 255 bytes.
size_t Bin_Text_Length(const char *text);
// double to single, rounded to nearest, out-of-range values included. A
// finite value beyond the single range is undefined to convert in C++, so
// the IEEE result is spelled out, out of line since it is rare: up to
// halfway to the next power of two it rounds to FLT_MAX, beyond that (the
// tie included, FLT_MAX being odd) to infinity. Inline: it runs for every
// 'f' field.
float Bin_Single_Beyond_Range(double v);
inline float Bin_To_Single(double v) {
    const double magnitude = v < 0 ? -v : v;
    if (magnitude > static_cast<double>(FLT_MAX) && magnitude <= DBL_MAX) return Bin_Single_Beyond_Range(v);
    return static_cast<float>(v);
}

namespace bin_detail {

constexpr size_t Count_Letters(const char *s) {
    size_t n = 0;
    for (; *s != '\0'; ++s) n += Bin_Is_Letter(*s) ? 1 : 0;
    return n;
}

// The most bytes the format can take: its letters, and 255 per text.
constexpr size_t Max_Bytes(const char *s) {
    size_t n = 0;
    for (; *s != '\0'; ++s) n += Bin_Letter(*s).size + (*s == 's' ? 255 : 0);
    return n;
}

template <size_t N>
struct Letters {
    char at[N > 0 ? N : 1];
};

template <size_t N>
constexpr Letters<N> Letters_Of(const char *s) {
    Letters<N> out{};
    size_t k = 0;
    for (; *s != '\0'; ++s) {
        if (Bin_Is_Letter(*s)) out.at[k++] = *s;
    }
    return out;
}

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <char L, class T>
constexpr bool Matches() {
    using P = Plain<T>;
    constexpr BinArg::Kind kind = Bin_Letter(L).arg;
    if (kind == BinArg::Kind::kInteger) return std::is_integral_v<P> || std::is_enum_v<P>;
    if (kind == BinArg::Kind::kReal) return std::is_floating_point_v<P>;
    return std::is_same_v<P, const char *> || std::is_same_v<P, char *>;
}

template <class T>
constexpr uint64_t Bits_Of_Integer(T v) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<uint64_t>(static_cast<std::underlying_type_t<T>>(v));
    } else {
        return static_cast<uint64_t>(v);
    }
}

// Low byte first, whatever the host. The stores are spelled out so that
// the compiler merges them into one on a little-endian host.
template <size_t W>
inline uint8_t *Put_Le(uint8_t *out, uint64_t v) {
    static_assert(W == 2 || W == 4 || W == 8, "a field width");
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    if constexpr (W >= 4) {
        out[2] = static_cast<uint8_t>(v >> 16);
        out[3] = static_cast<uint8_t>(v >> 24);
    }
    if constexpr (W == 8) {
        out[4] = static_cast<uint8_t>(v >> 32);
        out[5] = static_cast<uint8_t>(v >> 40);
        out[6] = static_cast<uint8_t>(v >> 48);
        out[7] = static_cast<uint8_t>(v >> 56);
    }
    return out + W;
}

template <char L, class T>
inline uint8_t *Put(uint8_t *out, T v) {
    if constexpr (L == 'b' || L == 'c') {
        *out = static_cast<uint8_t>(Bits_Of_Integer(v));
        return out + 1;
    } else if constexpr (L == 'i') {
        return Put_Le<2>(out, Bits_Of_Integer(v));
    } else if constexpr (L == 'l') {
        return Put_Le<4>(out, Bits_Of_Integer(v));
    } else if constexpr (L == 'f') {
        const float single = Bin_To_Single(static_cast<double>(v));
        uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return Put_Le<4>(out, bits);
    } else if constexpr (L == 'd') {
        const double value = static_cast<double>(v);
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return Put_Le<8>(out, bits);
    } else {
        const size_t n = Bin_Text_Length(v);
        *out = static_cast<uint8_t>(n);
        std::memcpy(out + 1, v, n);
        return out + 1 + n;
    }
}

template <class T>
inline bool Null_Text(T v) {
    if constexpr (std::is_pointer_v<Plain<T>>) {
        return v == nullptr;
    } else {
        return false;
    }
}

// Encodes the fields into out, which has room for Max_Bytes of the format.
// Returns the end of the encoded bytes, or null for a null text.
template <class Fmt, size_t... I, class... A>
uint8_t *Encode_Fixed(uint8_t *out, Fmt fmt, std::index_sequence<I...>, A... args) {
    constexpr const char *text = fmt();
    constexpr Letters<sizeof...(A)> letters = Letters_Of<sizeof...(A)>(text);
    static_assert((Matches<letters.at[I], A>() && ...), "an argument does not match its format letter");
    if ((Null_Text(args) || ...)) return nullptr;
    ((out = Put<letters.at[I]>(out, args)), ...);
    return out;
}

template <class Fmt, class... A>
constexpr void Check_Fixed(Fmt fmt) {
    static_assert(Count_Letters(fmt()) == sizeof...(A), "one argument per format letter");
    static_assert(Max_Bytes(fmt()) <= 4096, "a record this long is written in parts");
}

}  // namespace bin_detail

// The size of a format's letters (s: its length byte) and the number of
// its letters, at compile time: a record layout derives its byte and value
// counts from its letters with these.
constexpr int Bin_Letters_Size(const char *letters) {
    int n = 0;
    for (; *letters != '\0'; ++letters) n += Bin_Letter(*letters).size;
    return n;
}
constexpr int Bin_Letters_Count(const char *letters) {
    return static_cast<int>(bin_detail::Count_Letters(letters));
}
constexpr bool Bin_Letters_Have_Text(const char *letters) {
    for (; *letters != '\0'; ++letters) {
        if (*letters == 's') return true;
    }
    return false;
}

// Encodes the fields at out, which has room for them, and returns the end
// of the bytes encoded: the form the record writers use to encode straight
// into the stream's buffer. Texts must not be null.
template <class Fmt, class... A, std::enable_if_t<std::is_invocable_v<Fmt>, int> = 0>
inline uint8_t *Bin_Encode(uint8_t *out, Fmt fmt, A... args) {
    bin_detail::Check_Fixed<Fmt, A...>(fmt);
    return bin_detail::Encode_Fixed(out, fmt, std::index_sequence_for<A...>{}, args...);
}

template <class Fmt, class... A, std::enable_if_t<std::is_invocable_v<Fmt>, int> = 0>
int Bin_Write(GeoFile *f, Fmt fmt, A... args) {
    bin_detail::Check_Fixed<Fmt, A...>(fmt);
    if (f == nullptr) return kBinBadArgs;
    constexpr size_t kMax = bin_detail::Max_Bytes(fmt());
    uint8_t record[kMax > 0 ? kMax : 1];
    const uint8_t *end = bin_detail::Encode_Fixed(record, fmt, std::index_sequence_for<A...>{}, args...);
    if (end == nullptr) return kBinBadArgs;
    const size_t n = static_cast<size_t>(end - record);
    const size_t kept = GeoFile_Write(f, record, n);
    if (kept == n && !GeoFile_Error(f)) return static_cast<int>(n);
    const std::array<BinArg, sizeof...(A)> list{{BinArg(args)...}};
    return Bin_Counted_After_Failure(fmt(), list.data(), list.size(), kept);
}

// The compile-time form of Bin_Pack: the fields stored from buf, which must
// have room. Returns the number of bytes stored, or kBinBadArgs.
template <class Fmt, class... A, std::enable_if_t<std::is_invocable_v<Fmt>, int> = 0>
int Bin_Pack(uint8_t *buf, Fmt fmt, A... args) {
    bin_detail::Check_Fixed<Fmt, A...>(fmt);
    if (buf == nullptr) return kBinBadArgs;
    const uint8_t *end = bin_detail::Encode_Fixed(buf, fmt, std::index_sequence_for<A...>{}, args...);
    return end == nullptr ? kBinBadArgs : static_cast<int>(end - buf);
}

#endif
