// pack.cpp -- the scene as typed arrays for the canvas viewer.
#include "pack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plane.h"
#include "text.h"
#include "view.h"

namespace viewer {
namespace {

using geofmt::Format;
using geofmt::kPi;
using geofmt::kTwoPi;
using geofmt::V3;

// Primitive kinds as the page reads them (each takes as many floats as its
// role string below has letters; a curve a run of points).
enum Kind { kSeg, kCircle, kArc, kEllipse, kFill, kCross, kText, kCurve, kKinds };
// What each float is: p a point's coordinate (offset by the centre), l a
// length (scaled), n an angle, a unit direction or a ratio (kept). A
// text's width is in heights; a curve is a run of points.
const char *const kRoles[kKinds] = {"pppp", "ppl", "pplnn", "ppllllnn", "pppppp", "pp", "ppnnnnln", "pp"};

using scene::P2;
using view::Prim;

// A column of numbers as runs of arithmetic sequences.
class Runs {
public:
    // Extends the open run while values keep its step, and otherwise starts a new one. The second
    // value sets the step, whatever it is: 5, 6, 7, 9 gives a run at index 0 (first 5, step 1) and
    // another at index 3 (first 9). The test multiplies from the first value instead of adding up
    // steps, so rounding does not pile up along a long run.
    void Add(double v) {
        if (len_ == 1) {
            step_ = v - first_;
            len_ = 2;
        } else if (len_ > 1 && v == first_ + step_ * static_cast<double>(len_)) {
            ++len_;
        } else {
            // The old run must be stored before its fields are reused. n_ still counts the values
            // before v here, so it is the index of v.
            Flush();
            start_ = n_;
            first_ = v;
            step_ = 0;
            len_ = 1;
        }
        ++n_;
    }
    // Closes the last run; its values then shifted by value_shift and its
    // indices by index_shift, appended to to.
    void Append_To(Runs &to, uint64_t index_shift, double value_shift) {
        // The last run is still open and would be missing from the copied lists.
        Flush();
        for (size_t k = 0; k < starts_.size(); ++k) {
            to.starts_.push_back(starts_[k] + index_shift);
            // Shifting a run moves its values by the same amount, so the step is copied unchanged.
            // Adjoining runs are not merged across the seam.
            to.values_.push_back(values_[k] + value_shift);
            to.steps_.push_back(steps_[k]);
        }
        to.n_ += n_;
    }
    uint64_t Size() const { return n_; }
    const std::vector<uint64_t> &Starts() const { return starts_; }
    const std::vector<double> &Values() const { return values_; }
    const std::vector<double> &Steps() const { return steps_; }

private:
    // Does nothing when no run is open, which lets the first Add and a repeated call go through. A
    // run of one value gets step 0.
    void Flush() {
        if (len_ == 0) return;
        starts_.push_back(start_);
        values_.push_back(first_);
        steps_.push_back(len_ > 1 ? step_ : 0.0);
        len_ = 0;
    }
    std::vector<uint64_t> starts_;
    std::vector<double> values_, steps_;
    uint64_t n_ = 0, start_ = 0, len_ = 0;
    double first_ = 0, step_ = 0;
};

// The primitives of one layer group in one style.
struct Batch {
    int group = -1;
    int colour = 0;
    int flags = 0;  // 1 thin, 2 dashed
    // Kept as doubles until Finish has subtracted the centre; narrowing to float earlier would
    // lose the digits of a drawing far from the origin.
    std::vector<double> f[kKinds];
    // For each primitive, the number of its element within the layer group. Finish turns it into
    // the number within the whole drawing.
    Runs element[kKinds];
    // One entry in text per text primitive (string id and anchor), and one in curve_points per
    // curve (its number of points).
    std::vector<uint32_t> text, curve_points;
};

// The elements of one layer group: their columns.
struct Columns {
    uint64_t count = 0;
    Runs kind, record, attr, prefix, number, info;
    std::vector<size_t> batches;  // indices into the batch list, in first use
};

// Numbers distinct strings in order of first use and joins their bytes without terminators. Adding
// "ab", "c", "ab" gives ids 0, 1, 0, the blob "abc" and the offsets 0, 2, 3.
class Strings {
public:
    uint32_t Id(const std::string &s) {
        auto it = ids_.find(s);
        if (it != ids_.end()) return it->second;
        const auto id = static_cast<uint32_t>(offsets_.size());
        ids_.emplace(s, id);
        offsets_.push_back(static_cast<uint32_t>(blob_.size()));
        blob_.insert(blob_.end(), s.begin(), s.end());
        return id;
    }
    // Adds the blob's end as a last offset, so that string k runs from offset k to offset k + 1,
    // the last string included.
    std::vector<uint32_t> Offsets() const {
        std::vector<uint32_t> o = offsets_;
        o.push_back(static_cast<uint32_t>(blob_.size()));
        return o;
    }
    const std::vector<uint8_t> &Blob() const { return blob_; }

private:
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<uint32_t> offsets_;
    std::vector<uint8_t> blob_;
};

// The view's elements, as the view hands them (group by group), sorted
// into batches.
class Packer : public view::Painter {
public:
    // The attribute texts are numbered before the painting starts and so take the lowest ids. Both
    // vectors are held by reference and must outlive the packer.
    Packer(const std::vector<std::string> &attribute_json, const std::vector<uint32_t> &attribute_of_record)
        : attribute_json_(attribute_json), attribute_of_record_(attribute_of_record) {
        for (const std::string &j : attribute_json_) info_ids_.push_back(strings_.Id(j));
    }

