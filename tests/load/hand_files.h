// hand_files.h -- geometry files laid out by hand from the file format, and
// the damaged copies of one of them that a load must refuse: shared by the
// loader's tests and the test that holds the loader and the inspector to
// one set of rules.
#ifndef GEOEXPORT_TESTS_LOAD_HAND_FILES_H
#define GEOEXPORT_TESTS_LOAD_HAND_FILES_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records.h"
#include "test_files.h"

namespace hand {

// Builds small geometry files byte by byte and lists ways to damage one of them. Hand_File joins
// the header, section 40, the optional setup sections, a directory and the type sections, and
// records where each part starts. Damage_Base uses it to make one fixed file with five attribute
// blocks. Each entry of kDamages takes that layout and a copy of its bytes, and changes the copy
// through the recorded offsets or through constant ones. The constant offsets hold only while the
// header and the setup sections keep their present sizes, so a changed field there means
// recounting them.
inline Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The section codes of the base registry (flags 0), by element type: the
// types of the table of records (tools/geofmt/records.def) that every
// database registers.
inline std::map<int, int> Base_Codes() {
    std::map<int, int> codes;
    for (const geofmt::records::TypeRow &t : geofmt::records::kTypes) {
        // Types of other groups stay out of the map, so Hand_File gives them code 0 in the
        // directory and cannot write a section for them.
        if (std::string(t.group) == "always") codes[t.type] = t.code;
    }
    return codes;
}

inline const std::map<int, int> kBaseCodes = Base_Codes();

// The stored length counts what follows the length field: 10 bytes of count, flag and number, then
// the body. A whole section therefore takes 6 more bytes than its length says, or 16 more than its
// body. The count is written as given and is not compared with the body.
inline Bytes Section(int code, uint32_t count, int flag, uint32_t number, const Bytes &body) {
    ByteBuilder b;
    b.i(code).l(10 + static_cast<int64_t>(body.size())).l(count).i(flag).l(number).bytes(body);
    return b.get();
}

// Program "prog", version "1.0", date 0x01020304; the time stamp 0.
inline Bytes Header_Section(const std::string &version) {
    ByteBuilder body;
    // With a four-character version the body is 9 + 5 + 4 + 5 + 4 + 4 = 31 bytes, as each text has
    // a length byte in front. The section is then 47 bytes long, which is where the damages expect
    // section 40 to begin.
    body.s("GEOMETRY").s(version).l(0).s("prog").s("1.0").l(0x01020304);
    return Section(1, 1, 0, 1, body.get());
}

// A two-byte body makes 18 bytes, so behind the usual header it fills offsets 47 to 64 and the
// next section starts at 65.
inline Bytes Section_40() { return Section(40, 1, 0, 1, ByteBuilder().i(1).get()); }

inline Bytes Setup_Sections() {
    ByteBuilder limits, tolerances;
    for (int k = 0; k < 3; ++k) limits.d(-250.0).d(250.0);
    for (int code : {4, 2, 0, 8, 4}) tolerances.i(code).d(0.0).d(0.0).d(0.0).d(0.002);
    // The order and sizes matter to the damage that removes section 100: section 123 has a body of
    // 1 + 4 + 2 bytes and takes 23 in all, and section 100 takes the 18 after it.
    return Section(123, 1, 0, 1, ByteBuilder().b(0).f(1.0f).i(6).get()) +
           Section(100, 1, 0, 1, ByteBuilder().i(3).get()) + Section(122, 1, 0, 1, limits.get()) +
           Section(90, 5, 0, 1, tolerances.get());
}

// One type section as the caller wants it written. The count is independent of the records, and
// any length prefix a record needs must already be in them, since the flag adds none.
struct HandSection {
    int type;
    uint32_t count;
    int flag;
    uint32_t number;
    Bytes records;
};

// The bytes together with the offsets a damage needs. Looking up a type in the map with at()
// throws if the file has no section of it.
struct HandFile {
    Bytes bytes;
    size_t directory_at = 0;   // the directory's header
    std::map<int, size_t> at;  // each type section's header, by type
    // A directory entry is a 2-byte code and a 4-byte file offset, so adding 2 to the result
    // reaches the offset. In the damage base the directory is at 356, which puts the entry of type
    // 13 at 356 + 16 + 78 = 450.
    size_t Entry(int type) const { return directory_at + 16 + 6 * static_cast<size_t>(type); }
};

// The header, section 40, the setup sections when asked for, the directory
// of the base registry and the sections in the order given.
inline HandFile Hand_File(const std::string &version, bool setup, const std::vector<HandSection> &sections) {
    HandFile out;
    out.bytes = Header_Section(version) + Section_40() + (setup ? Setup_Sections() : Bytes{});
    out.directory_at = out.bytes.size();
    // The directory precedes the sections but holds their absolute offsets, so these are worked
    // out first from its fixed size of 16 + 1536 bytes. In the damage base the first type section
    // lands at 356 + 1552 = 1908.
    size_t p = out.directory_at + 16 + 256 * 6;
    for (const HandSection &s : sections) {
        out.at[s.type] = p;
        p += 16 + s.records.size();
    }
    ByteBuilder directory;
    for (int t = 0; t < 256; ++t) {
        const auto code = kBaseCodes.find(t);
        const auto at = out.at.find(t);
        // A registered type keeps its code here even when the file has no section of it; only its
        // offset is then -1.
        directory.i(code == kBaseCodes.end() ? 0 : code->second);
        directory.l(at == out.at.end() ? -1 : static_cast<int64_t>(at->second));
    }
    out.bytes = out.bytes + Section(2, 256, 0, 1, directory.get());
    for (const HandSection &s : sections) {
        // The sections must be written in the same order as the loop above measured them, or the
        // directory offsets would be wrong. A type outside the base registry makes at() throw.
        out.bytes = out.bytes + Section(kBaseCodes.at(s.type), s.count, s.flag, s.number, s.records);
    }
    return out;
}

inline ByteBuilder &Identity_Model(ByteBuilder &b, int attr_index) {
    b.l(attr_index);
    // Elements 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
    for (int k = 0; k < 16; ++k) b.d(k % 5 == 0 ? 1.0 : 0.0);
    return b;
}

// An attribute record: its length prefix, the name, status, phys_dep,
// group_links, the user bits and word, colour, pen, user codes 3, 2, 4,
// the layers, user_long and model.
inline ByteBuilder &Attribute(ByteBuilder &b, const std::string &name, int status, int colour, int model) {
    // The prefix leaves out its own two bytes: the fixed fields, with the name's length byte, come
    // to 56, so "PT1" gives 59.
    b.i(56 + static_cast<int>(name.size())).s(name).b(status).b(0).i(0).b(0).b(0).i(0).i(colour).i(1);
    b.b(0).b(0).b(2).zeros(32).l(0).l(model);
    return b;
}

// Overwrites two bytes in place, low byte first. The file never grows, and at() throws if the
// offset lies past its end.
inline void Put16(Bytes &b, size_t at, int v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// Takes 64 bits so that 4000000000 fits; the low four bytes are stored, and -1 becomes four bytes
// of 0xFF.
inline void Put32(Bytes &b, size_t at, int64_t v) {
    for (int k = 0; k < 4; ++k) b.at(at + static_cast<size_t>(k)) = static_cast<uint8_t>(v >> (8 * k));
}

struct DamageCase {
    const char *name;
    // The result expected from loading the damaged bytes. In the table, 65 goes with the version
    // cases and 70 with block indices out of range.
    int32_t code;
    // Damages b, a copy of the file's bytes.
    std::function<void(const HandFile &, Bytes &)> damage;
};

// A file with a group and a text besides model 0, two points and their
// blocks: model 0's block is 0, the points' 1 and 2, the group's 3, the
// text's 4.
inline HandFile Damage_Base() {
    ByteBuilder model, attributes, points, group, text;
    Identity_Model(model, 0);
    // A block's index is its place in this list, which is what the first field of each model,
    // point, group and text refers to.
    for (const char *name : {"", "PT1", "PT2", "GRP1", "TEXT1"}) Attribute(attributes, name, 1, 0, -1);
    points.l(1).d(0).d(0).d(0).l(2).d(1).d(1).d(1);
    // The length is 4 + 24 + 2 = 30 bytes for block, box and member count, plus 6 for each of two
    // members. After the prefix the count is at offset 30 of the record and the first member's
    // code at 32.
    group.i(30 + 12).l(3).f(0).f(0).f(0).f(1).f(1).f(1).i(2).i(101).l(0).i(101).l(1);
    // This record has no length prefix although its section has flag 1. The length byte of "abc"
    // is at 4 + 36 + 1 + 1 + 4 = 46, where one damage writes 200.
    text.l(4).f(0).f(0).f(0).f(1).f(0).f(0).f(0).f(1).f(0).b(3).b(0).f(2.5f).s("abc");
    return Hand_File("2.02", true,
                     {{0, 2, 0, 3, points.get()},
                      {8, 1, 0, 2, model.get()},
                      {13, 1, 1, 2, text.get()},
                      {21, 1, 1, 2, group.get()},
                      {30, 5, 1, 1, attributes.get()}});
}

// Header offsets of the damage base: code 0, length 2, count 6, flag 10,
// number 12; a section's records start 16 after its header.
inline const std::vector<DamageCase> kDamages = {
    {"an empty file", 64, [](const HandFile &, Bytes &b) { b.clear(); }},
    {"a file shorter than a header", 64, [](const HandFile &, Bytes &b) { b.resize(10); }},
    {"a first section other than 1", 64, [](const HandFile &, Bytes &b) { Put16(b, 0, 2); }},
    {"another mark than GEOMETRY", 64, [](const HandFile &, Bytes &b) { b[17] = 'X'; }},
    {"version 2.03", 65, [](const HandFile &, Bytes &b) { b[29] = '3'; }},
    {"version 0.99", 65, [](const HandFile &, Bytes &b) { std::memcpy(&b[26], "0.99", 4); }},
    {"a version that is no number", 65, [](const HandFile &, Bytes &b) { b[27] = ','; }},
    {"a header longer than the file", 66, [](const HandFile &, Bytes &b) { Put32(b, 2, 1 << 30); }},
    {"a header with a byte after its fields", 68,
     [](const HandFile &, Bytes &b) {
         // Only the length changes, from 41 to 42; no byte is inserted.
         Put32(b, 2, 10 + 31 + 1);  // and section 40 is seen one byte late
     }},
    {"section 40 missing", 64, [](const HandFile &, Bytes &b) { b.erase(b.begin() + 47, b.begin() + 65); }},
    {"a setup section missing", 64,
     [](const HandFile &, Bytes &b) {
         b.erase(b.begin() + 65 + 23, b.begin() + 65 + 23 + 18);  // section 100
     }},
    {"the file ending before its directory", 67,
     [](const HandFile &f, Bytes &b) { b.resize(f.directory_at); }},
    {"a directory of 255 entries", 67,
     [](const HandFile &f, Bytes &b) { Put32(b, f.directory_at + 6, 255); }},
    {"a directory entry at the wrong offset", 67,
     [](const HandFile &f, Bytes &b) { Put32(b, f.Entry(13) + 2, static_cast<int64_t>(f.at.at(13)) + 1); }},
    {"a directory entry for a missing section", 67,
     [](const HandFile &f, Bytes &b) { Put32(b, f.Entry(3) + 2, static_cast<int64_t>(f.at.at(8))); }},
    {"a section the directory does not name", 67,
     [](const HandFile &f, Bytes &b) { Put32(b, f.Entry(21) + 2, -1); }},
    {"a directory entry with another code", 67,
     [](const HandFile &f, Bytes &b) { Put16(b, f.Entry(0), 999); }},
    {"an unknown section code", 47, [](const HandFile &f, Bytes &b) { Put16(b, f.at.at(13), 999); }},
    {"a group member of an unknown type", 47,
     [](const HandFile &f, Bytes &b) { Put16(b, f.at.at(21) + 16 + 32, 998); }},
    {"the last section longer than the file", 66,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(30) + 2, 1 << 20); }},
    {"a section too short for its header", 66,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(0) + 2, 4); }},
    {"4000000000 points in a small section", 68,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(0) + 6, 4000000000LL); }},
    {"one point more than the section holds", 68,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(0) + 6, 3); }},
    {"a point section with bytes left over", 68,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(0) + 6, 1); }},
    {"a group whose length disagrees with its members", 68,
     [](const HandFile &f, Bytes &b) { Put16(b, f.at.at(21) + 16, 30 + 6); }},
    {"a group of 65535 members in a short record", 68,
     [](const HandFile &f, Bytes &b) { Put16(b, f.at.at(21) + 16 + 30, 65535); }},
    {"a text running past its section", 68,
     [](const HandFile &f, Bytes &b) { b.at(f.at.at(13) + 16 + 46) = 200; }},
    {"an attribute record whose length disagrees with its name", 68,
     [](const HandFile &f, Bytes &b) { Put16(b, f.at.at(30) + 16, 57); }},
    {"a point section flagged as framed", 68,
     [](const HandFile &f, Bytes &b) { Put16(b, f.at.at(0) + 10, 1); }},
    {"two groups where the section holds one", 68,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(21) + 6, 2); }},
    {"records of a type that keeps none", 68,
     [](const HandFile &f, Bytes &b) {
         Put16(b, f.at.at(0), 102);  // lines
         // Both directory entries follow the changed code, so the directory still points at the
         // section and the type is what remains to refuse.
         Put32(b, f.Entry(0) + 2, -1);
         Put32(b, f.Entry(1) + 2, static_cast<int64_t>(f.at.at(0)));
     }},
    {"version 2.02 and a NUL", 65,
     [](const HandFile &, Bytes &b) {
         // The section length and the text's length byte grow with the inserted byte, so the
         // header stays consistent and only the version text differs. The insertion point, 30, is
         // just behind the four characters at 26 to 29.
         Put32(b, 2, 10 + 31 + 1);
         b[25] = 5;
         b.insert(b.begin() + 30, 0);
     }},
    {"version 02.02", 65,
     [](const HandFile &, Bytes &b) {
         Put32(b, 2, 10 + 31 + 1);
         b[25] = 5;
         b.insert(b.begin() + 26, '0');
     }},
    {"version 002.02", 65,
     [](const HandFile &, Bytes &b) {
         // Two characters are added this time, so the section length grows by 2 and the text
         // length becomes 6.
         Put32(b, 2, 10 + 31 + 2);
         b[25] = 6;
         b.insert(b.begin() + 26, 2, '0');
     }},
    {"a header section of two records", 68, [](const HandFile &, Bytes &b) { Put32(b, 6, 2); }},
    {"section 40 flagged as framed", 68, [](const HandFile &, Bytes &b) { Put16(b, 47 + 10, 1); }},
    {"the directory flagged as framed", 68,
     [](const HandFile &f, Bytes &b) { Put16(b, f.directory_at + 10, 1); }},
    {"a directory code for a type no database has", 67,
     [](const HandFile &f, Bytes &b) { Put16(b, f.Entry(7), 105); }},
    {"the directory code of a type every database has cleared", 67,
     [](const HandFile &f, Bytes &b) { Put16(b, f.Entry(2), 0); }},
    {"a directory code of a machining type changed", 67,
     [](const HandFile &f, Bytes &b) { Put16(b, f.Entry(40), 301); }},
    {"a section of no records", 68,
     [](const HandFile &, Bytes &b) {
         // A circle section with count 0 and no bytes, in its place and
         // named by the directory.
         ByteBuilder model, attributes, point;
         Identity_Model(model, 0);
         Attribute(attributes, "", 0, 0, -1);
         Attribute(attributes, "PT1", 1, 3, 0);
         point.l(1).d(1.5).d(-2.0).d(3.25);
         // The file is built anew, since a section inserted into the old bytes would shift those
         // behind it. The empty circle section still takes its 16-byte header: it starts at 1661
         // and the model section at 1677.
         b = Hand_File("2.02", false,
                       {{0, 1, 0, 2, point.get()},
                        {3, 0, 0, 1, {}},
                        {8, 1, 0, 2, model.get()},
                        {30, 2, 1, 1, attributes.get()}})
                 .bytes;
     }},
    {"type sections out of their order", 64,
     [](const HandFile &, Bytes &b) {
         ByteBuilder model, attributes, point;
         Identity_Model(model, 0);
         Attribute(attributes, "", 0, 0, -1);
         Attribute(attributes, "PT1", 1, 3, 0);
         point.l(1).d(1.5).d(-2.0).d(3.25);
         // Hand_File measures the sections in the order given, so the directory offsets are right
         // and the order 8, 0, 30 is the only thing wrong.
         b = Hand_File(
                 "2.02", false,
                 {{8, 1, 0, 2, model.get()}, {0, 1, 0, 2, point.get()}, {30, 2, 1, 1, attributes.get()}})
                 .bytes;
     }},
    {"an attribute index beyond the blocks", 70,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(13) + 16, 5); }},
    {"a model whose block is beyond the blocks", 70,
     [](const HandFile &f, Bytes &b) { Put32(b, f.at.at(8) + 16, -1); }},
};

}  // namespace hand

#endif
