// calls_seeds.cpp -- writes the seed corpus of the call-sequence fuzzer:
// sequences in its input format (calls_fuzz.cpp) that call every export
// with valid arguments, and hostile ones: extreme values, calls without a
// database, dangling references, refused counts, heap failures, streams
// opened and closed out of order.
//
//   calls_fuzz_seeds DIR      empties DIR, then fills it
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "calls_format.h"
#include "seed_dir.h"

using namespace callsfuzz;

namespace {

// Appends the encoding of calls and their arguments.
class Seq {
public:
    // The reference lasts only as long as the Seq. Put hands it to seeds::Put within one call, so
    // even a temporary such as Seq() in main is still alive when its bytes are used.
    const std::vector<uint8_t> &Bytes() const { return b_; }

    // Starts a call with its one-byte op. Nothing marks where a call ends, so the arguments
    // appended next must match in number and order what the op takes; one too few or too many
    // shifts the meaning of every byte after it.
    Seq &Do(Op op) { return Byte(op); }
    // Every other append method ends up here. Returning the Seq lets calls be chained, and a chain
    // appends from left to right.
    Seq &Byte(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    // Low byte first whatever the host's byte order: 0x1234 gives 34 12. U32 builds on this with
    // the low half first.
    Seq &U16(uint16_t v) { return Byte(static_cast<uint8_t>(v & 0xFF)).Byte(static_cast<uint8_t>(v >> 8)); }
    Seq &U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v & 0xFFFF)).U16(static_cast<uint16_t>(v >> 16));
    }

    // A double: small integers and multiples of 1/64 in their short forms.
    Seq &Num(double v) {
        // Whole numbers from -128 to 127 take two bytes: -3 gives kDInt8 and FD. Negative zero
        // also passes this test and would be written as plain 0, so a seed that needs its sign
        // uses Special(kDNegZero).
        if (v == std::floor(v) && v >= -128 && v <= 127)
            return Byte(kDInt8).Byte(static_cast<uint8_t>(static_cast<int8_t>(v)));
        // Multiplying by 64 is exact in binary, so f is whole just when v is a multiple of 1/64.
        // 0.5 gives 32, written as kDFrac 20 00; 128, too large for the form above, gives 8192,
        // written as kDFrac 00 20. The range ends just below 512.
        const double f = v * 64.0;
        if (f == std::floor(f) && f >= -32768 && f <= 32767) {
            return Byte(kDFrac).U16(static_cast<uint16_t>(static_cast<int16_t>(f)));
        }
        // What is left, 0.3 for example, keeps its exact bits: nine bytes with the tag. memcpy
        // reads the bits of a double without breaking the aliasing rules.
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Byte(kDRaw);
        return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    }
    // Takes the place of one Num: a single selector byte with no value behind it.
    Seq &Special(DoubleSel s) { return Byte(s); }
    Seq &Nums(std::initializer_list<double> vs) {
        for (double v : vs) Num(v);
        return *this;
    }
    // Picks the shortest form: 0 and -1 take one byte, 7 takes two, and 200, past the int8 range,
    // takes five: kIRaw C8 00 00 00.
    Seq &Int(int32_t v) {
        if (v == 0) return Byte(kIZero);
        if (v == -1) return Byte(kIMinusOne);
        if (v >= -128 && v <= 127) return Byte(kIInt8).Byte(static_cast<uint8_t>(static_cast<int8_t>(v)));
        return Byte(kIRaw).U32(static_cast<uint32_t>(v));
    }
    // A type of the pick list, or any other through the hostile form.
    Seq &Type(int32_t t) {
        // The byte written is the position in kPickTypes, not the type number, so reordering that
        // list changes what existing seed files mean.
        for (int k = 0; k < kPickTypeCount; ++k) {
            if (kPickTypes[k] == t) return Byte(static_cast<uint8_t>(k));
        }
        // 0xFF is the escape that announces a full Int; Index, Raw_Ref and Raw_Model use it in the
        // same way.
        return Byte(0xFF).Int(t);
    }
    // The element back places before the latest one of the type.
    Seq &Latest(uint8_t back = 0) { return Byte(back); }
    // The raw counterpart of Latest: 0xFF and then the number itself, so it can name an element
    // that does not exist. Latest must therefore not be given 255.
    Seq &Index(int32_t raw) { return Byte(0xFF).Int(raw); }
    Seq &Ref(int32_t type, uint8_t back = 0) { return Type(type).Latest(back); }
    // One escape covers both numbers. This is not the same encoding as Type followed by Index,
    // which would write a second 0xFF before the index.
    Seq &Raw_Ref(int32_t type, int32_t index) { return Byte(0xFF).Int(type).Int(index); }
    // n must stay below kPick, because Hostile_Count uses the values from kPick upwards for its
    // selectors.
    Seq &Count(uint8_t n) { return Byte(n); }
    Seq &Hostile_Count(CountSel s) { return Byte(static_cast<uint8_t>(kPick + s)); }
    // A model that exists (or -1).
    Seq &Model(int32_t m) { return Byte(static_cast<uint8_t>(m + 1)); }
    // For numbers the shifted byte of Model cannot hold, or that should be refused. Model writes
    // -1 as 0 and 0 as 1, which leaves 0xFF free as the escape.
    Seq &Raw_Model(int32_t m) { return Byte(0xFF).Int(m); }
    // The length is a single byte, so s may have at most 255 bytes; a longer text would be written
    // whole behind a wrapped length, and its tail read as further arguments. Str_Sel serves for
    // longer texts.
    Seq &Str(const std::string &s) {
        Byte(kSShort1).Byte(static_cast<uint8_t>(s.size()));
        for (char c : s) Byte(static_cast<uint8_t>(c));
        return *this;
    }
    Seq &Str_Sel(StringSel s) { return Byte(s); }
    // The leading 0 says that three numbers follow; Null_Vec writes its selector alone, with no
    // numbers.
    Seq &Vec(double x, double y, double z) { return Byte(0).Nums({x, y, z}); }
    Seq &Null_Vec() { return Byte(kVNull); }

    // Common calls.
    Seq &New_Db(int32_t flags = 0) { return Do(kNewDb).Int(flags); }
    // Refers to the latest element of the type, so it belongs directly after the call that makes
    // the element, before another of that type is made.
    Seq &Build(int32_t type) { return Do(kBuildAttrib).Type(type).Latest(); }
    Seq &Point(double x, double y, double z) { return Do(kPoint).Nums({x, y, z}); }
    Seq &Segment(double x1, double y1, double x2, double y2) {
        return Do(kSegment).Nums({x1, y1, 0, x2, y2, 0});
    }
    Seq &Save_Now(const std::string &name, int32_t setup) {
        return Do(kSaveNow).Str(name).Str("1").Int(7).Byte(static_cast<uint8_t>(setup));
    }