    // Keeps a pointer, not a copy: Element and Finish read the frame through it, so it must stay
    // alive until Finish returns.
    void Begin(const view::Frame &f) override { frame_ = &f; }
    void Banner(const view::Frame &) override {}
    void Group(int) override {}
    void End_Group(int) override {}
    void End() override {}

    // Sets local_ and batch_, which the Draw calls that follow rely on. Four of the six columns
    // get their value here and the other two in End_Element, so both must run once per element or
    // the columns lose step with one another.
    void Element(const view::Item &e, const view::Frame &) override {
        const int group = e.group;
        // Group -1 (no layer) takes slot 0 and groups 0 to 255 take slots 1 to 256.
        Columns &g = groups_[static_cast<size_t>(group + 1)];
        local_ = static_cast<double>(g.count++);
        g.kind.Add(static_cast<double>(e.cls));
        g.record.Add(static_cast<double>(e.record));
        g.attr.Add(e.attr >= 0 ? static_cast<double>(e.attr) : -1.0);
        double info = -1;
        // An attribute index beyond the table leaves info at -1, the same as an element without an
        // attribute record.
        if (e.attr >= 0 && static_cast<uint64_t>(e.attr) < attribute_of_record_.size()) {
            const uint32_t k = attribute_of_record_[static_cast<size_t>(e.attr)];
            if (k < info_ids_.size()) info = info_ids_[k];
        }
        g.info.Add(info);
        const int colour = e.attr >= 0 ? static_cast<int>(e.colour % 16) : 0;
        // A batch keeps just this thin flag, not the pen's width; the two widths themselves go
        // into the meta JSON.
        const int flags = (e.pen.width != frame_->stroke ? 1 : 0) | (e.pen.dashed ? 2 : 0);
        batch_ = &Batch_Of(g, group, colour, flags);
        ++elements_;
        primitives_ += e.prims;
    }

