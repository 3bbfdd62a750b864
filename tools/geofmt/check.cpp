// check.cpp -- checks a whole geometry file one section at a time: the
// structural problems of every section, then the cross-checks: section
// order, the directory, references between records, attribute and model
// indices, spline poles.
//
// The attribute and model sections come after the elements that name them,
// so they are read first; then every other section in file order, each
// element claiming its attribute record (a bit per attribute record); then
// the sections whose references and pole ranges need the record counts of
// the whole file. With Depth::kFindings the same walks also look at values:
// reals that are not finite, elements whose attribute status is 0, and, in
// one more walk of the attribute section when there are any, the attribute
// records no element claimed. A second claim of an attribute record is rare: its first
// owner is looked for only then. The problems come out as if the whole file
// had been decoded first: sorted by offset, and at one offset in the order
// of the checks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "geofmt.h"
#include "text.h"
#include "walk.h"

namespace geofmt {
namespace {

using walk::View;

constexpr size_t kNone = static_cast<size_t>(-1);

// Checks one save: the sections begin_ to end_ - 1 of the outline, from its
// header section to the last type section before the next save's header
// (or the end of the file, save_end_).
class Checker {
public:
    Checker(Source &source, Depth depth, Outline &out, walk::Found_List &found, walk::Problem_Cap &cap,
            size_t begin, size_t end)
        : source_(source),
          cap_(cap),
          findings_(depth == Depth::kFindings),
          out_(out),
          found_(found),
          begin_(begin),
          end_(end),
          save_end_(end < out.sections.size() ? out.sections[end].offset : out.size) {}

    // Walks the save's sections (their walk problems go to the found list)
    // and appends the cross-checks' problems to cross.
    void Run(std::vector<Problem> *cross) {
        for (size_t i = begin_; i < end_; ++i) first_.emplace(out_.sections[i].code, i);
        Read_Models();
        Read_Attributes();
        Check_Models();
        Read_Sections();
        Find_First_Owners();
        Check_Unused();
        Check_References();
        Check_Splines();
        Check_Order();
        Check_Header();
        Check_Directory();

        for (std::vector<Problem> *list :
             {&order_, &header_, &directory_, &attribute_, &model_, &reference_, &spline_}) {
            for (Problem &p : *list) cross->push_back(std::move(p));
        }
        for (Capped &c : {std::ref(values_), std::ref(unstamped_), std::ref(unused_), std::ref(shared_)}) {
            for (Problem &p : c.Take()) cross->push_back(std::move(p));
        }
    }

private:
    struct Model {
        uint64_t attr;  // attr_index
        uint64_t at;    // its offset
    };
    struct Parent {
        int64_t model = -1;  // the model field of the model's own attribute record
        uint64_t at = 0;
    };
    struct Pending {  // a second claim of an attribute record
        uint64_t attr;
        size_t section;
        uint64_t index;
        size_t slot;  // in attribute_
    };
    struct Entry {  // a directory entry
        uint16_t code;
        uint64_t code_at;
        int64_t offset;
        uint64_t offset_at;
    };

    void Add(std::vector<Problem> &list, uint64_t offset, std::string message,
             Severity severity = Severity::kError) {
        Problem p{offset, std::move(message), severity};
        if (cap_.Admit(p)) list.push_back(std::move(p));
    }

    // Warnings of one kind: the first kMaxFindingsOfAKind, then one that
    // counts the rest, at the offset of the first of them.
    class Capped {
    public:
        explicit Capped(const char *rest) : rest_(rest) {}
        // True when the list is full: the finding at `at` is then only counted.
        bool Full(uint64_t at) {
            if (list_.size() < kMaxFindingsOfAKind) return false;
            if (more_++ == 0) more_at_ = at;
            return true;
        }
        void Add(uint64_t at, std::string message) {
            list_.push_back(Problem{at, std::move(message), Severity::kWarning});
        }
        std::vector<Problem> Take() {
            if (more_ > 0) {
                list_.push_back(Problem{
                    more_at_, Format("and %llu more %s", static_cast<unsigned long long>(more_), rest_),
                    Severity::kWarning});
            }
            return std::move(list_);
        }

