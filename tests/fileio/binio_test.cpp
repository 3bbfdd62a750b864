// Tests of the typed record I/O: encodings worked out by hand from the
// letter table, argument checking, the short counts that signal a failed
// write, and the results of reading at and near the end of a file.
#include "fileio/binio.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Probes for the Linux device that accepts an open but fails writes with a full-disk error.
// Opening it for reading is enough to learn whether it exists; the callers skip their test when it
// does not.
bool Have_Dev_Full() {
    std::FILE *fp = std::fopen("/dev/full", "rb");
    if (fp == nullptr) {
        return false;
    }
    std::fclose(fp);
    return true;
}

// Joins byte runs so that an expected file can be written as length bytes and texts in turn. A
// braced number such as {100} is one byte of value 100, not 100 zero bytes, because a vector
// prefers its initializer-list constructor.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Copies the characters without a terminating zero, because an s field stores its length in front
// and no terminator behind.
Bytes Chars(const std::string &s) { return Bytes(s.begin(), s.end()); }

// 300 characters: 'A'..'Z' over and over.
std::string Long_Text() {
    // The 300 characters exceed the 255 that a length byte can express, so this text exercises the
    // cut. The changing letters also betray a cut or an offset in the wrong place: character 254,
    // the last one kept, is 'U' since 254 % 26 is 20.
    std::string s;
    for (int i = 0; i < 300; ++i) {
        s += static_cast<char>('A' + i % 26);
    }
    return s;
}

std::string Repeat(char letter, size_t n) { return std::string(n, letter); }

// Bin_Pack / Bin_Write with the n arguments 0, 1, ..., n-1 for a format of
// many b letters, which the typed templates need spelled out.
template <size_t... I>
int Pack_Counting(uint8_t *buf, const char *fmt, std::index_sequence<I...>) {
    // For index_sequence<0, 1, 2> this expands to Bin_Pack(buf, fmt, 0, 1, 2). The argument's
    // value equals its position, so a lost or swapped field shows up in the bytes. The format must
    // hold as many value letters as the sequence has indices.
    return Bin_Pack(buf, fmt, static_cast<int>(I)...);
}
template <size_t... I>
int Write_Counting(GeoFile *f, const char *fmt, std::index_sequence<I...>) {
    // The same expansion as in Pack_Counting, with the stream as destination. Up to 256 fields the
    // b values stay distinct.
    return Bin_Write(f, fmt, static_cast<int>(I)...);
}
template <size_t... I>
int Read_Doubles(GeoFile *f, const char *fmt, double *out, std::index_sequence<I...>) {
    return Bin_Read(f, fmt, (out + I)...);
}

// 0xC1 has its top bit set, so packing it as an i tells zero extension from sign extension: the
// expected bytes are C1 00, where sign extension would give C1 FF.
enum class Colour : uint8_t { kRed = 2, kBlue = 0xC1 };

// ---- Encoding --------------------------------------------------------------

struct PackCase {
    const char *name;
    // Each case calls Bin_Pack with its own argument types, so the call is wrapped in a callable
    // whose one parameter is the buffer. That lets calls of different types share one table.
    std::function<int(uint8_t *)> pack;
    // Its size doubles as the expected return value, since Bin_Pack returns the number of bytes
    // stored.
    Bytes expected;
};