private:
    std::vector<uint8_t> b_;
};

void Put(const std::string &name, const Seq &s) { seeds::Put(name, s.Bytes()); }

// Every export once at least, with valid arguments.
Seq Every_Export() {
    Seq s;
    s.New_Db();
    // Layer 200 is past 127, so this also puts the five-byte form of Int into the corpus.
    s.Do(kInitDefault).Do(kSetPen).Int(3).Int(1).Do(kSetLayer).Int(1).Do(kSetLayer).Int(200);
    s.Do(kSetModel).Model(0);
    s.Point(1, 2, 0).Build(0);
    s.Segment(0, 0, 10, 0).Build(2);
    s.Do(kCircle).Nums({5, 5, 0, 2, 0, 0, 1}).Build(3);
    // The 0.5 belongs to kMTurned; forms such as kMIdentity and kMNull have no number of their
    // own. The 0 and 2 after it are the arc's own arguments.
    s.Do(kArc).Nums({0, 0, 1, -3}).Byte(kMTurned).Num(0.5).Nums({0, 2}).Byte(0).Build(4);
    s.Do(kText).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0).Str("seed").Num(2).Build(13);
    // Segment and arc must already exist here, since Ref counts back from the latest element of
    // each type.
    s.Do(kDimension).Byte(0).Byte(0).Count(2).Ref(2).Ref(4);
    s.Nums({0, 0, 0, 0, 0, 0, 10, 0, 5, -2, 1, 1, 0.5}).Byte(1).Build(15);
    s.Do(kProfile).Byte(0).Count(2).Ref(2).Ref(4).Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(1).Byte(0);
    s.Build(11);
    // A family names its type once and then lists elements without types, while the group below
    // gives a type with each member.
    s.Do(kFamily).Type(3).Count(1).Latest().Build(20);
    s.Do(kGroup).Count(3).Ref(13).Ref(15).Ref(0).Build(21);
    // The poles go in ahead of the spline that is built on them.
    s.Do(kPole).Vec(0, 0, 0).Byte(kPick + kR3);
    s.Do(kPole).Vec(3, 0, 0).Byte(kPick + kR3);
    // kAElement is followed by the element whose attributes are used, here the latest segment;
    // kADefault and kANull stand alone.
    s.Do(kSpline).Byte(0).Byte(3).Byte(0).Int(-1).Byte(kAElement).Type(2).Latest().Build(5);
    s.Do(kMatIdent).Byte(0).Nums({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    s.Do(kCreateModel).Byte(kMTurned).Nums({20, 0, 0}).Model(0).Build(8);
    s.Do(kSetModel).Model(1).Segment(0, 0, 0, 4).Build(2);
    s.Do(kGetAttrib).Type(0).Latest().Byte(kEPen).Byte(4).Byte(2);
    s.Do(kConfirm).Do(kMark).Type(2).Do(kMark).Type(31);
    s.Do(kOpenGeo).Byte(kPFile).Do(kSave).Str("seeds").Str("1").Int(1).Byte(1).Do(kCloseGeo);
    s.Save_Now("now", 0);
    s.Do(kCloseDb);
    return s;
}

// A second database: no model 0, so unbuilt blocks name a missing model.
Seq Reopened() {
    Seq s;
    s.New_Db(2).Do(kInitDefault).Point(1, 1, 1).Build(0).Do(kConfirm).Save_Now("first", 1);
    s.Do(kReopen).Int(8);
    s.Point(2, 2, 2);  // unbuilt: its block says model 0
    // A parent of -1 is written as byte 0. The model has to be made before the default attributes
    // and the segment that follow it.
    s.Do(kCreateModel).Byte(kMIdentity).Model(-1).Do(kInitDefault).Segment(0, 0, 1, 1).Build(2);
    s.Do(kCloseDb).Point(3, 3, 3).Do(kNewDb).Int(0).Point(4, 4, 4).Build(0);
    return s;
}

// NaN, infinities, huge and tiny values, long texts, refused arguments.
Seq Hostile_Values() {
    Seq s;
    s.New_Db().Do(kInitDefault);
    // Each selector replaces exactly one coordinate, so the call keeps its shape and the calls
    // after it are still read as intended.
    s.Do(kPoint).Special(kDNaN).Special(kDInf).Special(kDNegInf).Build(0);
    s.Do(kSegment).Special(kDMax).Special(kDNegMax).Special(kDMin).Special(kDDenorm).Special(kDHuge).Special(
        kDNaN);
    // Centre x is NaN, the radius infinite and the normal all zero.
    s.Do(kCircle).Special(kDNaN).Num(0).Num(0).Special(kDInf).Num(0).Num(0).Num(0);
    s.Do(kArc).Nums({0, 0, 0}).Special(kDInf).Byte(kMValues);
    // The nine values kMValues needs for an arc: NaN at the five even places, negative zero at the
    // four odd ones. For a model the same selector needs sixteen.
    for (int k = 0; k < 9; ++k) s.Special(k % 2 == 0 ? kDNaN : kDNegZero);
    s.Special(kDInf).Special(kDNegInf).Byte(1);
    s.Do(kArc).Nums({1, 1, 1, -2}).Byte(kMIdentity).Special(kDHuge).Special(kDNegMax).Byte(0xFF).Build(4);
    s.Do(kArc).Nums({1, 1, 1, 2}).Byte(kMNull).Nums({0, 1}).Byte(0);
    // One byte selects the long text, which keeps the seed small.
    s.Do(kText).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0).Str_Sel(kS70000).Special(kDNaN).Build(13);
    s.Do(kText).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0).Str_Sel(kS256).Special(kDMax);
    s.Do(kText).Vec(0, 0, 0).Null_Vec().Vec(0, 1, 0).Str_Sel(kSNull).Num(1);
    s.Do(kText).Vec(0, 0, 0).Vec(0, 0, 1).Vec(0, -1, 0).Str_Sel(kSNull).Num(1);
    s.Do(kDimension).Byte(3).Byte(1).Hostile_Count(kNAll);
    s.Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0);
    s.Do(kDimension).Byte(3).Byte(1).Hostile_Count(kNNullArray).Byte(2);
    s.Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0);
    s.Do(kProfile).Byte(7).Hostile_Count(kNZeroNull);
    for (int k = 0; k < 12; ++k) s.Special(kDNaN);
    s.Byte(3).Byte(3);
    s.Do(kFamily).Type(300).Count(0).Do(kFamily).Type(-1).Count(1).Latest();
    // The low 16 bits of this type are 0, so code that cut it to 16 bits would take it for a
    // point.
    s.Do(kGroup).Count(1).Raw_Ref(0x7FFF0000, 0);
    s.Do(kCreateModel).Byte(kMNull).Model(0).Do(kCreateModel).Byte(kMIdentity).Raw_Model(5);
    s.Do(kCreateModel).Byte(kMValues);
    for (int k = 0; k < 16; ++k) s.Special(kDNaN);
    s.Model(0);
    s.Do(kPole).Null_Vec().Byte(0).Do(kPole).Vec(0, 0, 0).Byte(kPick + kR3);
    s.Do(kSpline).Byte(0).Byte(kPick + kC2).Byte(0).Int(0).Byte(kADefault);
    s.Do(kSpline).Byte(0).Byte(kPick + kC4097).Byte(0).Int(0).Byte(kADefault);
    // 0xFF and Int(-5) are what Index(-5) writes: a raw first pole that is negative.
    s.Do(kSpline).Byte(0).Byte(0).Byte(0xFF).Int(-5).Int(0).Byte(kADefault);
    s.Do(kSpline).Byte(0).Byte(0).Byte(0).Int(0).Byte(kANull);
    // First a bad type with a plausible index, then a good type with a bad index.
    s.Do(kBuildAttrib).Type(-32768).Index(0).Do(kBuildAttrib).Type(0).Index(-1);
    s.Do(kGetAttrib).Type(31).Latest().Byte(kENone).Do(kMark).Type(-3).Do(kMark).Type(256);
    s.Do(kSetPen).Int(0x12345678).Int(-1).Do(kSetLayer).Int(-1).Do(kSetLayer).Int(0x7FFFFFFF);
    s.Do(kGetAttrib).Type(0).Latest().Byte(kEName);
    for (int k = 0; k < 12; ++k) s.Byte('N');
    s.Do(kConfirm);
    s.Do(kSaveNow).Str_Sel(kS256).Str("v").Int(0).Byte(0);
    s.Do(kSaveNow).Str_Sel(kS255).Str_Sel(kS255).Int(-1).Byte(1);
    s.Do(kSaveNow).Str_Sel(kSNull).Str_Sel(kSNull).Int(0).Byte(1);
    return s;
}