    private:
        const char *rest_;
        std::vector<Problem> list_;
        uint64_t more_ = 0, more_at_ = 0;
    };

    size_t First(uint16_t code) const {
        const auto it = first_.find(code);
        return it == first_.end() ? kNone : it->second;
    }

    // Records actually present in the section with this code (0 when absent).
    uint64_t Records_Of(uint16_t code) const {
        const size_t i = First(code);
        if (i == kNone) return 0;
        const SectionHead &s = out_.sections[i];
        return s.decoded ? s.found : std::max<uint64_t>(s.found, s.count);
    }

    // Walks section i once with its problems kept, recording what it found.
    template <class Visit>
    void Read(size_t i, Visit &&visit) {
        SectionHead &s = out_.sections[i];
        const walk::Walked w = walk::Walk_Section(source_, s, &scratch_, visit);
        s.found = w.found;
        s.decoded = w.decoded;
        for (Problem &p : scratch_) {
            if (cap_.Admit(p)) found_.push_back(walk::Found{i, std::move(p)});
        }
        scratch_.clear();
    }

    // Walks section i again, for values that needed the whole file's counts.
    template <class Visit>
    void Reread(size_t i, Visit &&visit) {
        walk::Walk_Section(source_, out_.sections[i], nullptr, visit);
    }

    static int Field_Of(uint16_t code, const char *name) {
        const walk::Layout *l = walk::Layout_Of(code);
        return l != nullptr ? walk::Field_Index(*l, name) : -1;
    }

    std::string Who(size_t section, uint64_t index) const {
        const TypeInfo *t = Type_Of_Code(out_.sections[section].code);
        return Format("%s record %llu", t != nullptr ? t->name : "?", static_cast<unsigned long long>(index));
    }

    void Read_Models() {
        models_at_ = First(107);
        if (models_at_ == kNone) return;
        const int attr = Field_Of(107, "attr_index");
        Read(models_at_, [&](const View &v, uint64_t k) {
            models_.push_back(Model{v.U(attr, 4), v.Offset(attr)});
            if (findings_) Check_Reals(models_at_, v, k);
        });
    }

    // Attribute blocks name existing models: checked as they are read. The
    // model field of each model's own block is kept for the parent check.
    void Read_Attributes() {
        attrs_at_ = First(10);
        if (attrs_at_ == kNone) return;
        const uint64_t n_models = Records_Of(107);
        const int model = Field_Of(10, "model");
        std::vector<std::pair<uint64_t, size_t>> wanted;  // (attribute record, model)
        for (size_t j = 0; j < models_.size(); ++j) wanted.emplace_back(models_[j].attr, j);
        std::sort(wanted.begin(), wanted.end());
        parents_.assign(models_.size(), Parent{});
        size_t next = 0;
        const int status = Field_Of(10, "status");
        Read(attrs_at_, [&](const View &v, uint64_t k) {
            if (findings_) status_zero_.push_back(v.U(status, 1) == 0);
            const int64_t m = v.S(model, 4);
            if (m != -1 && (m < 0 || static_cast<uint64_t>(m) >= n_models))
                Model_Beyond(k, m, v.Offset(model), n_models);
            if (next < wanted.size()) next = Keep_Parents(wanted, next, k, m, v.Offset(model));
        });
        attrs_present_ = out_.sections[attrs_at_].found;
    }

    // The host may write any value in a block's model field, and the library
    // writes and loads it as it is: a warning.
    [[gnu::noinline]] void Model_Beyond(uint64_t k, int64_t m, uint64_t at, uint64_t n_models) {
        Add(model_, at,
            Format("attribute record %llu: model %lld, but the model section holds %llu records",
                   static_cast<unsigned long long>(k), static_cast<long long>(m),
                   static_cast<unsigned long long>(n_models)),
            Severity::kWarning);
    }