TEST(BinPack, EncodesEachLetterLowByteFirst) {
    // The long-text case captures this string by reference, so it has to outlive the table.
    const std::string long_text = Long_Text();
    const PackCase cases[] = {
        {"b keeps the low 8 bits", [](uint8_t *b) { return Bin_Pack(b, "b", 0x1FF); }, {0xFF}},
        {"c is b", [](uint8_t *b) { return Bin_Pack(b, "c", -2); }, {0xFE}},
        {"b from a char", [](uint8_t *b) { return Bin_Pack(b, "b", 'A'); }, {0x41}},
        {"i above 16 bits", [](uint8_t *b) { return Bin_Pack(b, "i", 0x12345); }, {0x45, 0x23}},
        {"i negative", [](uint8_t *b) { return Bin_Pack(b, "i", -2); }, {0xFE, 0xFF}},
        {"i from an enum", [](uint8_t *b) { return Bin_Pack(b, "i", Colour::kBlue); }, {0xC1, 0x00}},
        {"l", [](uint8_t *b) { return Bin_Pack(b, "l", 0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"l negative", [](uint8_t *b) { return Bin_Pack(b, "l", -1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"l of INT32_MIN", [](uint8_t *b) { return Bin_Pack(b, "l", INT32_MIN); }, {0x00, 0x00, 0x00, 0x80}},
        {"l of a 64-bit value keeps 32 bits",
         [](uint8_t *b) { return Bin_Pack(b, "l", int64_t{0x1122334455667788}); },
         {0x88, 0x77, 0x66, 0x55}},
        // 0.1 rounds to 0x3DCCCCCD in single precision.
        {"f 0.1", [](uint8_t *b) { return Bin_Pack(b, "f", 0.1); }, {0xCD, 0xCC, 0xCC, 0x3D}},
        {"f 1.0", [](uint8_t *b) { return Bin_Pack(b, "f", 1.0); }, {0x00, 0x00, 0x80, 0x3F}},
        {"f from a float", [](uint8_t *b) { return Bin_Pack(b, "f", 1.5f); }, {0x00, 0x00, 0xC0, 0x3F}},
        {"f -0.0 keeps its sign",
         [](uint8_t *b) { return Bin_Pack(b, "f", -0.0); },
         {0x00, 0x00, 0x00, 0x80}},
        {"f beyond the single range",
         [](uint8_t *b) { return Bin_Pack(b, "f", 1e300); },
         {0x00, 0x00, 0x80, 0x7F}},
        {"f below the single range",
         [](uint8_t *b) { return Bin_Pack(b, "f", -1e300); },
         {0x00, 0x00, 0x80, 0xFF}},
        // FLT_MAX is 2^128 - 2^104. Less than halfway to 2^128 rounds down
        // to it; halfway ties to even, which is infinity.
        {"f just above FLT_MAX",
         [](uint8_t *b) {
             // FLT_MAX plus half its step of 2^104 is 2^128 - 2^103. Taking off another 2^90 lands
             // just below that halfway point, and a double still holds the result exactly because
             // its own step here is 2^75.
             return Bin_Pack(b, "f", std::ldexp(1.0, 128) - std::ldexp(1.0, 103) - std::ldexp(1.0, 90));
         },
         {0xFF, 0xFF, 0x7F, 0x7F}},
        {"f halfway above FLT_MAX",
         [](uint8_t *b) { return Bin_Pack(b, "f", -(std::ldexp(1.0, 128) - std::ldexp(1.0, 103))); },
         {0x00, 0x00, 0x80, 0xFF}},
        {"d 1.0",
         [](uint8_t *b) { return Bin_Pack(b, "d", 1.0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        // -250 = -1.953125 * 2^7: sign 1, exponent 0x406, fraction 0xF4 << 44.
        {"d -250",
         [](uint8_t *b) { return Bin_Pack(b, "d", -250.0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x6F, 0xC0}},
        {"d from a float",
         [](uint8_t *b) { return Bin_Pack(b, "d", 0.5f); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}},
        {"s", [](uint8_t *b) { return Bin_Pack(b, "s", "PT1"); }, {0x03, 'P', 'T', '1'}},
        {"s empty", [](uint8_t *b) { return Bin_Pack(b, "s", ""); }, {0x00}},
        {"s of 300 characters is cut to 255",
         [&long_text](uint8_t *b) { return Bin_Pack(b, "s", long_text.c_str()); },
         Cat({{0xFF}, Chars(long_text.substr(0, 255))})},
        {"s from a char array",
         [](uint8_t *b) {
             // The array is eight bytes long, but the field ends at the terminator: the length
             // byte is 3 and the padding is not stored.
             char t[8] = "SEG";
             return Bin_Pack(b, "s", t);
         },
         {0x03, 'S', 'E', 'G'}},
        {"blanks are skipped",
         [](uint8_t *b) { return Bin_Pack(b, "l l", 1, 2); },
         {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
        {"other characters are skipped",
         [](uint8_t *b) { return Bin_Pack(b, "bxX-9 i", 1, 2); },
         {0x01, 0x02, 0x00}},
        {"empty format", [](uint8_t *b) { return Bin_Pack(b, ""); }, {}},
        {"header identification",
         [](uint8_t *b) { return Bin_Pack(b, "ssl", "GEOMETRY", "2.02", 0x01020304); },
         Cat({{0x08}, Chars("GEOMETRY"), {0x04}, Chars("2.02"), {0x04, 0x03, 0x02, 0x01}})},
        {"setup record",
         [](uint8_t *b) { return Bin_Pack(b, "bfi", 0, 1.0, 6); },
         {0x00, 0x00, 0x00, 0x80, 0x3F, 0x06, 0x00}},
        {"section header",
         [](uint8_t *b) { return Bin_Pack(b, "illil", 107, 0, 1, 0, 2); },
         {0x6B, 0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x00, 0x02, 0, 0, 0}},
    };
    for (const PackCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the longest case, a cut text of 1 + 255 bytes, which leaves room for the
        // guard byte that is checked after the fields.
        uint8_t buf[600];
        std::memset(buf, 0xAA, sizeof buf);
        const int n = c.pack(buf);
        // This must be an ASSERT: the next two checks use n as the end of a range and as an index,
        // which a wrong or negative count would make invalid.
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        EXPECT_EQ(Bytes(buf, buf + n), c.expected);
        EXPECT_EQ(buf[n], 0xAA) << "stored past its fields";
    }
}

TEST(BinPack, ManyFields) {
    constexpr size_t kFields = 200;
    const std::string fmt = Repeat('b', kFields);
    // One byte per b field and one to spare. 200 fields keep every value below 256, so the cast in
    // the loop loses nothing.
    uint8_t buf[kFields + 1] = {};
    ASSERT_EQ(Pack_Counting(buf, fmt.c_str(), std::make_index_sequence<kFields>{}),
              static_cast<int>(kFields));
    for (size_t i = 0; i < kFields; ++i) {
        ASSERT_EQ(buf[i], static_cast<uint8_t>(i));
    }
}

struct BadArgsCase {
    const char *name;
    std::function<int(uint8_t *)> pack;
};

// Each call is refused as a whole. In "llld" the first three arguments match and the int for d
// does not, yet buf[0] keeps its fill. The arguments therefore have to be checked before the first
// byte is stored, not field by field during the packing.
TEST(BinPack, ArgumentsOfTheWrongKindOrNumberAreRefused) {
    const BadArgsCase cases[] = {
        {"double for l", [](uint8_t *b) { return Bin_Pack(b, "l", 1.0); }},
        {"double for b", [](uint8_t *b) { return Bin_Pack(b, "b", 2.5); }},
        {"int for s", [](uint8_t *b) { return Bin_Pack(b, "s", 5); }},
        {"int for f", [](uint8_t *b) { return Bin_Pack(b, "f", 1); }},
        {"int for d", [](uint8_t *b) { return Bin_Pack(b, "d", 0); }},
        {"text for i", [](uint8_t *b) { return Bin_Pack(b, "i", "7"); }},
        {"null text", [](uint8_t *b) { return Bin_Pack(b, "s", static_cast<const char *>(nullptr)); }},
        {"too few arguments", [](uint8_t *b) { return Bin_Pack(b, "ll", 1); }},
        {"no argument", [](uint8_t *b) { return Bin_Pack(b, "l"); }},
        {"too many arguments", [](uint8_t *b) { return Bin_Pack(b, "l", 1, 2); }},
        {"argument for a skipped character", [](uint8_t *b) { return Bin_Pack(b, " ", 1); }},
        {"wrong kind late in the format", [](uint8_t *b) { return Bin_Pack(b, "llld", 1, 2, 3, 4); }},
    };
    for (const BadArgsCase &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buf[16];
        std::memset(buf, 0xAA, sizeof buf);
        EXPECT_EQ(c.pack(buf), kBinBadArgs);
        EXPECT_EQ(buf[0], 0xAA) << "nothing is stored";
    }
    // A null buffer is refused in the same way, even though the format and its argument agree.
    EXPECT_EQ(Bin_Pack(nullptr, "l", 1), kBinBadArgs);
}

// The sizes are b and c 1, i 2, l and f 4, d 8, so "bcilfd" gives 1+1+2+4+4+8 = 20. An s counts
// just its length byte, which makes "ssl" 1+1+4 = 6: for a format with texts the sum is the least
// a record can take. Other characters add nothing.
TEST(BinFormatSize, SumsTheLetterSizes) {
    const std::pair<const char *, int> cases[] = {
        {"", 0},    {"  ", 0},     {"bcilfd", 20}, {"l l", 8},     {"s", 1},
        {"ssl", 6}, {"illil", 16}, {"idddd", 34},  {"ffffff", 24}, {"xyz", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Bin_Format_Size(c.first), c.second) << '"' << c.first << '"';
    }
}

// ---- Decoding --------------------------------------------------------------

TEST(BinUnpack, DecodesEachLetterIntoItsDestination) {
    const uint8_t buf[] = {
        0xFF,                                            // b -> int8_t
        0xFE,                                            // c -> uint8_t
        'A',                                             // b -> char
        0xFE, 0xFF,                                      // i -> int16_t
        0xFE, 0xFF,                                      // i -> uint16_t
        0x78, 0x56, 0x34, 0x12,                          // l -> int32_t
        0xFF, 0xFF, 0xFF, 0xFF,                          // l -> uint32_t
        0x00, 0x00, 0x00, 0x80,                          // l -> int32_t
        0xCD, 0xCC, 0xCC, 0x3D,                          // f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x6F, 0xC0,  // d
    };
    int8_t b = 0;
    uint8_t c = 0;
    char ch = 0;
    int16_t i_signed = 0;
    uint16_t i_unsigned = 0;
    int32_t l_signed = 0;
    uint32_t l_unsigned = 0;
    int32_t l_min = 0;
    float f = 0;
    double d = 0;
    // Blanks in the format take neither a destination nor a byte. The result is the number of
    // bytes consumed, 3 + 4 + 12 + 4 + 8 = 31, which is the whole buffer.
    ASSERT_EQ(Bin_Unpack(buf, "bcb ii lll fd", &b, &c, &ch, &i_signed, &i_unsigned, &l_signed, &l_unsigned,
                         &l_min, &f, &d),
              static_cast<int>(sizeof buf));
    // The destination's signedness decides how equal bytes are read: FE FF becomes -2 in the
    // int16_t and 65534 in the uint16_t. The letter fixes just the width.
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 0xFE);
    EXPECT_EQ(ch, 'A');
    EXPECT_EQ(i_signed, -2);
    EXPECT_EQ(i_unsigned, 65534);
    EXPECT_EQ(l_signed, 0x12345678);
    EXPECT_EQ(l_unsigned, 0xFFFFFFFFu);
    EXPECT_EQ(l_min, INT32_MIN);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, -250.0);
}

TEST(BinUnpack, InvertsPackForExtremeValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int16_t i;
        int32_t l;
        double f;
        double d;
    };
    // The rows cover the integer limits, negative zeros, the largest finite and smallest subnormal
    // values of both precisions, infinities and NaN. The single-precision values are given as
    // doubles, so packing them as f narrows them first.
    const Case cases[] = {
        {INT16_MIN, INT32_MIN, -0.0, -0.0},
        {INT16_MAX, INT32_MAX, 3.4028234663852886e38, 1.7976931348623157e308},
        {0, 0, 1.401298464324817e-45, 4.9406564584124654e-324},
        {-1, -1, inf, -inf},
        {12345, -123456789, nan, nan},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.l));
        // 2 + 4 + 4 + 8 bytes for "ilfd", with nothing to spare.
        uint8_t buf[18];
        ASSERT_EQ(Bin_Pack(buf, "ilfd", c.i, c.l, c.f, c.d), 18);
        int16_t i = 0;
        int32_t l = 0;
        float f = 0;
        double d = 0;
        ASSERT_EQ(Bin_Unpack(buf, "ilfd", &i, &l, &f, &d), 18);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(l, c.l);
        // NaN compares unequal to itself, so it needs isnan. The one row with a NaN has it in both
        // fields, which is why testing c.f decides for d as well.
        if (std::isnan(c.f)) {
            EXPECT_TRUE(std::isnan(f));
            EXPECT_TRUE(std::isnan(d));
        } else {
            EXPECT_EQ(f, static_cast<float>(c.f));
            // -0.0 == 0.0 holds, so the comparison above would accept a lost sign; signbit is what
            // catches it.
            EXPECT_EQ(std::signbit(f), std::signbit(c.f));
            EXPECT_EQ(d, c.d);
            EXPECT_EQ(std::signbit(d), std::signbit(c.d));
        }
    }
}

TEST(BinUnpack, DestinationsOfTheWrongWidthOrAnSAreRefused) {
    const uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The destinations start at 7, and the text at a known string, so that the checks at the end
    // can tell that none of the refused calls stored anything.
    int32_t wide = 7;
    int16_t narrow = 7;
    uint8_t byte = 7;
    float f = 7;
    double d = 7;
    char text[256] = "unchanged";
    // The destination must have exactly the letter's width. Unlike packing, where an i takes the
    // low 16 bits of a wider int, unpacking neither widens nor narrows, and a float does not serve
    // for an l although both have four bytes.
    EXPECT_EQ(Bin_Unpack(buf, "i", &wide), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "l", &narrow), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "b", &narrow), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "f", &d), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "d", &f), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "l", &f), kBinBadArgs);
    // One destination for two letters, then two for one letter: the count has to match in both
    // directions.
    EXPECT_EQ(Bin_Unpack(buf, "bb", &byte), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "b", &byte, &byte), kBinBadArgs);
    // Unpacking from memory refuses an s even with a 256-byte destination, the size that Bin_Read
    // accepts for a text.
    EXPECT_EQ(Bin_Unpack(buf, "s", BinText(text)), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(buf, "b", static_cast<uint8_t *>(nullptr)), kBinBadArgs);
    EXPECT_EQ(Bin_Unpack(nullptr, "b", &byte), kBinBadArgs);
    // A refused call stores nothing, not even the fields that matched.
    EXPECT_EQ(Bin_Unpack(buf, "bi", &byte, &wide), kBinBadArgs);
    EXPECT_EQ(wide, 7);
    EXPECT_EQ(narrow, 7);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(d, 7);
    EXPECT_STREQ(text, "unchanged");
}