// Calls without a database, after a close, and streams out of order.
Seq No_Database() {
    Seq s;
    s.Point(1, 2, 3).Do(kText).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0).Str("t").Num(1);
    s.Do(kSpline).Byte(0).Byte(1).Byte(0).Int(0).Byte(kADefault);
    s.Do(kGetAttrib).Type(0).Index(0).Byte(kEModel).Model(-1).Build(0).Do(kConfirm).Do(kMark).Type(0);
    // Both closes come with nothing opened before them in this sequence.
    s.Do(kSave).Str("p").Str("v").Int(0).Byte(1).Do(kCloseGeo).Do(kCloseDb);
    s.Save_Now("no registry", 1);
    s.New_Db().Do(kCloseDb).Point(1, 2, 3);
    s.Do(kPole).Vec(0, 0, 0).Byte(kPick + kR3);
    s.Do(kSpline).Byte(0).Byte(0).Byte(0).Int(0).Byte(kADefault);  // no scratch buffer: refused
    s.Do(kOpenGeo).Byte(kPFile).Do(kOpenGeo).Byte(kPFile).Do(kSave).Str("a").Str("b").Int(0).Byte(0);
    s.Do(kSave).Str("again").Str("b").Int(0).Byte(1).Do(kCloseGeo).Do(kCloseGeo);
    s.Do(kOpenGeo).Byte(kPMissingDir).Do(kOpenGeo).Byte(kPDirectory).Do(kOpenGeo).Byte(kPEmpty);
    s.Do(kOpenGeo).Byte(kPFile).Do(kOpenGeo).Byte(kPNull).Do(kCloseGeo).Do(kCloseGeo);
    s.Do(kSave).Str_Sel(kS70000).Str("v").Int(0).Byte(0);
    return s;
}