    // The floats appended here must match the kind's string in kRoles in number and order, since
    // Finish finds the meaning of a float from its position alone.
    void Draw(const Prim &p, const view::Pen &) override {
        const Kind kind = Kind_Of(p);
        Batch &b = *batch_;
        std::vector<double> &f = b.f[kind];
        // Added once per primitive, so the size of this column is also the batch's count of that
        // kind.
        b.element[kind].Add(local_);
        switch (p.kind) {
            case Prim::Kind::kCircle:
                f.insert(f.end(), {p.pts[0].x, p.pts[0].y, p.r});
                break;
            case Prim::Kind::kArc:
                f.insert(f.end(), {p.pts[0].x, p.pts[0].y, p.r, p.a0, p.sweep});
                break;
            case Prim::Kind::kEllipse:
                f.insert(f.end(), {p.pts[0].x, p.pts[0].y, p.pts[1].x, p.pts[1].y, p.pts[2].x, p.pts[2].y,
                                   p.a0, p.sweep});
                break;
            case Prim::Kind::kText:
                f.insert(f.end(), {p.pts[0].x, p.pts[0].y, p.pts[1].x, p.pts[1].y, p.pts[2].x, p.pts[2].y,
                                   p.size, p.r});
                // The anchor takes the two low bits and must be below 4. String 5 with anchor 2 is
                // stored as 22: 22 / 4 gives 5, remainder 2.
                b.text.push_back(strings_.Id(p.text) * 4 + static_cast<uint32_t>(p.anchor));
                break;
            case Prim::Kind::kBezier:
                // A curve has no fixed number of floats, so its point count is needed to find
                // where the next curve begins.
                b.curve_points.push_back(static_cast<uint32_t>(p.pts.size()));
                for (const P2 &q : p.pts) f.insert(f.end(), {q.x, q.y});
                break;
            case Prim::Kind::kLine:
            case Prim::Kind::kFill:
            case Prim::Kind::kCross:
                for (const P2 &q : p.pts) f.insert(f.end(), {q.x, q.y});
                break;
        }
    }

    // The name after the texts, so that the strings are numbered as the
    // element's texts and name come.
    void End_Element(const view::Item &e) override {
        Columns &g = groups_[static_cast<size_t>(e.group + 1)];
        // The name: a prefix and a trailing number without leading zeros.
        double prefix = -1, number = -1;
        if (!e.name.empty()) {
            // Scans back over the trailing digits, then forward over leading zeros, which stay in
            // the prefix so that prefix and number joined give the name again. "REF2" becomes
            // "REF" and 2; "P007" becomes "P00" and 7.
            size_t cut = e.name.size();
            while (cut > 0 && e.name[cut - 1] >= '0' && e.name[cut - 1] <= '9') --cut;
            while (cut < e.name.size() && e.name[cut] == '0' && cut + 1 < e.name.size()) ++cut;
            // Up to 15 digits, a number and the step between two such numbers are exact in a
            // double. Longer ones stay in the prefix as text.
            if (cut < e.name.size() && e.name.size() - cut <= 15 && e.name[cut] != '0') {
                number = std::stod(e.name.substr(cut));
            } else if (cut + 1 == e.name.size() && e.name[cut] == '0' &&
                       (cut == 0 || e.name[cut - 1] < '0' || e.name[cut - 1] > '9')) {
                // A lone zero counts as a number, so "A0" becomes "A" and 0. "A00" fails the test,
                // because a digit stands before its last zero, and is kept whole.
                number = 0;
            } else {
                // No usable number: the whole name is the prefix and number stays -1.
                cut = e.name.size();
            }
            prefix = strings_.Id(e.name.substr(0, cut));
        }
        g.prefix.Add(prefix);
        g.number.Add(number);
    }

    Packed Finish();

private:
    static Kind Kind_Of(const Prim &p) {
        switch (p.kind) {
            case Prim::Kind::kLine:
                return kSeg;
            case Prim::Kind::kFill:
                return kFill;
            case Prim::Kind::kCircle:
                return kCircle;
            case Prim::Kind::kArc:
                return kArc;
            case Prim::Kind::kEllipse:
                return kEllipse;
            case Prim::Kind::kBezier:
                return kCurve;
            case Prim::Kind::kCross:
                return kCross;
            case Prim::Kind::kText:
                return kText;
        }
        return kSeg;
    }