    // Keeps the model field of attribute record k for the models it belongs
    // to; returns the next wanted entry.
    [[gnu::noinline]] size_t Keep_Parents(const std::vector<std::pair<uint64_t, size_t>> &wanted, size_t next,
                                          uint64_t k, int64_t m, uint64_t at) {
        while (next < wanted.size() && wanted[next].first < k) ++next;
        for (; next < wanted.size() && wanted[next].first == k; ++next)
            parents_[wanted[next].second] = Parent{m, at};
        return next;
    }

    // A model's parent (the model field of its own block) comes before it,
    // so no chain loops; a loader places a model whose parent does not in
    // the world, so it is a warning.
    void Check_Models() {
        if (attrs_at_ == kNone || models_at_ == kNone) return;
        for (size_t j = 0; j < models_.size(); ++j) {
            if (models_[j].attr >= attrs_present_) continue;
            const Parent &p = parents_[j];
            if (p.model == -1) continue;
            if (p.model >= static_cast<int64_t>(j)) {
                Add(model_, p.at,
                    Format("model %zu: parent model %lld; a model's parent comes before it", j,
                           static_cast<long long>(p.model)),
                    Severity::kWarning);
            }
        }
    }

    // Each element record names its own attribute record; no two share one.
    void Claim(size_t section, uint64_t index, uint64_t attr, uint64_t at) {
        if (attr < claimed_.size() && !claimed_[static_cast<size_t>(attr)]) {
            claimed_[static_cast<size_t>(attr)] = true;
            return;
        }
        Claim_Again(section, index, attr, at);
    }

    // An index beyond the attribute records, or a second claim.
    [[gnu::noinline]] void Claim_Again(size_t section, uint64_t index, uint64_t attr, uint64_t at) {
        if (attr >= n_attributes_) {
            Add(attribute_, at,
                Format("%s: attribute record %lld, but the attribute section holds %llu records",
                       Who(section, index).c_str(), static_cast<long long>(attr),
                       static_cast<unsigned long long>(n_attributes_)));
            return;
        }
        if (attr >= claimed_.size()) return;
        // Two elements sharing one block read back as they were: a warning.
        if (shared_.Full(at)) return;
        pending_.push_back(Pending{attr, section, index, attribute_.size()});
        attribute_.push_back(Problem{at, std::string(), Severity::kWarning});
    }

    bool Claims(size_t i) const {
        const TypeInfo *t = Type_Of_Code(out_.sections[i].code);
        return t != nullptr && t->has_attributes && Field_Of(out_.sections[i].code, "attr_index") >= 0;
    }