// ---- Writing to a stream ---------------------------------------------------

TEST(BinWrite, HeaderIdentificationCounts18Bytes) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    // The count is in bytes and includes the length bytes: (1 + 8) + (1 + 4) + 4 = 18.
    EXPECT_EQ(Bin_Write(f, "ssl", "GEOMETRY", "2.02", 1700000000), 18);
    // The stream buffers its output, so the file is compared after the close, which also reports
    // whether the last bytes went out.
    ASSERT_EQ(GeoFile_Close(f), 0);
    // 1700000000 = 0x6553F100
    EXPECT_EQ(tmp.Contents(),
              Cat({{0x08}, Chars("GEOMETRY"), {0x04}, Chars("2.02"), {0x00, 0xF1, 0x53, 0x65}}));
}

TEST(BinWrite, TextCountsItsLengthByteAndAtMost255Bytes) {
    const std::string long_text = Long_Text();
    const std::string exact = long_text.substr(0, 255);
    struct Case {
        const char *name;
        const char *text;
        // One length byte plus at most 255 characters, so 255 and 300 characters both give 256.
        // The cut text is reported as a normal success, and a caller cannot see the cut from the
        // count.
        int count;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", "", 1, {0x00}},
        {"255 characters", exact.c_str(), 256, Cat({{0xFF}, Chars(exact)})},
        {"300 characters", long_text.c_str(), 256, Cat({{0xFF}, Chars(exact)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile tmp(c.name);
        GeoFile *f = GeoFile_Open(tmp.path(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Bin_Write(f, "s", c.text), c.count);
        ASSERT_EQ(GeoFile_Close(f), 0);
        EXPECT_EQ(tmp.Contents(), c.bytes);
    }
}

// Records larger than Bin_Write's own staging go out in pieces, in order.
TEST(BinWrite, LongRecordsAreWrittenWhole) {
    const std::string long_text = Long_Text();
    const std::string t255 = long_text.substr(0, 255);
    // Starts at 'F' instead of 'A' and has another length than its neighbours, so texts written in
    // the wrong order would change the file.
    const std::string t100 = long_text.substr(5, 100);
    const std::string many_b = Repeat('b', 200);
    TempFile tmp;
    // A 64-byte buffer makes the stream flush many times within a single record, which tests the
    // joins between pieces on the stream's side too.
    GeoFile *f = GeoFile_Open(tmp.path(), "wb", 64);
    ASSERT_NE(f, nullptr);
    // Five length bytes, four texts of 255, one of 100 and the four bytes of the l: 1129 in total.
    ASSERT_EQ(Bin_Write(f, "sssssl", t255.c_str(), t255.c_str(), t100.c_str(), t255.c_str(), t255.c_str(),
                        0x0A0B0C0D),
              5 * 1 + 4 * 255 + 100 + 4);
    ASSERT_EQ(Write_Counting(f, many_b.c_str(), std::make_index_sequence<200>{}), 200);
    ASSERT_EQ(GeoFile_Close(f), 0);

    Bytes numbers;
    for (int i = 0; i < 200; ++i) {
        numbers.push_back(static_cast<uint8_t>(i));
    }
    const Bytes s255 = Cat({{0xFF}, Chars(t255)});
    EXPECT_EQ(tmp.Contents(),
              Cat({s255, s255, {100}, Chars(t100), s255, s255, {0x0D, 0x0C, 0x0B, 0x0A}, numbers}));
}

TEST(BinWrite, ArgumentsOfTheWrongKindWriteNothing) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Bin_Write(f, "l", 1.0), kBinBadArgs);
    // The l matches and the s does not. The position checked below stays 0, so the leading field
    // must not have been written before the mismatch was found.
    EXPECT_EQ(Bin_Write(f, "ls", 1, 2), kBinBadArgs);
    EXPECT_EQ(Bin_Write(f, "lll", 1, 2), kBinBadArgs);
    EXPECT_EQ(Bin_Write(f, "d", 1.0, 2.0), kBinBadArgs);
    EXPECT_EQ(Bin_Write(nullptr, "l", 1), kBinBadArgs);
    int64_t pos = -1;
    ASSERT_EQ(GeoFile_Tell(f, &pos), 0);
    EXPECT_EQ(pos, 0);
    // A refused call is the caller's mistake, not a stream failure: it leaves the error indicator
    // clear and the stream still closes with 0.
    EXPECT_FALSE(GeoFile_Error(f));
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_TRUE(tmp.Contents().empty());
}

// Every field up to and including the one during which the stream failed
// counts; no later field is attempted. On /dev/full the stream fails when
// its buffer must first be written out: a buffer of n bytes holds n + n/4.
TEST(BinWrite, StopsAfterTheFieldDuringWhichTheStreamFailed) {
    if (!Have_Dev_Full()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    const std::string t255 = Repeat('x', 255);
    // The lambda copies this pointer, not the string, so t255 has to live until the loop has run.
    const char *t = t255.c_str();
    const std::string many_b = Repeat('b', 200);
    struct Case {
        const char *name;
        // The division in n + n/4 is an integer one: 4 bytes hold 5, 6 hold 7 and 2 hold 2. With
        // 6, three i fields fill 6 bytes and the fourth would need 8, so it fails and the count is
        // 8.
        size_t buffer;
        std::function<int(GeoFile *)> write;
        // Whole fields are counted even if the failing one was partly buffered. With a 300-byte
        // buffer the first text takes 256 of the 375 bytes, the second breaks off inside, and the
        // count is still 2 * 256 = 512.
        int count;
    };
    const Case cases[] = {
        // 5 bytes held: the second l needs a flush and fails.
        {"lll, 4-byte buffer", 4, [](GeoFile *f) { return Bin_Write(f, "lll", 1, 2, 3); }, 8},
        {"iiii, 6-byte buffer", 6, [](GeoFile *f) { return Bin_Write(f, "iiii", 1, 2, 3, 4); }, 8},
        {"bbbb, 2-byte buffer", 2, [](GeoFile *f) { return Bin_Write(f, "bbbb", 1, 2, 3, 4); }, 3},
        {"fails within the first field", 2, [](GeoFile *f) { return Bin_Write(f, "ll", 1, 2); }, 4},
        {"blanks count nothing", 4, [](GeoFile *f) { return Bin_Write(f, "l  l  l", 1, 2, 3); }, 8},
        {"everything fits the buffer", 16, [](GeoFile *f) { return Bin_Write(f, "lll", 1, 2, 3); }, 12},
        // 375 bytes held: the buffer fills within the second text.
        {"texts, 300-byte buffer", 300, [t](GeoFile *f) { return Bin_Write(f, "sssl", t, t, t, 1); }, 512},
        // 150 bytes held: the 151st field fails.
        {"the 151st of 200 b fields fails", 120,
         [&many_b](GeoFile *f) { return Write_Counting(f, many_b.c_str(), std::make_index_sequence<200>{}); },
         151},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the device succeeds; the failure comes when buffered bytes are first written
        // out.
        GeoFile *f = GeoFile_Open("/dev/full", "wb", c.buffer);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(c.write(f), c.count);
        // In the case where everything fits the buffer, this flush is the first write to the
        // device. It brings that stream into the failed state too, so the checks below hold for
        // every row.
        EXPECT_EQ(GeoFile_Flush(f), -1);
        // A later record: the indicator is already set, so its first field
        // is the one that fails.
        EXPECT_EQ(Bin_Write(f, "ll", 5, 6), 4);
        // The failing first field is a text here, so it counts 1 + 2 bytes.
        EXPECT_EQ(Bin_Write(f, "sl", "ab", 6), 3);
        // With no fields there is nothing to count, even on a failed stream.
        EXPECT_EQ(Bin_Write(f, "  "), 0);
        EXPECT_TRUE(GeoFile_Error(f));
        EXPECT_EQ(GeoFile_Close(f), -1);
    }
}

// ---- Reading from a stream -------------------------------------------------

TEST(BinRead, BlockRoundTrip) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Bin_Write(f, "illil", 107, 1234, 1, -1, 2), 16);
    // 1 + 1 + 4 + 8 bytes; the blanks in the format write nothing.
    ASSERT_EQ(Bin_Write(f, "b c f d", 200, -3, 0.1, -250.0), 14);
    ASSERT_EQ(GeoFile_Close(f), 0);

    f = GeoFile_Open(tmp.path(), "rb");
    ASSERT_NE(f, nullptr);
    int16_t code = 0, flag = 0;
    int32_t length = 0, count = 0, number = 0;
    // Bin_Read returns the number of fields, 5, where Bin_Write returned 16 bytes for the same
    // format.
    EXPECT_EQ(Bin_Read(f, "illil", &code, &length, &count, &flag, &number), 5);
    EXPECT_EQ(code, 107);
    EXPECT_EQ(length, 1234);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(number, 2);
    uint8_t b = 0;
    int8_t c = 0;
    float fl = 0;
    double d = 0;
    EXPECT_EQ(Bin_Read(f, "b c f d", &b, &c, &fl, &d), 4);
    // 200 is stored as C8 and read into an unsigned byte, while -3 is stored as FD and read into a
    // signed one. Swapping the two destination types would give -56 and 253.
    EXPECT_EQ(b, 200);
    EXPECT_EQ(c, -3);
    EXPECT_EQ(fl, 0.1f);
    EXPECT_EQ(d, -250.0);
    // The two records used up all 30 bytes, so the next read finds the end. That is not an error,
    // and the close still returns 0.
    EXPECT_EQ(Bin_Read(f, "l", &number), kBinEnd);
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(BinRead, BlockAtAndNearTheEndOfTheFile) {
    struct Case {
        const char *name;
        Bytes file;
        // An empty rest gives kBinEnd, but a block that is cut off gives 0, so a caller can tell a
        // clean end from a truncated record.
        int result;
        int32_t value;  // what the destination holds afterwards
    };
    const Case cases[] = {
        {"whole block", {0x01, 0x02, 0x03, 0x04}, 1, 0x04030201},
        {"empty file", {}, kBinEnd, 0},
        // The destination gets the bytes that came, zeros for the rest.
        {"short final block", {0x01, 0x02}, 0, 0x0201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile tmp(c.name);
        tmp.Fill(c.file);
        GeoFile *f = GeoFile_Open(tmp.path(), "rb");
        ASSERT_NE(f, nullptr);
        // Starts at a value that no case expects. For the empty file the destination must come
        // back as 0, which shows that it is overwritten even when no byte was read.
        int32_t v = -7;
        EXPECT_EQ(Bin_Read(f, "l", &v), c.result);
        EXPECT_EQ(v, c.value);
        // Nothing is left, whatever the first read found.
        EXPECT_EQ(Bin_Read(f, "l", &v), kBinEnd);
        EXPECT_EQ(GeoFile_Close(f), 0);
    }
}

TEST(BinRead, BlockCountsFieldsNotBytesAndSkipsBlanks) {
    TempFile tmp;
    tmp.Fill({1, 0, 0, 0, 2, 0, 0, 0});
    GeoFile *f = GeoFile_Open(tmp.path(), "rb");
    ASSERT_NE(f, nullptr);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(Bin_Read(f, "l l", &a, &b), 2);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(BinRead, BlockOfAtMost256Bytes) {
    Bytes file;
    // 33 doubles are 264 bytes, 8 more than a block without texts may have; 32 are exactly 256.
    for (int i = 0; i < 33; ++i) {
        uint8_t buf[8];
        ASSERT_EQ(Bin_Pack(buf, "d", 1.0 + i), 8);
        file.insert(file.end(), buf, buf + 8);
    }
    TempFile tmp;
    tmp.Fill(file);
    GeoFile *f = GeoFile_Open(tmp.path(), "rb");
    ASSERT_NE(f, nullptr);
    // Sized for the larger call, which forms 33 pointers into it although it is refused.
    double out[33] = {};
    const std::string d33 = Repeat('d', 33);
    const std::string d32 = Repeat('d', 32);
    EXPECT_EQ(Read_Doubles(f, d33.c_str(), out, std::make_index_sequence<33>{}), kBinBadArgs);
    int64_t pos = -1;
    ASSERT_EQ(GeoFile_Tell(f, &pos), 0);
    EXPECT_EQ(pos, 0) << "a refused call reads nothing";
    // The refused call left the position at 0, so this one starts with the first double and out[i]
    // must be 1.0 + i.
    EXPECT_EQ(Read_Doubles(f, d32.c_str(), out, std::make_index_sequence<32>{}), 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(out[i], 1.0 + i);
    }
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(BinRead, ErrorIndicatorGivesZero) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Bin_Write(f, "l", 1), 4);
    int32_t v = 0;
    // Reading a stream opened to write sets its error indicator.
    EXPECT_EQ(Bin_Read(f, "l", &v), 0);
    EXPECT_TRUE(GeoFile_Error(f));
    // The arguments are checked before the state of the stream: a null text gives kBinBadArgs even
    // though the error indicator is set, while the same format with a proper destination gives 0.
    EXPECT_EQ(Bin_Read(f, "sl", BinText(nullptr, 256), &v), kBinBadArgs);
    char text[256];
    EXPECT_EQ(Bin_Read(f, "sl", BinText(text), &v), 0);
    EXPECT_EQ(GeoFile_Close(f), -1);
}

TEST(BinRead, DestinationsOfTheWrongWidthReadNothing) {
    TempFile tmp;
    tmp.Fill({1, 2, 3, 4, 5, 6, 7, 8});
    GeoFile *f = GeoFile_Open(tmp.path(), "rb");
    ASSERT_NE(f, nullptr);
    int32_t wide = 0;
    int16_t narrow = 0;
    char small[16];
    char text[256];
    EXPECT_EQ(Bin_Read(f, "i", &wide), kBinBadArgs);
    EXPECT_EQ(Bin_Read(f, "l", &narrow), kBinBadArgs);
    EXPECT_EQ(Bin_Read(f, "s", small), kBinBadArgs) << "a char* is a byte, not a text";
    // A text destination must say that it has room for the longest text, 255 characters and a
    // terminator. Sixteen bytes are refused whatever length the file holds.
    EXPECT_EQ(Bin_Read(f, "s", BinText(small, sizeof small)), kBinBadArgs);
    EXPECT_EQ(Bin_Read(f, "sl", BinText(text)), kBinBadArgs);
    EXPECT_EQ(Bin_Read(f, "l", &wide, &wide), kBinBadArgs);
    EXPECT_EQ(Bin_Read(nullptr, "l", &wide), kBinBadArgs);
    int64_t pos = -1;
    ASSERT_EQ(GeoFile_Tell(f, &pos), 0);
    EXPECT_EQ(pos, 0);
    // Both fields go to the same variable and are stored in order, so the second, bytes 03 04,
    // remains. It also confirms that the refused calls above consumed nothing.
    EXPECT_EQ(Bin_Read(f, "ii", &narrow, &narrow), 2);
    EXPECT_EQ(narrow, 0x0403);
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(BinRead, FieldsWithTextsRoundTrip) {
    const std::string long_text = Long_Text();
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Bin_Write(f, "ssl", "GEOMETRY", "2.02", 1700000000), 18);
    ASSERT_EQ(Bin_Write(f, "s i s", "", 0x7FFF, long_text.c_str()), 1 + 2 + 256);
    ASSERT_EQ(GeoFile_Close(f), 0);

    // The small buffer makes the 255-character text span several refills.
    f = GeoFile_Open(tmp.path(), "rb", 16);
    ASSERT_NE(f, nullptr);
    char name[256];
    char version[256];
    int32_t date = 0;
    EXPECT_EQ(Bin_Read(f, "ssl", BinText(name), BinText(version), &date), 3);
    EXPECT_STREQ(name, "GEOMETRY");
    EXPECT_STREQ(version, "2.02");
    EXPECT_EQ(date, 1700000000);
    // Without this fill, the check for an empty text could pass on leftovers. Now it needs a
    // terminator stored at name[0].
    std::memset(name, 'q', sizeof name);
    int16_t i = 0;
    // A destination larger than 256 bytes is accepted too. It is full of 'q', so the comparison
    // below, which reads up to the terminator, fails unless a zero is stored right after character
    // 255.
    std::vector<char> heap(300, 'q');
    EXPECT_EQ(Bin_Read(f, "s i s", BinText(name), &i, BinText(heap.data(), heap.size())), 3);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(i, 0x7FFF);
    EXPECT_EQ(std::string(heap.data()), long_text.substr(0, 255));
    EXPECT_EQ(Bin_Read(f, "s", BinText(name)), kBinEnd);
    EXPECT_EQ(GeoFile_Close(f), 0);
}

TEST(BinRead, FieldsStopAtTheEndOfTheFile) {
    struct Case {
        const char *name;
        Bytes file;
        int result;
    };
    // A format with an s is read field by field, and an end of file in any field gives kBinEnd.
    // The last row breaks off inside the l, yet it does not give the 0 that a cut-off block
    // without texts gives.
    const Case cases[] = {
        {"complete", {0x02, 'a', 'b', 0x09, 0, 0, 0}, 2},
        {"empty file", {}, kBinEnd},
        {"inside the text", {0x05, 'a', 'b'}, kBinEnd},
        {"after the text", {0x02, 'a', 'b'}, kBinEnd},
        {"inside the number", {0x02, 'a', 'b', 0x09, 0}, kBinEnd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile tmp(c.name);
        tmp.Fill(c.file);
        GeoFile *f = GeoFile_Open(tmp.path(), "rb");
        ASSERT_NE(f, nullptr);
        char text[256];
        int32_t n = 0;
        EXPECT_EQ(Bin_Read(f, "sl", BinText(text), &n), c.result);
        // The destinations are checked for the complete record alone; what they hold after an
        // early end is left open here.
        if (c.result == 2) {
            EXPECT_STREQ(text, "ab");
            EXPECT_EQ(n, 9);
        }
        EXPECT_EQ(GeoFile_Close(f), 0);
    }
}

// ---- Formats fixed at compile time -------------------------------------------

// The compile-time form writes the bytes and counts the runtime form does.
TEST(BinWriteFixedFormat, WritesTheBytesOfEachLetter) {
    const std::string long_text = Long_Text();
    struct Case {
        const char *name;
        std::function<int(GeoFile *)> write;
        int count;
        Bytes bytes;
    };
    // BIN_FORMAT carries the format in the call itself, so each row needs its own lambda. The rows
    // repeat the conversions of the runtime form: low bits kept, doubles narrowed for f, blanks
    // skipped and texts cut at 255.
    const Case cases[] = {
        {"section header",
         [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("illil"), 107, 0, 1u, 0, 2u); },
         16,
         {0x6B, 0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}},
        {"low bits only",
         [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("bi"), 0x1FF, 0x12345); },
         3,
         {0xFF, 0x45, 0x23}},
        {"single and double",
         [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("fd"), 0.1, -2.0); },
         12,
         {0xCD, 0xCC, 0xCC, 0x3D, 0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
        {"blanks skipped",
         [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("l l"), -1, 1); },
         8,
         {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}},
        {"texts",
         [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("ss"), "", "ab"); },
         4,
         {0x00, 0x02, 'a', 'b'}},
        {"a long text is cut at 255",
         [&long_text](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("s"), long_text.c_str()); }, 256,
         Cat({{0xFF}, Chars(long_text.substr(0, 255))})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile tmp(c.name);
        GeoFile *f = GeoFile_Open(tmp.path(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(c.write(f), c.count);
        ASSERT_EQ(GeoFile_Close(f), 0);
        EXPECT_EQ(tmp.Contents(), c.bytes);
    }
}

TEST(BinWriteFixedFormat, ANullTextWritesNothing) {
    TempFile tmp;
    GeoFile *f = GeoFile_Open(tmp.path(), "wb");
    ASSERT_NE(f, nullptr);
    // A typed variable is needed: a bare nullptr would have the type std::nullptr_t instead of
    // const char *.
    const char *none = nullptr;
    // The kinds of the arguments are known at compile time, but a null pointer shows up at run
    // time. It must be found before the l in front of it is written, as the empty file below
    // confirms.
    EXPECT_EQ(Bin_Write(f, BIN_FORMAT("ls"), 1, none), kBinBadArgs);
    EXPECT_EQ(Bin_Write(static_cast<GeoFile *>(nullptr), BIN_FORMAT("l"), 1), kBinBadArgs);
    ASSERT_EQ(GeoFile_Close(f), 0);
    EXPECT_TRUE(tmp.Contents().empty());
}

TEST(BinWriteFixedFormat, StopsAfterTheFieldDuringWhichTheStreamFailed) {
    if (!Have_Dev_Full()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    struct Case {
        const char *name;
        size_t buffer;
        std::function<int(GeoFile *)> write;
        int count;
    };
    // The counts equal those of the runtime form for the same buffers: with 4 bytes, 5 are held,
    // the second l fails and the result is 8.
    const Case cases[] = {
        {"lll, 4-byte buffer", 4, [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("lll"), 1, 2, 3); }, 8},
        {"bbbb, 2-byte buffer", 2, [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("bbbb"), 1, 2, 3, 4); },
         3},
        {"within the first field", 2, [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("ll"), 1, 2); }, 4},
        {"everything fits", 16, [](GeoFile *f) { return Bin_Write(f, BIN_FORMAT("lll"), 1, 2, 3); }, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GeoFile *f = GeoFile_Open("/dev/full", "wb", c.buffer);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(c.write(f), c.count);
        // As in the runtime test, this puts the stream whose fields all fitted its buffer into the
        // failed state before the next write is checked.
        EXPECT_EQ(GeoFile_Flush(f), -1);
        EXPECT_EQ(Bin_Write(f, BIN_FORMAT("ll"), 5, 6), 4);  // the indicator is set: one field counts
        EXPECT_EQ(GeoFile_Close(f), -1);
    }
}

}  // namespace
