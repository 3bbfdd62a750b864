// check.cpp -- the cross-checks of a decoded geometry file: section order,
// the directory, references between records, attribute and model indices,
// spline poles.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "geofmt.h"
#include "text.h"

namespace geofmt {
namespace {

class Checker {
public:
    explicit Checker(File &file) : file_(file) {}

    void Run() {
        Check_Order();
        Check_Header();
        Check_Directory();
        Check_Attribute_Indices();
        Check_Models();
        Check_References();
        Check_Splines();
        std::stable_sort(file_.problems.begin(), file_.problems.end(),
                         [](const Problem &a, const Problem &b) { return a.offset < b.offset; });
    }

private:
    void Add(uint64_t offset, std::string message) {
        file_.problems.push_back(Problem{offset, std::move(message)});
    }

    // Records actually present in the section with this code (0 when absent).
    size_t Records_Of(uint16_t code) const {
        const Section *s = file_.Find_Section(code);
        if (s == nullptr) return 0;
        return s->decoded ? s->records.size() : std::max<size_t>(s->records.size(), s->count);
    }

    // The fixed sections come first, in their order; then the type sections,
    // in ascending type number, each at most once.
    void Check_Order() {
        const std::vector<Section> &ss = file_.sections;
        size_t k = 0;
        std::vector<uint16_t> fixed = {1, 40};
        if (ss.size() > 2 && ss[2].code == 123) fixed.insert(fixed.end(), {123, 100, 122, 90});
        fixed.push_back(2);
        for (uint16_t code : fixed) {
            if (k < ss.size() && ss[k].code == code) {
                ++k;
                continue;
            }
            const uint64_t at = k < ss.size() ? ss[k].offset : file_.size;
            const std::string found = k < ss.size() ? Format("section code %u", ss[k].code)
                                                    : std::string("the end of the file");
            Add(at, Format("expected the %s section (code %u) here, found %s",
                           Section_Name(code).c_str(), code, found.c_str()));
            // Without its fixed frame the rest of the order means little.
            return;
        }
        int last_type = -1;
        for (; k < ss.size(); ++k) {
            const TypeInfo *t = Type_Of_Code(ss[k].code);
            if (t == nullptr) {
                Add(ss[k].offset, Format("section code %u after the directory: only type sections "
                                         "follow it", ss[k].code));
                continue;
            }
            if (t->type <= last_type) {
                Add(ss[k].offset, Format("%s section (type %d) after type %d: type sections come in "
                                         "ascending type order, each once", t->name, t->type, last_type));
            }
            last_type = std::max(last_type, t->type);
        }
    }

    void Check_Header() {
        const Section *h = file_.Find_Section(1);
        if (h == nullptr || h->records.empty()) return;
        const Record &r = h->records[0];
        const Field *tag = r.Find("tag");
        const Field *version = r.Find("version");
        if (tag != nullptr && tag->text != "GEOMETRY") {
            Add(tag->offset, "header: the file tag is not \"GEOMETRY\"");
        }
        if (version != nullptr && version->text != "2.02") {
            Add(version->offset, "header: format version is not \"2.02\"");
        }
    }

    const Section *Section_At(int64_t offset) const {
        for (const Section &s : file_.sections) {
            if (static_cast<int64_t>(s.offset) == offset) return &s;
        }
        return nullptr;
    }

    void Check_Directory() {
        const Section *dir = file_.Find_Section(2);
        if (dir == nullptr || dir->records.size() != kDirectoryEntries) return;
        for (int t = 0; t < kDirectoryEntries; ++t) {
            const Record &e = dir->records[static_cast<size_t>(t)];
            const Field *code_field = e.Find("code");
            const Field *offset_field = e.Find("offset");
            const auto code = static_cast<uint16_t>(e.Int("code"));
            const int64_t offset = e.Int("offset");
            const TypeInfo *info = Type_Info(t);
            if (info == nullptr) {
                if (code != 0) {
                    Add(code_field->offset, Format("directory entry %d: code %u, but type %d is never "
                                                   "registered (code 0)", t, code, t));
                }
            } else if (code != info->code && !(code == 0 && !info->always)) {
                Add(code_field->offset, Format("directory entry %d (%s): code %u, expected %u", t,
                                               info->name, code, info->code));
            }
            const Section *actual = info != nullptr ? file_.Find_Section(info->code) : nullptr;
            if (actual != nullptr) {
                if (offset != static_cast<int64_t>(actual->offset)) {
                    Add(offset_field->offset,
                        Format("directory entry %d (%s): offset %lld, but the %s section begins at %llu",
                               t, info->name, static_cast<long long>(offset), info->name,
                               static_cast<unsigned long long>(actual->offset)));
                }
            } else if (offset != -1) {
                const Section *there = Section_At(offset);
                const std::string what =
                    there != nullptr ? Format("a section of code %u begins there", there->code)
                                     : std::string("no section begins there");
                Add(offset_field->offset,
                    Format("directory entry %d: offset %lld, but %s; the file has no section of this "
                           "type, so the entry should hold -1", t, static_cast<long long>(offset),
                           what.c_str()));
            }
        }
    }