    void Read_Sections() {
        n_attributes_ = Records_Of(10);
        // Owners are tracked for the records present only: a cut section's
        // count may promise billions.
        claimed_.assign(static_cast<size_t>(attrs_present_), false);
        const size_t header_at = First(1), directory_at = First(2);
        for (size_t i = begin_; i < end_; ++i) {
            if (i == attrs_at_) continue;  // read already, and claims nothing
            if (i == models_at_) {
                for (size_t j = 0; j < models_.size(); ++j) Claim(i, j, models_[j].attr, models_[j].at);
                continue;
            }
            if (Claims(i) && findings_) {
                const int attr = Field_Of(out_.sections[i].code, "attr_index");
                Read(i, [&](const View &v, uint64_t k) {
                    const uint64_t a = v.U(attr, 4);
                    Claim(i, k, a, v.Offset(attr));
                    Check_Reals(i, v, k);
                    if (a < status_zero_.size() && status_zero_[static_cast<size_t>(a)])
                        Unstamped(i, k, a, v.Offset(attr));
                });
            } else if (Claims(i)) {
                const int attr = Field_Of(out_.sections[i].code, "attr_index");
                Read(i, [&](const View &v, uint64_t k) { Claim(i, k, v.U(attr, 4), v.Offset(attr)); });
            } else if (i == header_at) {
                Read(i, [&](const View &v, uint64_t k) {
                    if (k != 0) return;
                    header_seen_ = true;
                    const auto is = [&](int field, const char *text) {
                        const uint8_t *q = v.bytes + v.At(field);
                        return static_cast<size_t>(q[0]) == std::strlen(text) &&
                               std::memcmp(q + 1, text, q[0]) == 0;
                    };
                    tag_ok_ = is(0, "GEOMETRY");
                    tag_at_ = v.Offset(0);
                    const uint8_t *version = v.bytes + v.At(1);
                    version_ok_ = walk::Version_Number(version + 1, version[0]) != 0;
                    version_text_.assign(reinterpret_cast<const char *>(version + 1), version[0]);
                    version_at_ = v.Offset(1);
                });
            } else if (i == directory_at) {
                Read(i, [&](const View &v, uint64_t k) {
                    if (k < kDirectoryEntries) {
                        entries_.push_back(
                            Entry{static_cast<uint16_t>(v.U(0, 2)), v.Offset(0), v.S(1, 4), v.Offset(1)});
                    }
                });
            } else if (findings_) {
                Read(i, [&](const View &v, uint64_t k) { Check_Reals(i, v, k); });
            } else {
                Read(i, [](const View &, uint64_t) {});
            }
        }
    }

    // The first claim of each attribute record claimed twice: found by
    // walking the claiming sections again, up to the last second claim.
    void Find_First_Owners() {
        if (pending_.empty()) return;
        std::unordered_map<uint64_t, std::pair<size_t, uint64_t>> owner;
        for (const Pending &p : pending_) owner.emplace(p.attr, std::make_pair(kNone, uint64_t{0}));
        size_t unresolved = owner.size();
        const auto claim = [&](size_t i, uint64_t k, uint64_t attr) {
            if (attr >= n_attributes_ || attr >= claimed_.size()) return;
            const auto it = owner.find(attr);
            if (it == owner.end() || it->second.first != kNone) return;
            it->second = std::make_pair(i, k);
            --unresolved;
        };
        for (size_t i = begin_; i < end_ && unresolved > 0; ++i) {
            if (i == models_at_) {
                for (size_t j = 0; j < models_.size(); ++j) claim(i, j, models_[j].attr);
            } else if (i != attrs_at_ && Claims(i)) {
                const int attr = Field_Of(out_.sections[i].code, "attr_index");
                Reread(i, [&](const View &v, uint64_t k) { claim(i, k, v.U(attr, 4)); });
            }
        }
        for (const Pending &p : pending_) {
            const std::pair<size_t, uint64_t> &o = owner[p.attr];
            attribute_[p.slot].message = Format(
                "%s: attribute record %lld is already used by %s", Who(p.section, p.index).c_str(),
                static_cast<long long>(p.attr), o.first != kNone ? Who(o.first, o.second).c_str() : "?");
        }
    }