// References to elements that are not there, and models that are not.
Seq Dangling() {
    Seq s;
    s.New_Db().Do(kInitDefault).Point(0, 0, 0).Build(0);
    // Only point 0 exists, so each reference misses in its own way: index past the end, a type
    // with no elements, a type whose low 16 bits are 2, and a negative index.
    s.Do(kGroup).Count(4).Raw_Ref(0, 5).Raw_Ref(7, 0).Raw_Ref(0x10002, 0).Raw_Ref(2, -1);
    s.Do(kFamily).Type(1).Count(2).Index(0).Index(-1);
    s.Do(kDimension).Byte(0).Byte(0).Count(1).Raw_Ref(0, 1);
    s.Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0);
    s.Do(kProfile).Byte(0).Count(2).Ref(30).Ref(8).Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0).Byte(0);
    s.Do(kGetAttrib).Type(0).Latest().Byte(kEModel).Raw_Model(99);
    s.Do(kSetModel).Raw_Model(50).Segment(0, 0, 1, 0).Build(2);
    s.Do(kSetModel).Model(0).Do(kBuildAttrib).Type(8).Latest();  // model 0 its own
                                                                 // parent
    s.Do(kConfirm).Save_Now("dangling", 0);
    s.Do(kGetAttrib).Type(2).Latest().Byte(kEAll);
    // A spread of byte values: since 37 is odd, the 72 bytes are all different after wrapping, as
    // with k = 7, where 259 becomes 3.
    for (int k = 0; k < 72; ++k) s.Byte(static_cast<uint8_t>(k * 37));
    return s;
}