    // Each element record names its own attribute record; no two share one.
    void Check_Attribute_Indices() {
        const size_t n_attr = Records_Of(10);
        // Owners are tracked for the records present only: a cut section's
        // count may promise billions.
        const Section *attrs = file_.Find_Section(10);
        std::vector<std::string> owner(attrs != nullptr ? attrs->records.size() : 0);
        for (const Section &s : file_.sections) {
            const TypeInfo *t = Type_Of_Code(s.code);
            if (t == nullptr || !t->has_attributes) continue;
            for (size_t k = 0; k < s.records.size(); ++k) {
                const Field *f = s.records[k].Find("attr_index");
                if (f == nullptr) continue;
                const std::string who = Format("%s record %zu", t->name, k);
                if (f->i < 0 || static_cast<uint64_t>(f->i) >= n_attr) {
                    Add(f->offset, Format("%s: attribute record %lld, but the attribute section "
                                          "holds %zu records", who.c_str(),
                                          static_cast<long long>(f->i), n_attr));
                    continue;
                }
                if (static_cast<uint64_t>(f->i) >= owner.size()) continue;
                std::string &o = owner[static_cast<size_t>(f->i)];
                if (!o.empty()) {
                    Add(f->offset, Format("%s: attribute record %lld is already used by %s",
                                          who.c_str(), static_cast<long long>(f->i), o.c_str()));
                } else {
                    o = who;
                }
            }
        }
    }

    // Attribute blocks name existing models; a model's parent (the model
    // field of its own block) comes before it, so no chain loops.
    void Check_Models() {
        const Section *attrs = file_.Find_Section(10);
        if (attrs == nullptr) return;
        const size_t n_models = Records_Of(107);
        for (size_t k = 0; k < attrs->records.size(); ++k) {
            const Field *m = attrs->records[k].Find("model");
            if (m == nullptr || m->i == -1) continue;
            if (m->i < 0 || static_cast<uint64_t>(m->i) >= n_models) {
                Add(m->offset, Format("attribute record %zu: model %lld, but the model section "
                                      "holds %zu records", k, static_cast<long long>(m->i), n_models));
            }
        }
        const Section *models = file_.Find_Section(107);
        if (models == nullptr) return;
        for (size_t j = 0; j < models->records.size(); ++j) {
            const int64_t a = models->records[j].Int("attr_index");
            if (a < 0 || static_cast<uint64_t>(a) >= attrs->records.size()) continue;
            const Field *parent = attrs->records[static_cast<size_t>(a)].Find("model");
            if (parent == nullptr || parent->i == -1) continue;
            if (parent->i >= static_cast<int64_t>(j)) {
                Add(parent->offset, Format("model %zu: parent model %lld; a model's parent comes "
                                           "before it", j, static_cast<long long>(parent->i)));
            }
        }
    }

    void Check_Ref(const std::string &who, uint16_t code, int64_t index, uint64_t offset) {
        if (index == -1) return;
        const TypeInfo *t = Type_Of_Code(code);
        const Section *target = file_.Find_Section(code);
        if (t == nullptr || target == nullptr) {
            Add(offset, Format("%s refers to section code %u, which is not in the file",
                               who.c_str(), code));
            return;
        }
        const size_t n = Records_Of(code);
        if (index < 0 || static_cast<uint64_t>(index) >= n) {
            Add(offset, Format("%s refers to %s record %lld, but the %s section holds %zu records",
                               who.c_str(), t->name, static_cast<long long>(index), t->name, n));
        }
    }

    void Check_References() {
        for (const Section &s : file_.sections) {
            if (s.code != 120 && s.code != 109 && s.code != 60 && s.code != 61) continue;
            const std::string name = Section_Name(s.code);
            for (size_t k = 0; k < s.records.size(); ++k) {
                const Record &r = s.records[k];
                const Field *members = r.Find("members");
                if (members == nullptr) continue;
                for (size_t m = 0; m < members->refs.size(); ++m) {
                    const Ref &ref = members->refs[m];
                    Check_Ref(Format("%s record %zu member %zu", name.c_str(), k, m), ref.code,
                              ref.index, ref.offset);
                }
                if (s.code != 61) continue;
                const auto code = static_cast<uint16_t>(r.Int("member_code"));
                for (size_t m = 0; m < members->indices.size(); ++m) {
                    Check_Ref(Format("%s record %zu member %zu", name.c_str(), k, m), code,
                              members->indices[m], members->index_offsets[m]);
                }
            }
        }
    }

    void Check_Splines() {
        const Section *splines = file_.Find_Section(130);
        if (splines == nullptr) return;
        const size_t n_poles = Records_Of(132);
        for (size_t k = 0; k < splines->records.size(); ++k) {
            const Record &r = splines->records[k];
            const Field *first = r.Find("first_pole");
            const Field *nb = r.Find("nb_pts");
            if (first == nullptr || nb == nullptr) continue;
            if (nb->i < 3) {
                Add(nb->offset, Format("splines record %zu: %lld poles; a spline needs at least 3",
                                       k, static_cast<long long>(nb->i)));
            }
            if (first->i < 0 || nb->i < 0 ||
                static_cast<uint64_t>(first->i) + static_cast<uint64_t>(nb->i) > n_poles) {
                Add(first->offset,
                    Format("splines record %zu: poles %lld to %lld, but the pole section holds %zu "
                           "records", k, static_cast<long long>(first->i),
                           static_cast<long long>(first->i + nb->i - 1), n_poles));
            }
        }
    }

    File &file_;
};

}  // namespace

void Check(File &file) { Checker(file).Run(); }

}  // namespace geofmt