    // Any real of the record that is NaN or infinite: the first named, the
    // others counted.
    void Check_Reals(size_t i, const View &v, uint64_t k) {
        const walk::Layout &l = *v.layout;
        const char *first = nullptr;
        uint64_t first_at = 0;
        bool nan = false;
        unsigned more = 0;
        const auto look = [&](const char *name, uint64_t at, bool single) {
            const uint64_t u = walk::Le(v.bytes + at, single ? 4 : 8);
            const bool all_ones = single ? ((u >> 23) & 0xFF) == 0xFF : ((u >> 52) & 0x7FF) == 0x7FF;
            if (!all_ones) return;
            if (first != nullptr) {
                ++more;
                return;
            }
            first = name;
            first_at = v.offset + at;
            nan = single ? (u & 0x7FFFFF) != 0 : (u & 0xFFFFFFFFFFFFFull) != 0;
        };
        for (size_t f = 0; f < l.fields.size(); ++f) {
            const walk::FieldDescription &description = l.fields[f];
            const int n = static_cast<int>(f);
            switch (description.letter) {
                case 'd':
                    look(description.name, v.At(n), false);
                    break;
                case 'f':
                    look(description.name, v.At(n), true);
                    break;
                case 'E':
                    for (int e = 0; e < 6; ++e)
                        look(walk::kExtentNames[e], v.At(n) + 4 * static_cast<uint32_t>(e), true);
                    break;
                case 'K':
                    if (l.kind_field >= 0 && v.bytes[v.At(l.kind_field)] == 0) look("height", v.At(n), true);
                    break;
                default:
                    break;
            }
        }
        if (first == nullptr) return;
        if (values_.Full(first_at)) return;
        std::string what = Format("%s: %s is %s", Who(i, k).c_str(), first, nan ? "NaN" : "infinite");
        if (more > 0) what += Format(", and %u more of its values are not finite", more);
        values_.Add(first_at, std::move(what));
    }

    // An element whose attribute record holds status 0: DB_Build_Attrib
    // never stamped it (or the host marked it dead), and renderers leave it
    // out. Models are not drawn: their status says nothing.
    void Unstamped(size_t i, uint64_t k, uint64_t attr, uint64_t at) {
        if (unstamped_.Full(at)) return;
        unstamped_.Add(at, Format("%s: attribute record %llu has status 0 (never stamped, or dead): no "
                                  "renderer draws it",
                                  Who(i, k).c_str(), static_cast<unsigned long long>(attr)));
    }

    // The attribute records that no element claimed, found by one more walk
    // of their section when there are any.
    void Check_Unused() {
        if (!findings_ || attrs_at_ == kNone) return;
        if (std::find(claimed_.begin(), claimed_.end(), false) == claimed_.end()) return;
        const int name = Field_Of(10, "name");
        Reread(attrs_at_, [&](const View &v, uint64_t k) {
            if (k >= claimed_.size() || claimed_[static_cast<size_t>(k)]) return;
            if (unused_.Full(v.offset)) return;
            const uint8_t *q = v.bytes + v.At(name);
            std::string shown;
            for (uint8_t c = 0; c < q[0]; ++c)
                shown += q[1 + c] >= 0x20 && q[1 + c] < 0x7F ? static_cast<char>(q[1 + c]) : '?';
            unused_.Add(v.offset, Format("attribute record %llu%s is used by no element",
                                         static_cast<unsigned long long>(k),
                                         shown.empty() ? "" : (" (" + shown + ")").c_str()));
        });
    }

    // A member names a section code that no type has: an error, whatever
    // its index (no reader can tell what it refers to). A member of a type
    // without records in the file, or beyond them: a warning (references
    // are stored as given).
    void Check_Ref(uint16_t section_code, uint64_t k, uint64_t m, uint16_t code, int64_t index,
                   uint64_t offset, bool unknown_is_error = true) {
        const auto who = [&] {
            return Format("%s record %llu member %llu", Section_Name(section_code).c_str(),
                          static_cast<unsigned long long>(k), static_cast<unsigned long long>(m));
        };
        const TypeInfo *t = Type_Of_Code(code);
        if (t == nullptr && unknown_is_error) {
            Add(reference_, offset,
                Format("%s has section code %u, which no element type has", who().c_str(), code));
            return;
        }
        if (index == -1) return;
        if (t == nullptr || First(code) == kNone) {
            Add(reference_, offset,
                Format("%s refers to section code %u, which is not in the file", who().c_str(), code),
                Severity::kWarning);
            return;
        }
        const uint64_t n = Records_Of(code);
        if (index < 0 || static_cast<uint64_t>(index) >= n) {
            Add(reference_, offset,
                Format("%s refers to %s record %lld, but the %s section holds %llu records", who().c_str(),
                       t->name, static_cast<long long>(index), t->name, static_cast<unsigned long long>(n)),
                Severity::kWarning);
        }
    }