// The largest counts: a spline of 4096 poles, and member lists whose
// members are the rest of the input (so they come last).
Seq Limits() {
    Seq s;
    s.New_Db().Do(kInitDefault).Point(0, 0, 0);
    s.Do(kPole).Vec(0, 0, 0).Byte(kPick + kR4096);
    s.Do(kSpline).Byte(1).Byte(kPick + kC4096).Byte(0).Int(3).Byte(kADefault).Build(5);
    // One pole more than were added above.
    s.Do(kSpline).Byte(1).Byte(kPick + kC4097).Byte(0).Int(3).Byte(kADefault);
    // No members are written after these counts: the next call or argument follows at once. With
    // kNMax at the end, the bytes behind it would be taken as members.
    s.Do(kGroup).Hostile_Count(kNMaxPlus1).Do(kDimension).Byte(0).Byte(0).Hostile_Count(kNMaxPlus1);
    s.Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0);
    s.Do(kConfirm).Save_Now("limits", 0);
    s.Do(kFamily).Type(0).Hostile_Count(kNMax);
    return s;
}

// Heap failures.
Seq Faults() {
    Seq s;
    s.New_Db().Do(kInitDefault);
    // kFault goes ahead of the calls it is meant to hit and is given again before each later
    // target.
    s.Do(kFault).Byte(0).Byte(1).Point(1, 1, 1);
    s.Do(kText).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0).Str("lost").Num(1);
    s.Do(kOpenGeo).Byte(kPFile).Do(kCloseGeo);
    s.New_Db().Point(1, 1, 1).Build(0);
    s.Do(kFault).Byte(1).Byte(0).Do(kDimension).Byte(0).Byte(0).Count(1).Ref(0);
    s.Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0);
    s.Do(kFault).Byte(0).Byte(0).Do(kText).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0).Str("no copy").Num(1);
    s.Do(kFault).Byte(0).Byte(0).Do(kCreateModel).Byte(kMIdentity).Model(0);
    // kRByte16 takes one further byte, here 20, where kR3 takes none.
    s.Do(kFault).Byte(2).Byte(1).Do(kPole).Vec(0, 0, 0).Byte(kPick + kRByte16).Byte(20);
    s.Do(kSpline).Byte(0).Byte(0).Byte(0).Int(0).Byte(kADefault);
    s.Do(kGroup).Count(2).Ref(0).Ref(0).Do(kProfile).Byte(0).Count(1).Ref(0);
    s.Nums({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Byte(0).Byte(0);
    s.Do(kConfirm);
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    // Must precede the first Put, because it empties the folder that the seeds go into.
    if (!seeds::Open(argc, argv, "calls_fuzz_seeds")) return 2;
    Put("every-export", Every_Export());
    Put("reopened", Reopened());
    Put("hostile-values", Hostile_Values());
    Put("no-database", No_Database());
    Put("dangling", Dangling());
    Put("limits", Limits());
    Put("faults", Faults());
    // A Seq without calls gives the zero-length input.
    Put("empty", Seq());
    seeds::Report("calls_fuzz_seeds");
    return 0;
}
