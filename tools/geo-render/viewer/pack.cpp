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

#include "svg.h"
#include "text.h"

namespace viewer {
namespace {

using geofmt::Format;
using geofmt::kPi;
using geofmt::kTwoPi;
using geofmt::V3;

// The SVG's sizes, relative to the larger side of the view box (svg.cpp).
constexpr double kStroke = 0.0012;
// Taken for elements with flag 1, the dimensions. With a view box 100 units on its larger side it
// gives strokes 0.07 wide, against 0.12 for geometry.
constexpr double kThinStroke = 0.0007;
constexpr double kCrossSize = 0.005;
constexpr double kBannerFont = 0.02;

// An element's class is stored as its index here, and the list goes into the JSON head so that the
// index can be turned back into a name. The order matters in two places: Translate tests index 2
// for circles, and Element falls back on the last index.
const char *const kClasses[] = {"point", "segment", "circle", "arc", "spline", "text", "dimension"};
constexpr int kDimensionClass = 6;

// Primitive kinds and the floats each takes; the first `positions` pairs
// of them are points (offset by the centre), the rest lengths or angles.
enum Kind { kSeg, kCircle, kArc, kEllipse, kFill, kCross, kText, kCurve, kKinds };
// The order of the kinds is part of the output: the arrays f0, e0 and so on, and the counts in a
// batch row, go by these values. A curve has 0 because its length varies; curve_points holds it
// instead.
constexpr int kFloats[kKinds] = {4, 3, 5, 8, 6, 2, 8, 0};
// Bounds reads these for segments, fills and crosses, so that it takes just the leading pairs as
// points.
constexpr int kPositions[kKinds] = {2, 1, 1, 1, 3, 1, 1, 0};
// What each float is: p a point's coordinate (offset by the centre), l a
// length (scaled), n an angle, a unit direction or a ratio (kept). A
// text's width is in heights; a curve is a run of points.
const char *const kRoles[kKinds] = {"pppp", "ppl", "pplnn", "ppllllnn", "pppppp", "pp", "ppnnnnln", "pp"};

struct P2 {
    double x, y;
};
P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(double k, P2 a) { return {k * a.x, k * a.y}; }
double Dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
// Positive when b lies on the +y side of a, which in the view, where y points down, is a clockwise
// turn.
double Cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
double Length(P2 a) { return std::hypot(a.x, a.y); }
// Drops z and turns y downwards. The flip mirrors the drawing, so angles measured in the world
// change their sense of turning; the conic case of Translate allows for it.
P2 Project(const V3 &w) { return {w.x, -w.y}; }

// A column of numbers as runs of arithmetic sequences.
class Runs {
public:
    // The second value of a run is accepted whatever it is and fixes the step; later ones must
    // match exactly. 5, 6, 7, 9 gives a run at index 0 with value 5 and step 1, then a run at
    // index 3 with value 9. The comparison suits the whole numbers stored here, which a double
    // holds exactly.
    void Add(double v) {
        if (len_ == 1) {
            step_ = v - first_;
            len_ = 2;
        } else if (len_ > 1 && v == first_ + step_ * static_cast<double>(len_)) {
            ++len_;
        } else {
            // Flush must come before start_ and first_ are overwritten, as it saves the run they
            // describe.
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
        Flush();
        for (size_t k = 0; k < starts_.size(); ++k) {
            to.starts_.push_back(starts_[k] + index_shift);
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
    // No length is stored: a run ends where the next one starts, the last at the column's total
    // count. Clearing len_ makes a second call do nothing.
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

// One primitive while an element is translated.
struct Prim {
    Kind kind;
    std::vector<double> f;  // kFloats[kind] values; a curve's points
    // The anchor takes the low two bits: string 5 with anchor 2 is 22, and 22 & 3 gives 2 back.
    uint32_t text = 0;      // kText: string id * 4 + anchor
};

// The primitives of one layer group in one style.
struct Batch {
    // For a kind k, element[k] has one entry a primitive, the number of its element within the
    // group, and f[k] the numbers of the same primitives in the same order. The two must grow
    // together. The numbers stay doubles in view coordinates until Finish knows the centre.
    int group = -1;
    int colour = 0;
    int flags = 0;  // 1 thin, 2 dashed
    std::vector<double> f[kKinds];
    Runs element[kKinds];
    std::vector<uint32_t> text, curve_points;
};

// The elements of one layer group: their columns.
struct Group {
    // Also the number the next element of the group gets. The six columns take one value an
    // element, so that an index means the same element in each of them.
    uint64_t count = 0;
    Runs kind, record, attr, prefix, number, info;
    std::vector<size_t> batches;  // indices into the batch list, in first use
};

class Strings {
public:
    // Equal strings share one id, and ids count up from 0 in the order of first use.
    uint32_t Id(const std::string &s) {
        auto it = ids_.find(s);
        if (it != ids_.end()) return it->second;
        const auto id = static_cast<uint32_t>(offsets_.size());
        ids_.emplace(s, id);
        offsets_.push_back(static_cast<uint32_t>(blob_.size()));
        blob_.insert(blob_.end(), s.begin(), s.end());
        return id;
    }
    // One more offset than there are strings, so that string i spans offsets i to i + 1, the last
    // one included. "ab" and "c" give 0, 2, 3.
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

// Whether the angle t lies on the arc from a0 over sweep, ends included. The distance from a0 is
// measured in the sweep's own direction and brought into one turn: for a0 = 270 degrees, sweep 180
// and t = 0 it is -270, then 90, which is within 180.
bool On_Sweep(double t, double a0, double sweep) {
    if (std::fabs(sweep) >= kTwoPi) return true;
    double d = std::fmod((sweep >= 0 ? t - a0 : a0 - t), kTwoPi);
    if (d < 0) d += kTwoPi;
    return d <= std::fabs(sweep);
}

class Packer {
public:
    // Keeps references to both vectors, which must outlive the packer. The attribute strings are
    // interned here, so info_ids_[k] is the string id of attribute_json[k], and equal entries
    // share an id.
    Packer(const std::vector<std::string> &attribute_json, const std::vector<uint32_t> &attribute_of_record)
        : attribute_json_(attribute_json), attribute_of_record_(attribute_of_record) {
        for (const std::string &j : attribute_json_) info_ids_.push_back(strings_.Id(j));
    }

    // Translates the element's shapes into prims_, checks them, and then files them under a group
    // and a batch. The tests that can drop the element come before the extent, the counts and the
    // columns are touched, so a dropped element leaves no gap in them.
    void Element(const scene::Element &e, int layer_only) {
        if (e.state != scene::Element::State::kDrawn || e.shapes.empty()) return;
        // The loop stops at the last class without comparing it, so a class name not in the list
        // counts as a dimension.
        int cls = 0;
        while (cls < kDimensionClass && std::strcmp(kClasses[cls], e.cls) != 0) ++cls;
        prims_.clear();
        for (const scene::Shape &s : e.shapes) Translate(s, cls);
        // Happens when the shapes are splines with too few poles, which Translate drops.
        if (prims_.empty()) return;
        for (const Prim &p : prims_) {
            for (double v : p.f) {
                // One infinite or undefined number drops the whole element: in Bounds it would
                // spoil the view box for the entire drawing.
                if (!std::isfinite(v)) return;
            }
        }
        for (const Prim &p : prims_) Bounds(p);
        // When a single layer is drawn, its elements go into that layer's group, whatever e.layer
        // says.
        const int group = layer_only >= 0 ? layer_only : e.layer;
        // Slot 0 is for elements on no layer (-1), so the group must lie in -1 to 255.
        Group &g = groups_[static_cast<size_t>(group + 1)];
        // Counted from 0 within the group. Finish adds the number of elements in the groups before
        // it, which is not known yet.
        const double local = static_cast<double>(g.count++);
        g.kind.Add(cls);
        g.record.Add(static_cast<double>(e.record));
        g.attr.Add(e.attr >= 0 ? static_cast<double>(e.attr) : -1.0);
        // The name: a prefix and a trailing number without leading zeros.
        double prefix = -1, number = -1;
        // Names that count up, such as P1, P2, P3, then share a prefix id and have numbers one
        // apart, so both columns shrink to one run. Prefix and number written one after the other
        // give the name back; a number of -1 means that the prefix is the whole name.
        if (!e.name.empty()) {
            // First back over the trailing digits, then forward over leading zeros, which stay in
            // the prefix because a number cannot hold them: P007 becomes "P00" and 7.
            size_t cut = e.name.size();
            while (cut > 0 && e.name[cut - 1] >= '0' && e.name[cut - 1] <= '9') --cut;
            while (cut < e.name.size() && e.name[cut] == '0' && cut + 1 < e.name.size()) ++cut;
            // Up to 15 digits fit a double exactly; a longer number stays in the prefix as text.
            // The limit also means that std::stod gets a short run of digits and cannot throw.
            if (cut < e.name.size() && e.name.size() - cut <= 15 && e.name[cut] != '0') {
                number = std::stod(e.name.substr(cut));
            } else if (cut + 1 == e.name.size() && e.name[cut] == '0' &&
                       (cut == 0 || e.name[cut - 1] < '0' || e.name[cut - 1] > '9')) {
                // A lone zero: P0 becomes "P" and 0. P00 fails the test, since a digit stands
                // before its last zero, and is kept whole as a prefix.
                number = 0;
            } else {
                cut = e.name.size();
            }
            prefix = strings_.Id(e.name.substr(0, cut));
        }
        g.prefix.Add(prefix);
        g.number.Add(number);
        double info = -1;
        // Two steps: the attribute's record gives an index into the attribute strings, and that
        // gives the string's id. Out of range at either step leaves -1, no info.
        if (e.attr >= 0 && static_cast<uint64_t>(e.attr) < attribute_of_record_.size()) {
            const uint32_t k = attribute_of_record_[static_cast<size_t>(e.attr)];
            if (k < info_ids_.size()) info = info_ids_[k];
        }
        g.info.Add(info);
        // An element without an attribute is drawn in colour 0 and, through flag 2, dashed.
        const int colour = e.attr >= 0 ? static_cast<int>(e.colour % 16) : 0;
        const int flags = (cls == kDimensionClass ? 1 : 0) | (e.attr < 0 ? 2 : 0);
        Batch &b = Batch_Of(g, group, colour, flags);
        for (Prim &p : prims_) {
            b.element[p.kind].Add(local);
            if (p.kind == kText) b.text.push_back(p.text);
            // Counts points, not numbers: curves lie one after another in f, and this is what
            // tells where one ends.
            if (p.kind == kCurve) b.curve_points.push_back(static_cast<uint32_t>(p.f.size() / 2));
            b.f[p.kind].insert(b.f[p.kind].end(), p.f.begin(), p.f.end());
        }
        ++elements_;
        primitives_ += prims_.size();
    }

    Packed Finish(const std::vector<geofmt::Problem> &problems);

private:
    // Finds the group's batch of this style or starts one. The search is linear, but a group has
    // just one batch for a pair of colour and flags, so the list stays short. Batches are held by
    // pointer, so a reference stays good when batches_ grows.
    Batch &Batch_Of(Group &g, int group, int colour, int flags) {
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

    void Add(Kind kind, std::initializer_list<double> f) { prims_.push_back(Prim{kind, f, 0}); }

    // Turns one shape into at most one primitive in view coordinates, appended to prims_. cls
    // matters for conics alone.
    void Translate(const scene::Shape &s, int cls) {
        using K = scene::Shape::Kind;
        switch (s.kind) {
            case K::kPoint: {
                const P2 p = Project(s.pts[0]);
                Add(kCross, {p.x, p.y});
                return;
            }
            case K::kLine: {
                const P2 a = Project(s.pts[0]), b = Project(s.pts[1]);
                Add(kSeg, {a.x, a.y, b.x, b.y});
                return;
            }
            case K::kArrow: {
                const P2 a = Project(s.pts[0]), b = Project(s.pts[1]), c = Project(s.pts[2]);
                Add(kFill, {a.x, a.y, b.x, b.y, c.x, c.y});
                return;
            }
            case K::kConic: {
                // As the SVG: round where the view keeps it round.
                const P2 centre = Project(s.pts[0]), va = {s.u.x, -s.u.y}, vb = {s.v.x, -s.v.y};
                const double la = Length(va), lb = Length(vb), det = Cross(va, vb);
                // Round means axes of equal length at right angles, to a relative tolerance so
                // that the size of the drawing does not matter. A circle seen at a slant fails
                // this and becomes an ellipse.
                const bool round = la > 0 && std::fabs(la - lb) <= 1e-9 * std::max(la, lb) &&
                                   std::fabs(Dot(va, vb)) <= 1e-9 * la * lb;
                if (round) {
                    // Angles grow from va towards vb, and det tells which way that is in the view.
                    // For u = (1, 0) and v = (0, 1) in the world, vb is (0, -1) and det is -1: a
                    // start of 0 and a sweep of 90 degrees become 0 and -90, ending at the top as
                    // they should.
                    const double turn = det > 0 ? 1.0 : -1.0;
                    // Index 2 is "circle" in kClasses; a circle drops its start and sweep. A round
                    // conic in another class, such as a dimension's, stays an arc even over a full
                    // turn.
                    if (cls == 2) {
                        Add(kCircle, {centre.x, centre.y, la});
                    } else {
                        Add(kArc, {centre.x, centre.y, la, std::atan2(va.y, va.x) + turn * s.start,
                                   turn * s.sweep});
                    }
                } else {
                    // start and sweep stay parameters of the formula above, not angles seen in the
                    // view, so they need no change of sign: vb carries the flip.
                    Add(kEllipse, {centre.x, centre.y, va.x, va.y, vb.x, vb.y, s.start, s.sweep});
                }
                return;
            }
            case K::kSpline: {
                Prim p{kCurve, {}, 0};
                for (const V3 &q : s.pts) {
                    p.f.push_back(q.x);
                    p.f.push_back(-q.y);
                }
                // Eight numbers are four poles, the least that make one cubic segment.
                if (p.f.size() >= 8) prims_.push_back(std::move(p));
                return;
            }
            case K::kText: {
                const scene::Text &t = s.text;
                const P2 at = Project(t.at);
                // The writing and up directions are flipped like points but keep their length; the
                // width is counted in text heights.
                Prim p{kText, {at.x, at.y, t.x.x, -t.x.y, t.y.x, -t.y.y, t.height, t.width}, 0};
                p.text = strings_.Id(t.chars) * 4 + static_cast<uint32_t>(t.anchor);
                prims_.push_back(std::move(p));
                return;
            }
        }
    }

    // The first point sets both corners. Starting from the zeros in min_ and max_ would pull the
    // origin into every view box.
    void Extend(P2 q) {
        if (!have_extent_) {
            min_ = max_ = q;
            have_extent_ = true;
            return;
        }
        min_ = {std::min(min_.x, q.x), std::min(min_.y, q.y)};
        max_ = {std::max(max_.x, q.x), std::max(max_.y, q.y)};
    }

    // The points that bound a primitive, as the SVG takes them.
    void Bounds(const Prim &p) {
        const std::vector<double> &f = p.f;
        switch (p.kind) {
            case kCircle:
                Extend({f[0] - f[2], f[1] - f[2]});
                Extend({f[0] + f[2], f[1] + f[2]});
                return;
            case kArc: {
                const P2 c = {f[0], f[1]};
                const double r = f[2], a0 = f[3], sweep = f[4];
                // The two ends, then those of the four axis directions that lie on the arc. For
                // radius 1 from -45 degrees over 90, the ends reach x = 0.71 and the direction 0
                // gives the true edge at 1.
                Extend(c + r * P2{std::cos(a0), std::sin(a0)});
                Extend(c + r * P2{std::cos(a0 + sweep), std::sin(a0 + sweep)});
                for (int q = 0; q < 4; ++q) {
                    const double t = q * kPi / 2;
                    if (On_Sweep(t, a0, sweep)) Extend(c + r * P2{std::cos(t), std::sin(t)});
                }
                return;
            }
            case kEllipse: {
                const P2 c = {f[0], f[1]}, a = {f[2], f[3]}, b = {f[4], f[5]};
                const double a0 = f[6], sweep = f[7];
                const auto point = [&](double t) { return c + std::cos(t) * a + std::sin(t) * b; };
                Extend(point(a0));
                Extend(point(a0 + sweep));
                // x runs as a.x cos t + b.x sin t, which is extreme at atan2(b.x, a.x) and half a
                // turn further on; y likewise. Those on the sweep count, besides the ends.
                for (const double t0 : {std::atan2(b.x, a.x), std::atan2(b.y, a.y)}) {
                    for (const double t : {t0, t0 + kPi}) {
                        if (On_Sweep(t, a0, sweep)) Extend(point(t));
                    }
                }
                return;
            }
            case kText: {
                const double size = f[6], w = f[7] * size;
                const P2 o = {f[0], f[1]}, e = {f[2], f[3]}, up = {f[4], f[5]};
                const uint32_t anchor = p.text & 3;
                // Where the text begins along its baseline: a width of 10 runs from 0 to 10, -5 to
                // 5 or -10 to 0 for anchors 0, 1 and 2. The box then reaches a quarter of the
                // height below the baseline and a full height above, its corners turned with the
                // text.
                const double from = anchor == 0 ? 0.0 : anchor == 1 ? -w / 2 : -w;
                Extend(o + from * e - 0.25 * size * up);
                Extend(o + (from + w) * e - 0.25 * size * up);
                Extend(o + from * e + size * up);
                Extend(o + (from + w) * e + size * up);
                return;
            }
            default:
                // A curve counts its poles: cubic Bezier segments lie within the hull of their
                // poles, so the box is sure to hold the curve, if not tightly. A cross counts its
                // centre alone, as its arms depend on the extent being gathered here.
                for (size_t k = 0;
                     k + 1 < f.size() && (p.kind == kCurve || k / 2 < size_t(kPositions[p.kind])); k += 2)
                    Extend({f[k], f[k + 1]});
                return;
        }
    }

    const std::vector<std::string> &attribute_json_;
    const std::vector<uint32_t> &attribute_of_record_;
    std::vector<uint32_t> info_ids_;
    Strings strings_;
    std::vector<Prim> prims_;
    Group groups_[257];  // by group + 1
    std::vector<std::unique_ptr<Batch>> batches_;
    bool have_extent_ = false;
    P2 min_{0, 0}, max_{0, 0};
    uint64_t elements_ = 0, primitives_ = 0;
};

// Writes the arrays after a JSON head.
class Writer {
public:
    template <class T>
    void Array(const std::string &name, const char *type, const std::vector<T> &v) {
        while (data_.size() % 8 != 0) data_.push_back(0);
        dir_ += Format("%s\"%s\": [\"%s\", %zu, %zu]", dir_.empty() ? "" : ", ", name.c_str(), type,
                       data_.size(), v.size());
        const size_t at = data_.size();
        data_.resize(at + v.size() * sizeof(T));
        if (!v.empty()) std::memcpy(data_.data() + at, v.data(), v.size() * sizeof(T));
    }
    void Runs_Of(const std::string &name, const Runs &r) {
        std::vector<uint32_t> starts(r.Starts().begin(), r.Starts().end());
        Array(name + ".start", "u32", starts);
        Array(name + ".value", "f64", r.Values());
        Array(name + ".step", "f64", r.Steps());
    }
    // The layout is four bytes of head length, lowest first, then the JSON head, spaces up to a
    // multiple of 8, then the data. The length leaves out the spaces, so a reader rounds 4 +
    // length up to 8: a head of 21 bytes puts the data at 32. Arrays must be added before this
    // call, as it writes their directory.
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

// Fixes the view box and the centre, then joins the groups into common arrays of floats and writes
// them behind the head. It uses up the packer: the batches give up their numbers on the way, so it
// can run just once.
Packed Packer::Finish(const std::vector<geofmt::Problem> &problems) {
    // The view box as the SVG's.
    double x0 = -1, y0 = -1, w = 2, h = 2;
    if (have_extent_) {
        const double span = std::max(max_.x - min_.x, max_.y - min_.y);
        // An extent of 100 by 40 gets a margin of 5 and a box of 110 by 50. A single point has no
        // span and gets a margin of 1, so that the box still has a size.
        const double margin = span > 0 && std::isfinite(span) ? span * 0.05 : 1.0;
        x0 = min_.x - margin;
        y0 = min_.y - margin;
        w = (max_.x - min_.x) + 2 * margin;
        h = (max_.y - min_.y) + 2 * margin;
        // Extents near the limits of a double can overflow here; the view then falls back to the
        // box of an empty drawing.
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) ||
            !(h > 0)) {
            x0 = -1, y0 = -1, w = 2, h = 2;
        }
    }
    const std::vector<std::string> banner = georender::Banner_Lines(problems);
    // Height of the banner for a box of this side: two lines at side 110 have font size 2.2 and
    // take 2 * 3.08 + 1.32 = 7.48. No lines, no band.
    const auto band_of = [&banner](double side) {
        const double f = side * kBannerFont;
        return banner.empty() ? 0.0 : 1.4 * f * static_cast<double>(banner.size()) + 0.6 * f;
    };
    // Tested again because the band, added to a box that was still finite, can itself overflow.
    if (!std::isfinite(y0 - band_of(std::max(w, h))) || !std::isfinite(h + band_of(std::max(w, h)))) {
        x0 = -1, y0 = -1, w = 2, h = 2;
    }
    // The larger side without the band, so stroke widths and the cross do not change with the
    // number of banner lines. The band lies above the drawing, which in the view means smaller y.
    const double span = std::max(w, h), band = band_of(span);
    const double top = y0 - band, full_h = h + band;
    // Coordinates relative to the centre, in a unit that keeps them within
    // the range of a float.
    const double cx = x0 + w / 2, cy = top + full_h / 2;
    double unit = 1;
    // A power of two, so that dividing by it shifts the exponent without rounding in the normal
    // range. The span then comes out between 1 and 2.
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
    // Layers 0 to 255 in order, then the elements on no layer, from slot 0. This order sets the
    // final element numbers.
    for (int gi = 0; gi <= 256; ++gi) {
        Group &g = groups_[static_cast<size_t>(gi < 256 ? gi + 1 : 0)];
        if (g.count == 0) continue;
        const int group = gi < 256 ? gi : -1;
        Runs *cols[6] = {&g.kind, &g.record, &g.attr, &g.prefix, &g.number, &g.info};
        for (int c = 0; c < 6; ++c) cols[c]->Append_To(element_cols[c], first, 0);
        group_json +=
            Format("%s[%d, %llu, %llu]", group_json.empty() ? "" : ", ", group,
                   static_cast<unsigned long long>(first), static_cast<unsigned long long>(g.count));
        // A row is group, colour, flags and then a count for each kind. The primitives of a kind
        // are joined in the order of these rows, so summing the counts of earlier rows tells where
        // a batch starts.
        for (size_t bi : g.batches) {
            Batch &b = *batches_[bi];
            batch_json += Format("%s[%d, %d, %d", batch_json.empty() ? "" : ", ", b.group, b.colour, b.flags);
            for (int k = 0; k < kKinds; ++k) {
                const uint64_t n = b.element[k].Size();
                batch_json += Format(", %llu", static_cast<unsigned long long>(n));
                // The index shift is the number of primitives already joined; the value shift
                // turns numbers within the group into final ones: element 3 of a group that starts
                // at 100 becomes 103.
                b.element[k].Append_To(prim_element[k], prim_element[k].Size(), static_cast<double>(first));
                const std::vector<double> &f = b.f[k];
                std::vector<float> &to = floats[k];
                // Each float's role: a point's x or y, a length, or neither.
                const char *const role = kRoles[k];
                const size_t stride = std::strlen(role);
                for (size_t j = 0; j < f.size(); ++j) {
                    const size_t at = j % stride;
                    const double v = role[at] == 'p'   ? (at % 2 == 0 ? X(f[j]) : Y(f[j]))
                                     : role[at] == 'l' ? f[j] / unit
                                                       : f[j];
                    to.push_back(static_cast<float>(v));
                }
                // Swapping with an empty vector gives the memory back at once, where clear() would
                // keep it, so the doubles and their float copies do not all pile up together.
                std::vector<double>().swap(b.f[k]);
            }
            batch_json += "]";
            texts.insert(texts.end(), b.text.begin(), b.text.end());
            curve_points.insert(curve_points.end(), b.curve_points.begin(), b.curve_points.end());
        }
        // Must follow the batches, which still need the number of this group's first element.
        first += g.count;
    }
    // In the order of cols above; a change to one needs the same change to the other.
    static const char *const kColumns[6] = {"kind", "record", "attr", "prefix", "number", "info"};
    for (int c = 0; c < 6; ++c) out.Runs_Of(kColumns[c], element_cols[c]);
    for (int k = 0; k < kKinds; ++k) {
        out.Array(Format("f%d", k), "f32", floats[k]);
        out.Runs_Of(Format("e%d", k), prim_element[k]);
    }
    out.Array("texts", "u32", texts);
    out.Array("curves", "u32", curve_points);
    out.Array("strings", "u8", strings_.Blob());
    out.Array("string_at", "u32", strings_.Offsets());

    std::string meta = Format("\"elements\": %llu", static_cast<unsigned long long>(elements_));
    // A stored x times unit plus the centre gives the view coordinate back; for a world y the sign
    // is then turned. The lengths and boxes below are in the same unit as the floats.
    meta += ", \"unit\": " + Num(unit) + ", \"centre\": [" + Num(cx) + ", " + Num(cy) + "]";
    meta += ", \"box\": [" + Num(X(x0)) + ", " + Num(Y(top)) + ", " + Num(w / unit) + ", " +
            Num(full_h / unit) + "]";
    meta += ", \"stroke\": " + Num(span * kStroke / unit) + ", \"thin\": " + Num(span * kThinStroke / unit) +
            ", \"cross\": " + Num(span * kCrossSize / unit);
    meta += ", \"palette\": [";
    for (int k = 0; k < 16; ++k) meta += std::string(k ? ", \"" : "\"") + georender::kPalette[k] + "\"";
    meta += "], \"classes\": [";
    for (int k = 0; k <= kDimensionClass; ++k) meta += std::string(k ? ", \"" : "\"") + kClasses[k] + "\"";
    meta += "], \"groups\": [" + group_json + "], \"batches\": [" + batch_json + "]";
    // The banner as the SVG draws it: its band, its lines cut to fit.
    if (!banner.empty()) {
        const bool errors = geofmt::Count(problems, geofmt::Severity::kError) > 0;
        const double font = span * kBannerFont, line = 1.4 * font;
        // How many characters fit across, at 0.62 of the font size each and less one font size for
        // the edges. A box as wide as its span gives 0.98 / 0.0124, so 79; a tall, narrow one
        // gives fewer.
        const double across = (w / span - kBannerFont) / (0.62 * kBannerFont);
        // The lower bound of 10 keeps fits - 3 below from wrapping round, since the type is
        // unsigned.
        const auto fits = static_cast<size_t>(std::min(1e4, std::max(10.0, across)));
        meta += ", \"banner\": {\"box\": [" + Num(X(x0)) + ", " + Num(Y(top)) + ", " + Num(w / unit) + ", " +
                Num(band / unit) + "], \"errors\": " + (errors ? "true" : "false") +
                Format(", \"problems\": %zu", problems.size()) + ", \"font\": " + Num(font / unit) +
                ", \"x\": " + Num(X(x0 + 0.5 * font)) + ", \"lines\": [";
        for (size_t k = 0; k < banner.size(); ++k) {
            std::string text = banner[k];
            if (text.size() > fits) text = text.substr(0, fits - 3) + "...";
            meta += (k ? ", [" : "[") + Num(Y(top + line * static_cast<double>(k + 1))) + ", " +
                    geofmt::Json_String(text) + "]";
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

// attribute_of_record is indexed by attribute record and gives a place in attribute_json; a value
// past the end of that list means no info. The elements are gone through once, and one that cannot
// be drawn is left out of the counts too.
Packed Pack(const scene::Scene &drawing, const std::vector<std::string> &attribute_json,
            const std::vector<uint32_t> &attribute_of_record) {
    Packer packer(attribute_json, attribute_of_record);
    const int layer = drawing.Opts().layer;
    drawing.Each([&](const scene::Element &e) { packer.Element(e, layer); });
    return packer.Finish(drawing.Findings());
}

// Three bytes become four digits; at the end missing bytes count as 0 and their digits become "=".
// The single byte 77 gives "TQ==". The text goes out in chunks, so the whole of it is not held in
// memory.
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
        // The chunk grows by four and 64 * 1024 is a multiple of four, so it is written at exactly
        // that size, within the space reserved.
        if (chunk.size() >= 64 * 1024) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
}

}  // namespace viewer