    void Check_References() {
        for (size_t i = begin_; i < end_; ++i) {
            // The sections whose layout holds a member list (records.def):
            // a reference list (R) or a family's indices (F).
            const uint16_t code = out_.sections[i].code;
            const walk::Layout *layout = walk::Layout_Of(code);
            const int members = Field_Of(code, "members");
            if (layout == nullptr || members < 0) continue;
            const char letter = layout->fields[static_cast<size_t>(members)].letter;
            if (letter != 'R' && letter != 'F') continue;
            if (letter == 'R') {
                Reread(i, [&](const View &v, uint64_t k) {
                    const uint8_t *q = v.bytes + v.At(members);
                    const uint64_t n = walk::Le(q, 2);
                    for (uint64_t m = 0; m < n; ++m) {
                        const uint8_t *e = q + 2 + 6 * m;
                        Check_Ref(code, k, m, static_cast<uint16_t>(walk::Le(e, 2)),
                                  walk::Signed(walk::Le(e + 2, 4), 4), v.Offset(members) + 2 + 6 * m);
                    }
                });
                continue;
            }
            const int member_code = Field_Of(code, "member_code");
            Reread(i, [&](const View &v, uint64_t k) {
                const uint8_t *q = v.bytes + v.At(members);
                const uint64_t n = walk::Le(q, 2);
                const auto target = static_cast<uint16_t>(v.U(member_code, 2));
                // A family's one code names its members' type: the loader
                // refuses a code no type has (47), members or none.
                if (Type_Of_Code(target) == nullptr) {
                    Add(reference_, v.Offset(member_code),
                        Format("%s record %llu has member section code %u, which no element type has",
                               Section_Name(code).c_str(), static_cast<unsigned long long>(k), target));
                    return;
                }
                for (uint64_t m = 0; m < n; ++m) {
                    Check_Ref(code, k, m, target, walk::Signed(walk::Le(q + 2 + 4 * m, 4), 4),
                              v.Offset(members) + 2 + 4 * m, false);
                }
            });
        }
    }

    void Check_Splines() {
        const size_t i = First(130);
        if (i == kNone) return;
        const uint64_t n_poles = Records_Of(132);
        const int first_pole = Field_Of(130, "first_pole"), nb_pts = Field_Of(130, "nb_pts");
        Reread(i, [&](const View &v, uint64_t k) {
            const int64_t first = v.S(first_pole, 4), nb = v.S(nb_pts, 2);
            if (nb < 3) {
                Add(spline_, v.Offset(nb_pts),
                    Format("splines record %llu: %lld poles; a spline needs at least 3",
                           static_cast<unsigned long long>(k), static_cast<long long>(nb)),
                    Severity::kWarning);
            } else if (nb < 4) {
                Add(spline_, v.Offset(nb_pts),
                    Format("splines record %llu: %lld poles draw nothing: a cubic curve needs 4",
                           static_cast<unsigned long long>(k), static_cast<long long>(nb)),
                    Severity::kWarning);
            }
            if (first < 0 || nb < 0 || static_cast<uint64_t>(first) + static_cast<uint64_t>(nb) > n_poles) {
                Add(spline_, v.Offset(first_pole),
                    Format("splines record %llu: poles %lld to %lld, but the pole section holds %llu records",
                           static_cast<unsigned long long>(k), static_cast<long long>(first),
                           static_cast<long long>(first + nb - 1), static_cast<unsigned long long>(n_poles)),
                    Severity::kWarning);
            }
        });
    }