    // Searches the batches of this group alone, so elements of one style in two groups land in two
    // batches. A new batch goes to the end of the group's list.
    Batch &Batch_Of(Columns &g, int group, int colour, int flags) {
        for (size_t k : g.batches) {
            if (batches_[k]->colour == colour && batches_[k]->flags == flags) return *batches_[k];
        }
        batches_.emplace_back(new Batch);
        Batch &b = *batches_.back();
        b.group = group;
        b.colour = colour;
        b.flags = flags;
        g.batches.push_back(batches_.size() - 1);
        return b;
    }

    const std::vector<std::string> &attribute_json_;
    const std::vector<uint32_t> &attribute_of_record_;
    std::vector<uint32_t> info_ids_;
    Strings strings_;
    const view::Frame *frame_ = nullptr;
    double local_ = 0;
    Batch *batch_ = nullptr;
    Columns groups_[257];  // by group + 1
    // Held by pointer so that batch_ and the returned references stay valid when the vector grows.
    std::vector<std::unique_ptr<Batch>> batches_;
    uint64_t elements_ = 0, primitives_ = 0;
};

// Writes the arrays after a JSON head.
class Writer {
public:
    // Pads to 8 bytes, then records the type, byte offset and element count under the name. After
    // an array of three u32 (12 bytes at 0), the next one starts at 16. Offsets count from the
    // start of the data, not of the file, because the head's length is not known yet.
    template <class T>
    void Array(const std::string &name, const char *type, const std::vector<T> &v) {
        while (data_.size() % 8 != 0) data_.push_back(0);
        dir_ += Format("%s\"%s\": [\"%s\", %zu, %zu]", dir_.empty() ? "" : ", ", name.c_str(), type,
                       data_.size(), v.size());
        const size_t at = data_.size();
        data_.resize(at + v.size() * sizeof(T));
        // The data pointer of an empty vector may be null, which memcpy does not accept even for
        // zero bytes.
        if (!v.empty()) std::memcpy(data_.data() + at, v.data(), v.size() * sizeof(T));
    }
    // Reads the closed runs only, so r must have been filled through Append_To; a run left open by
    // Add would be missing.
    void Runs_Of(const std::string &name, const Runs &r) {
        std::vector<uint32_t> starts(r.Starts().begin(), r.Starts().end());
        Array(name + ".start", "u32", starts);
        Array(name + ".value", "f64", r.Values());
        Array(name + ".step", "f64", r.Steps());
    }
    // Lays out a 4-byte length, the JSON head, spaces up to a multiple of 8, then the data. The
    // length leaves out the padding, so a reader rounds 4 + length up: a head of 21 bytes ends at
    // 25 and the data starts at 32. That keeps the arrays aligned within the whole buffer.
    std::vector<uint8_t> Bytes(const std::string &meta) const {
        const std::string head = "{" + meta + ", \"arrays\": {" + dir_ + "}}";
        std::vector<uint8_t> out(4);
        const auto n = static_cast<uint32_t>(head.size());
        for (int k = 0; k < 4; ++k) out[static_cast<size_t>(k)] = static_cast<uint8_t>(n >> (8 * k));
        out.insert(out.end(), head.begin(), head.end());
        while (out.size() % 8 != 0) out.push_back(' ');
        out.insert(out.end(), data_.begin(), data_.end());
        return out;
    }

private:
    std::string dir_;
    std::vector<uint8_t> data_;
};

std::string Num(double v) { return geofmt::Json_Number(v); }

// Joins the groups and batches into flat arrays. To be called once, after the painting, since it
// empties the batches' floats as it goes.
Packed Packer::Finish() {
    // The view box as the view's frame has it.
    const view::Frame &fr = *frame_;
    const double x0 = fr.x0, w = fr.w, span = fr.span, band = fr.band, top = fr.top, full_h = fr.h;
    // Coordinates relative to the centre, in a unit that keeps them within
    // the range of a float.
    const double cx = x0 + w / 2, cy = top + full_h / 2;
    double unit = 1;
    // A power of two near the span, so that dividing by it normally changes the exponent and not
    // the digits. A span of 1e31 gives 2^102, and the scaled span is about 1.97.
    if (span > 1e30 || span < 1e-30) unit = std::ldexp(1.0, std::ilogb(span));
    const auto X = [&](double v) { return (v - cx) / unit; };
    const auto Y = [&](double v) { return (v - cy) / unit; };

    Writer out;
    Runs element_cols[6];
    Runs prim_element[kKinds];
    std::vector<float> floats[kKinds];
    std::vector<uint32_t> texts, curve_points;
    std::string batch_json, group_json;
    uint64_t first = 0;
    for (int gi = 0; gi <= 256; ++gi) {
        // Visits slots 1 to 256 first and slot 0 last, which puts the elements on no layer at the
        // end.
        Columns &g = groups_[static_cast<size_t>(gi < 256 ? gi + 1 : 0)];
        if (g.count == 0) continue;
        const int group = gi < 256 ? gi : -1;
        // The order here must match kColumns below, which names the joined columns by position.
        Runs *cols[6] = {&g.kind, &g.record, &g.attr, &g.prefix, &g.number, &g.info};
        for (int c = 0; c < 6; ++c) cols[c]->Append_To(element_cols[c], first, 0);
        group_json +=
            Format("%s[%d, %llu, %llu]", group_json.empty() ? "" : ", ", group,
                   static_cast<unsigned long long>(first), static_cast<unsigned long long>(g.count));
        // Batch entries hold group, colour, flags and one count per kind, but no offsets. A
        // batch's place in the arrays is the sum of the counts before it, so floats, texts and
        // curve points must be appended in this same order.
        for (size_t bi : g.batches) {
            Batch &b = *batches_[bi];
            batch_json += Format("%s[%d, %d, %d", batch_json.empty() ? "" : ", ", b.group, b.colour, b.flags);
            for (int k = 0; k < kKinds; ++k) {
                const uint64_t n = b.element[k].Size();
                batch_json += Format(", %llu", static_cast<unsigned long long>(n));
                // Moves element numbers from the group to the drawing: with first at 10, a run
                // starting at 0 with step 1 becomes one starting at 10 with step 1.
                b.element[k].Append_To(prim_element[k], prim_element[k].Size(), static_cast<double>(first));
                const std::vector<double> &f = b.f[k];
                std::vector<float> &to = floats[k];
                // Each float's role: a point's x or y, a length, or neither.
                const char *const role = kRoles[k];
                const size_t stride = std::strlen(role);
                for (size_t j = 0; j < f.size(); ++j) {
                    const size_t at = j % stride;
                    // An even position is an x and an odd one a y, which holds because the points
                    // stand in pairs at the front of each role string.
                    const double v = role[at] == 'p'   ? (at % 2 == 0 ? X(f[j]) : Y(f[j]))
                                     : role[at] == 'l' ? f[j] / unit
                                                       : f[j];
                    to.push_back(static_cast<float>(v));
                }
                // Swapping with an empty vector gives the memory back, which clear() need not do,
                // so the doubles of finished batches do not pile up beside the floats.
                std::vector<double>().swap(b.f[k]);
            }
            batch_json += "]";
            texts.insert(texts.end(), b.text.begin(), b.text.end());
            curve_points.insert(curve_points.end(), b.curve_points.begin(), b.curve_points.end());
        }
        // Must follow the batch loop, which still needs the number of this group's first element.
        first += g.count;
    }
    static const char *const kColumns[6] = {"kind", "record", "attr", "prefix", "number", "info"};
    for (int c = 0; c < 6; ++c) out.Runs_Of(kColumns[c], element_cols[c]);
    for (int k = 0; k < kKinds; ++k) {
        // The array names carry the numeric value of Kind, so reordering that enum changes the
        // format.
        out.Array(Format("f%d", k), "f32", floats[k]);
        out.Runs_Of(Format("e%d", k), prim_element[k]);
    }
    out.Array("texts", "u32", texts);
    out.Array("curves", "u32", curve_points);
    out.Array("strings", "u8", strings_.Blob());
    out.Array("string_at", "u32", strings_.Offsets());

    std::string meta = Format("\"elements\": %llu", static_cast<unsigned long long>(elements_));
    meta += ", \"unit\": " + Num(unit) + ", \"centre\": [" + Num(cx) + ", " + Num(cy) + "]";
    // The corner is shifted and scaled like a point; width and height are lengths and are just
    // scaled.
    meta += ", \"box\": [" + Num(X(x0)) + ", " + Num(Y(top)) + ", " + Num(w / unit) + ", " +
            Num(full_h / unit) + "]";
    meta += ", \"stroke\": " + Num(fr.stroke / unit) + ", \"thin\": " + Num(fr.thin / unit) +
            ", \"cross\": " + Num(fr.cross / unit);
    meta += ", \"palette\": [";
    for (int k = 0; k < 16; ++k) meta += std::string(k ? ", \"" : "\"") + view::kPalette[k] + "\"";
    meta += "], \"classes\": [";
    for (size_t k = 0; k < scene::kClassCount; ++k)
        meta += std::string(k ? ", \"" : "\"") + scene::kClassNames[k] + "\"";
    meta += "], \"groups\": [" + group_json + "], \"batches\": [" + batch_json + "]";
    // The banner as the view has it: its band, its lines cut to fit.
    if (!fr.banner.empty()) {
        meta += ", \"banner\": {\"box\": [" + Num(X(x0)) + ", " + Num(Y(top)) + ", " + Num(w / unit) + ", " +
                Num(band / unit) + "], \"errors\": " + (fr.errors ? "true" : "false") +
                Format(", \"problems\": %zu", fr.problems) + ", \"font\": " + Num(fr.font / unit) +
                ", \"x\": " + Num(X(x0 + 0.5 * fr.font)) + ", \"lines\": [";
        for (size_t k = 0; k < fr.banner.size(); ++k) {
            meta += (k ? ", [" : "[") + Num(Y(top + fr.line * static_cast<double>(k + 1))) + ", " +
                    geofmt::Json_String(fr.banner[k]) + "]";
        }
        meta += "]}";
    }
    Packed p;
    p.bytes = out.Bytes(meta);
    p.elements = elements_;
    p.primitives = primitives_;
    return p;
}

}  // namespace

// attribute_json holds distinct texts, and attribute_of_record gives for a record index the
// position of its text in that list.
Packed Pack(const scene::Scene &drawing, const std::vector<std::string> &attribute_json,
            const std::vector<uint32_t> &attribute_of_record) {
    const view::View v(drawing);
    Packer packer(attribute_json, attribute_of_record);
    v.Paint_In_Scene_Order(packer);  // the strings numbered as they come in the scene
    return packer.Finish();
}

// Turns three bytes into four digits. Missing bytes at the end count as zero and their digits
// become "=": the single byte 0x4D gives "TQ==".
void Base64(const std::vector<uint8_t> &bytes, geofmt::Out &out) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string chunk;
    chunk.reserve(64 * 1024 + 4);
    const size_t n = bytes.size();
    for (size_t k = 0; k < n; k += 3) {
        const uint32_t b0 = bytes[k], b1 = k + 1 < n ? bytes[k + 1] : 0, b2 = k + 2 < n ? bytes[k + 2] : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        chunk += kDigits[v >> 18 & 63];
        chunk += kDigits[v >> 12 & 63];
        chunk += k + 1 < n ? kDigits[v >> 6 & 63] : '=';
        chunk += k + 2 < n ? kDigits[v & 63] : '=';
        // The chunk grows by four digits at a time and 65536 is a multiple of four, so it is
        // written at exactly that size and the reserved memory is not outgrown.
        if (chunk.size() >= 64 * 1024) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
}

}  // namespace viewer