    // The fixed sections come first, in their order; then the type sections,
    // in ascending type number, each at most once.
    void Check_Order() {
        const std::vector<SectionHead> &ss = out_.sections;
        size_t k = begin_;
        std::vector<uint16_t> fixed = {1, 40};
        if (end_ > begin_ + 2 && ss[begin_ + 2].code == 123) fixed.insert(fixed.end(), {123, 100, 122, 90});
        fixed.push_back(2);
        for (uint16_t code : fixed) {
            if (k < end_ && ss[k].code == code) {
                ++k;
                continue;
            }
            const uint64_t at = k < end_ ? ss[k].offset : save_end_;
            const std::string found = k < end_                ? Format("section code %u", ss[k].code)
                                      : save_end_ < out_.size ? std::string("the next save's header")
                                                              : std::string("the end of the file");
            Add(order_, at,
                Format("expected the %s section (code %u) here, found %s", Section_Name(code).c_str(), code,
                       found.c_str()));
            // Without its fixed frame the rest of the order means little.
            return;
        }
        int last_type = -1;
        for (; k < end_; ++k) {
            const TypeInfo *t = Type_Of_Code(ss[k].code);
            if (t == nullptr) {
                Add(order_, ss[k].offset,
                    Format("section code %u after the directory: only type sections follow it", ss[k].code));
                continue;
            }
            if (t->type <= last_type) {
                Add(order_, ss[k].offset,
                    Format("%s section (type %d) after type %d: type sections come in "
                           "ascending type order, each once",
                           t->name, t->type, last_type));
            }
            last_type = std::max(last_type, t->type);
        }
    }

    void Check_Header() {
        if (!header_seen_) return;
        if (!tag_ok_) Add(header_, tag_at_, "header: the file tag is not \"GEOMETRY\"");
        if (!version_ok_) {
            std::string shown;
            for (char c : version_text_) shown += c >= 0x20 && c < 0x7F ? c : '?';
            Add(header_, version_at_,
                Format("header: format version \"%s\" (%zu bytes) is none of \"1.00\" to \"2.02\"",
                       shown.c_str(), version_text_.size()));
        }
    }

    const SectionHead *Section_At(int64_t offset) const {
        const std::vector<SectionHead> &ss = out_.sections;  // in ascending offset
        if (offset < 0) return nullptr;
        const auto first = ss.begin() + static_cast<std::ptrdiff_t>(begin_);
        const auto last = ss.begin() + static_cast<std::ptrdiff_t>(end_);
        const auto it = std::lower_bound(first, last, static_cast<uint64_t>(offset),
                                         [](const SectionHead &s, uint64_t at) { return s.offset < at; });
        return it != last && it->offset == static_cast<uint64_t>(offset) ? &*it : nullptr;
    }

    void Check_Directory() {
        const size_t d = First(2);
        if (d == kNone || out_.sections[d].found != kDirectoryEntries) return;
        for (int t = 0; t < kDirectoryEntries; ++t) {
            const Entry &e = entries_[static_cast<size_t>(t)];
            const TypeInfo *info = Type_Info(t);
            if (info == nullptr) {
                if (e.code != 0) {
                    Add(directory_, e.code_at,
                        Format("directory entry %d: code %u, but type %d is never "
                               "registered (code 0)",
                               t, e.code, t));
                }
            } else if (e.code != info->code && !(e.code == 0 && !info->always)) {
                Add(directory_, e.code_at,
                    Format("directory entry %d (%s): code %u, expected %u", t, info->name, e.code,
                           info->code));
            }
            const size_t actual = info != nullptr ? First(info->code) : kNone;
            if (actual != kNone) {
                const uint64_t begins = out_.sections[actual].offset;
                if (e.offset != static_cast<int64_t>(begins)) {
                    Add(directory_, e.offset_at,
                        Format("directory entry %d (%s): offset %lld, but the %s section begins at %llu", t,
                               info->name, static_cast<long long>(e.offset), info->name,
                               static_cast<unsigned long long>(begins)));
                }
            } else if (e.offset != -1) {
                const SectionHead *there = Section_At(e.offset);
                const std::string what = there != nullptr
                                             ? Format("a section of code %u begins there", there->code)
                                             : std::string("no section begins there");
                Add(directory_, e.offset_at,
                    Format(
                        "directory entry %d: offset %lld, but %s; the file has no section of this type, so "
                        "the entry should hold -1",
                        t, static_cast<long long>(e.offset), what.c_str()));
            }
        }
    }

    Source &source_;
    walk::Problem_Cap &cap_;  // of the whole file
    const bool findings_;
    Outline &out_;
    walk::Found_List &found_;
    const size_t begin_, end_;  // the save's sections
    const uint64_t save_end_;   // where the next save begins, or the file's size
    std::vector<Problem> scratch_;
    std::unordered_map<uint16_t, size_t> first_;  // the first section of each code

    size_t models_at_ = kNone, attrs_at_ = kNone;
    std::vector<Model> models_;
    std::vector<Parent> parents_;
    uint64_t attrs_present_ = 0;  // attribute records decoded
    uint64_t n_attributes_ = 0;   // as the checks count them
    std::vector<bool> claimed_;
    std::vector<Pending> pending_;

    bool header_seen_ = false, tag_ok_ = true, version_ok_ = true;
    std::string version_text_;
    uint64_t tag_at_ = 0, version_at_ = 0;
    std::vector<Entry> entries_;

    // The cross-checks' problems, by check.
    std::vector<Problem> order_, header_, directory_, attribute_, model_, reference_, spline_;
    // The warnings of Depth::kFindings.
    std::vector<bool> status_zero_;  // per attribute record
    Capped values_{"records with values that are not finite"};
    Capped unstamped_{"elements whose attribute status is 0"};
    Capped unused_{"attribute records used by no element"};
    Capped shared_{"elements naming an attribute record that another element names"};
};

}  // namespace

const char *Severity_Name(Severity s) { return s == Severity::kWarning ? "warning" : "error"; }

size_t Count(const std::vector<Problem> &problems, Severity severity) {
    size_t n = 0;
    for (const Problem &p : problems) {
        if (p.severity == severity) n += 1 + static_cast<size_t>(p.more);
    }
    return n;
}

// Every save of the file checked in turn: a save begins with each header
// section (code 1), the first of the file and any that follows the type
// sections of the one before.
Outline Inspect(Source &source, Depth depth) {
    Outline out;
    out.size = source.Size();
    walk::Found_List found;
    walk::Problem_Cap cap;
    out.sections = walk::Frame(source, &found, &cap);
    std::vector<Problem> cross;
    const size_t n = out.sections.size();
    size_t begin = 0;
    for (size_t k = 1; k <= n; ++k) {
        if (k < n && out.sections[k].code != 1) continue;
        Checker(source, depth, out, found, cap, begin, k).Run(&cross);
        ++out.saves;
        begin = k;
    }
    out.problems = walk::In_Section_Order(found);
    for (Problem &p : cross) out.problems.push_back(std::move(p));
    for (Problem &p : cap.Rest()) out.problems.push_back(std::move(p));
    std::stable_sort(out.problems.begin(), out.problems.end(),
                     [](const Problem &a, const Problem &b) { return a.offset < b.offset; });
    return out;
}

File Inspect(const uint8_t *data, size_t size, Depth depth) {
    Memory_Source source(data, size);
    Outline outline = Inspect(source, depth);
    File file;
    file.size = outline.size;
    file.saves = outline.saves;
    file.problems = std::move(outline.problems);
    for (const SectionHead &head : outline.sections) {
        Section s;
        static_cast<SectionHead &>(s) = head;
        walk::Walk_Section(source, head, nullptr, [&s](const View &v, uint64_t) {
            s.records.emplace_back();
            v.Build(s.records.back());
        });
        file.sections.push_back(std::move(s));
    }
    return file;
}

}  // namespace geofmt
