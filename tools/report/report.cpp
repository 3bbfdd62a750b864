// report.cpp -- text and JSON reports of a decoded geometry file.
#include "report.h"

#include <string>
#include <vector>

#include "file_names.h"
#include "text.h"

namespace geoinspect {
namespace {

using geofmt::Field;
using geofmt::Format;

// A code without a type entry gives "-", so the summary's type column stays filled; the JSON
// report writes null in the same case.
std::string Type_Column(uint16_t code) {
    const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
    return t != nullptr ? Format("%d", t->type) : std::string("-");
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, not
// 0.30000000000000004. The text may therefore not read back to the identical double.
std::string Real_Text(double v) { return Format("%.15g", v); }

// Gives name=value for the records report. Lists are separated by blanks inside brackets, as in
// layers=[1 2 5], and a reference is code:index. Text goes through Json_String, so that its quotes
// show where a value with blanks ends.
std::string Field_Text(const Field &f) {
    std::string out = std::string(f.name) + "=";
    switch (f.kind) {
        case Field::Kind::Int:
            return out + Format("%lld", static_cast<long long>(f.i));
        case Field::Kind::Real:
            return out + Real_Text(f.r);
        case Field::Kind::Text:
            return out + geofmt::Json_String(f.text);
        case Field::Kind::Layers: {
            out += "[";
            for (size_t k = 0; k < f.layers.size(); ++k) out += (k ? " " : "") + Format("%d", f.layers[k]);
            return out + "]";
        }
        case Field::Kind::Refs: {
            out += "[";
            for (size_t k = 0; k < f.refs.size(); ++k) {
                out += (k ? " " : "") + Format("%u:%d", f.refs[k].code, f.refs[k].index);
            }
            return out + "]";
        }
        case Field::Kind::Indices: {
            out += "[";
            for (size_t k = 0; k < f.indices.size(); ++k) out += (k ? " " : "") + Format("%d", f.indices[k]);
            return out + "]";
        }
    }
    // A kind that no case handles leaves the name with an empty value, "name=".
    return out;
}

// A field's value as JSON.
std::string Value_Json(const Field &f) {
    std::string out;
    switch (f.kind) {
        case Field::Kind::Int:
            return out + Format("%lld", static_cast<long long>(f.i));
        case Field::Kind::Real:
            return out + geofmt::Json_Number(f.r);
        case Field::Kind::Text:
            return out + geofmt::Json_String(f.text);
        case Field::Kind::Layers: {
            out += "[";
            for (size_t k = 0; k < f.layers.size(); ++k) out += (k ? ", " : "") + Format("%d", f.layers[k]);
            return out + "]";
        }
        case Field::Kind::Refs: {
            out += "[";
            for (size_t k = 0; k < f.refs.size(); ++k) {
                // Unlike the text report's code:index, a reference becomes an object here, with
                // its two numbers under keys of their own.
                out += (k ? ", " : "") +
                       Format("{\"code\": %u, \"index\": %d}", f.refs[k].code, f.refs[k].index);
            }
            return out + "]";
        }
        case Field::Kind::Indices: {
            out += "[";
            for (size_t k = 0; k < f.indices.size(); ++k) out += (k ? ", " : "") + Format("%d", f.indices[k]);
            return out + "]";
        }
    }
    // The caller has already written the key and colon, so a kind that no case handles must still
    // yield a value; null keeps the object well formed.
    return out + "null";
}

// How a field's name places it in the JSON: "centre.x" is member x of
// object centre, "mat_local[5]" item 5 of array mat_local, "radius" a value
// of its own.
struct Name_Parts {
    std::string base, member;
    bool indexed = false;
};

// The dot is looked for first, so a name with both marks splits at its first dot. The number
// within the brackets is dropped: Fields_Json places array items by the order of the fields, not
// by their index.
Name_Parts Split(const char *name) {
    Name_Parts p;
    const std::string n = name;
    const size_t dot = n.find('.'), bracket = n.find('[');
    if (dot != std::string::npos) {
        p.base = n.substr(0, dot);
        p.member = n.substr(dot + 1);
    } else if (bracket != std::string::npos) {
        p.base = n.substr(0, bracket);
        p.indexed = true;
    } else {
        p.base = n;
    }
    return p;
}

// Matrices stored row by row, nested as arrays of rows.
size_t Row_Length(const std::string &base) {
    // The result is the side of a square matrix: 4 stands for 16 items and 3 for 9. 0 marks a base
    // whose items stay one flat array.
    if (base == "mat_local") return 4;
    if (base == "orientation") return 3;
    return 0;
}

}  // namespace

// The fields of a record as one JSON object: vectors ("centre.x", ".y",
// ".z") and boxes as objects, lists ("geom[0]" to "[7]") as arrays, the
// matrices as arrays of rows.
std::string Fields_Json(const std::vector<Field> &fields) {
    // Only neighbouring fields are joined, so the members of a vector or list must stand side by
    // side in the record, or their key would appear twice. For example centre.x, centre.y,
    // centre.z, radius gives {"centre": {"x": .., "y": .., "z": ..}, "radius": ..}.
    std::string out = "{";
    // The step is left out of the loop head because one pass may use up several fields: a plain
    // value moves k by one, a run moves it to the run's end.
    for (size_t k = 0; k < fields.size();) {
        const Name_Parts p = Split(fields[k].name);
        out += (k ? ", " : "") + geofmt::Json_String(p.base) + ": ";
        if (p.member.empty() && !p.indexed) {
            out += Value_Json(fields[k++]);
            continue;
        }
        // The run of fields with the same base.
        size_t end = k;
        while (end < fields.size()) {
            const Name_Parts q = Split(fields[end].name);
            // The shape of the name must agree as well as its base, since a run is written either
            // as an object or as an array, never a mixture. The field at k matches itself, so end
            // passes k and the outer loop moves on.
            if (q.base != p.base || q.indexed != p.indexed || q.member.empty() != p.member.empty()) break;
            ++end;
        }
        if (!p.indexed) {
            out += "{";
            for (size_t j = k; j < end; ++j)
                out += (j > k ? ", " : "") + geofmt::Json_String(Split(fields[j].name).member) + ": " +
                       Value_Json(fields[j]);
            out += "}";
        } else {
            const size_t row = Row_Length(p.base), n = end - k;
            // Rows are nested only when the run holds the full square. A shorter or longer run
            // under a matrix name is written flat, so no row bracket is left open. Testing row
            // against 0 first also keeps the remainders below from dividing by 0.
            const bool matrix = row != 0 && n == row * row;
            out += "[";
            for (size_t j = 0; j < n; ++j) {
                // With rows of 4, j = 0 writes "[", j = 1 to 3 write ", ", and "]" follows item 3;
                // j = 4 then writes ", [" to begin the second row.
                if (matrix && j % row == 0)
                    out += std::string(j ? ", " : "") + "[";
                else if (j)
                    out += ", ";
                out += Value_Json(fields[k + j]);
                if (matrix && j % row == row - 1) out += "]";
            }
            out += "]";
        }
        k = end;
    }
    return out + "}";
}

namespace {

// "valid", "valid, 2 warnings", "3 errors, 1 warning".
std::string Verdict(const std::vector<geofmt::Problem> &problems) {
    // Errors alone decide between "valid" and a count; warnings are appended in both cases. Begin
    // in the JSON writer applies the same rule to its "valid" key.
    const size_t errors = geofmt::Count(problems, geofmt::Severity::kError);
    const size_t warnings = geofmt::Count(problems, geofmt::Severity::kWarning);
    std::string out =
        errors == 0 ? std::string("valid") : Format("%zu error%s", errors, errors == 1 ? "" : "s");
    if (warnings > 0) out += Format(", %zu warning%s", warnings, warnings == 1 ? "" : "s");
    return out;
}

// Sections are SectionHead or Section: the summary needs their heads only.
template <class S>
void Summary(uint64_t size, size_t saves, const std::vector<S> &sections,
             const std::vector<geofmt::Problem> &problems, const std::string &name, geofmt::Out &out) {
    // The casts to unsigned long long make the argument match %llu on platforms where uint64_t is
    // another type of the same size.
    out << Format("%s: %llu bytes, %zu save%s\n", name.c_str(), static_cast<unsigned long long>(size), saves,
                  saves == 1 ? "" : "s");
    // The widths here repeat those of the row format below; change both together or the headings
    // no longer stand over their columns.
    out << Format("%10s %5s  %-18s %4s %10s %10s %5s %8s\n", "offset", "code", "holds", "type", "length",
                  "count", "flag", "number");
    uint64_t records = 0;
    // Taking each element as a SectionHead lets the same loop serve an Outline's heads and a
    // File's full sections.
    for (const geofmt::SectionHead &s : sections) {
        out << Format("%10llu %5u  %-18s %4s %10u %10u %5u %8u\n", static_cast<unsigned long long>(s.offset),
                      s.code, geofmt::Section_Name(s.code).c_str(), Type_Column(s.code).c_str(), s.length,
                      s.count, s.flag, s.number);
        // The total adds up found, while the count column prints count. These are separate fields
        // of the head, so the total need not equal the sum of that column.
        records += s.found;
    }
    out << Format("total: %zu sections, %llu records, %llu bytes; %s\n", sections.size(),
                  static_cast<unsigned long long>(records), static_cast<unsigned long long>(size),
                  Verdict(problems).c_str());
}

// The records report, one section after the other.
class Records_Writer {
public:
    // Keeps a reference to the output, which must outlive the writer. Call Section before the
    // records that belong to it, because that call restarts their numbering.
    explicit Records_Writer(geofmt::Out &out) : out_(out) {}
    void Section(const geofmt::SectionHead &s) {
        out_ << Format("section %u (%s) at offset %llu: %llu records\n", s.code,
                       geofmt::Section_Name(s.code).c_str(), static_cast<unsigned long long>(s.offset),
                       static_cast<unsigned long long>(s.found));
        // Record numbers start from 0 in each section, so they are positions within the section
        // and not within the file.
        index_ = 0;
    }
    void Record(const geofmt::Record &r) {
        line_ = Format("  %llu @%llu:", static_cast<unsigned long long>(index_++),
                       static_cast<unsigned long long>(r.offset));
        // A negative prefix means the record has none. It is left out here, and written as null in
        // the JSON report.
        if (r.prefix >= 0) line_ += Format(" length=%d", r.prefix);
        for (const Field &f : r.fields) line_ += " " + Field_Text(f);
        line_ += "\n";
        out_ << line_;
    }

private:
    geofmt::Out &out_;
    uint64_t index_ = 0;
    std::string line_;
};

// The JSON report: the head, each section (with its records when asked),
// the totals and the findings.
class Json_Writer {
public:
    // The calls must come in the order Begin, then for each section Section, its Record calls and
    // End_Section, and finally End. Each call leaves brackets open for a later one to close.
    // Record may be called only when records is true, since otherwise Section opens no array for
    // it.
    Json_Writer(geofmt::Out &out, bool records) : out_(out), records_wanted_(records) {}
    void Begin(const std::string &name, uint64_t size, size_t saves,
               const std::vector<geofmt::Problem> &problems) {
        const size_t errors = geofmt::Count(problems, geofmt::Severity::kError);
        out_ << "{\n";
        out_ << Format("  \"schema_version\": %d,\n", kJsonSchemaVersion);
        out_ << "  \"file\": " + cli::Json_File_Name(name) + ",\n";  // a name's bytes, not the file's text
        out_ << Format("  \"size\": %llu,\n", static_cast<unsigned long long>(size));
        out_ << Format("  \"saves\": %zu,\n", saves);
        out_ << Format("  \"valid\": %s,\n", errors == 0 ? "true" : "false");
        out_ << Format("  \"errors\": %zu,\n  \"warnings\": %zu,\n", errors,
                       geofmt::Count(problems, geofmt::Severity::kWarning));
        // The array stays open here; End closes it after the last section.
        out_ << "  \"sections\": [";
    }
    void Section(const geofmt::SectionHead &s) {
        const geofmt::TypeInfo *t = geofmt::Type_Of_Code(s.code);
        // The counter is tested before it goes up: the first section gets no comma, later ones put
        // theirs in front, so none trails after the last. End reuses the counter as the section
        // total.
        out_ << (sections_++ ? ",\n    {" : "\n    {");
        // The strings behind the c_str() calls are temporaries that live until the end of this
        // whole statement, so they are still there while Format reads them. Moving one into a
        // pointer variable beforehand would leave it dangling.
        out_ << Format(
            "\"offset\": %llu, \"code\": %u, \"holds\": %s, \"type\": %s, \"length\": %u, "
            "\"count\": %u, \"flag\": %u, \"number\": %u, \"found\": %llu",
            static_cast<unsigned long long>(s.offset), s.code,
            geofmt::Json_String(geofmt::Section_Name(s.code)).c_str(),
            t != nullptr ? Format("%d", t->type).c_str() : "null", s.length, s.count, s.flag, s.number,
            static_cast<unsigned long long>(s.found));
        if (records_wanted_) out_ << ",\n     \"records\": [";
        // Starting again at 0 makes the next record the first of its array, written without a
        // comma, and lets End_Section tell an empty array.
        records_ = 0;
    }
    bool Records_Wanted() const { return records_wanted_; }
    void Record(const geofmt::Record &r) {
        text_ = records_++ ? ",\n       {" : "\n       {";
        text_ += Format("\"offset\": %llu, \"size\": %llu, \"prefix\": %s, \"fields\": ",
                        static_cast<unsigned long long>(r.offset), static_cast<unsigned long long>(r.size),
                        r.prefix >= 0 ? Format("%d", r.prefix).c_str() : "null");
        // Fields_Json returns a complete object, so the brace added here closes the record's own.
        text_ += Fields_Json(r.fields) + "}";
        out_ << text_;
    }
    // Closes what Section opened: the object alone when records were not asked for, else the array
    // too. A section without records ends as "records": [] on one line.
    void End_Section() {
        if (!records_wanted_)
            out_ << "}";
        else
            out_ << (records_ == 0 ? "]}" : "\n     ]}");
    }
    // The record total comes from the caller, because records_ covers just the current section and
    // stays 0 when records are not written.
    void End(uint64_t records, const std::vector<geofmt::Problem> &problems) {
        out_ << (sections_ == 0 ? "],\n" : "\n  ],\n");
        out_ << Format("  \"totals\": {\"sections\": %llu, \"records\": %llu},\n",
                       static_cast<unsigned long long>(sections_), static_cast<unsigned long long>(records));
        out_ << "  \"findings\": [";
        for (size_t k = 0; k < problems.size(); ++k) {
            out_ << (k ? ",\n    " : "\n    ") +
                        Format("{\"severity\": \"%s\", \"offset\": %llu, \"message\": %s}",
                               geofmt::Severity_Name(problems[k].severity),
                               static_cast<unsigned long long>(problems[k].offset),
                               geofmt::Json_String(problems[k].message).c_str());
        }
        // Closes the findings and then the whole report; with no problems the array closes on its
        // own line as [].
        out_ << (problems.empty() ? "]\n}\n" : "\n  ]\n}\n");
    }

private:
    geofmt::Out &out_;
    bool records_wanted_;
    uint64_t sections_ = 0;
    uint64_t records_ = 0;
    std::string text_;
};

}  // namespace

std::string Summary_Text(const geofmt::Outline &outline, const std::string &name) {
    geofmt::Out out;
    Summary(outline.size, outline.saves, outline.sections, outline.problems, name, out);
    return out.Text();
}

std::string Summary_Text(const geofmt::File &file, const std::string &name) {
    geofmt::Out out;
    Summary(file.size, file.saves, file.sections, file.problems, name, out);
    return out.Text();
}

// Goes straight to the caller's output, where Summary_Text gathers the same lines in an Out of its
// own and returns them as a string.
void Write_Summary(const geofmt::Outline &outline, const std::string &name, geofmt::Out &out) {
    Summary(outline.size, outline.saves, outline.sections, outline.problems, name, out);
}

void Write_Records(geofmt::Source &source, const geofmt::Outline &outline, geofmt::Out &out) {
    Records_Writer w(out);
    for (const geofmt::SectionHead &s : outline.sections) {
        // The heading goes out before the section's records are read, since the callback writes
        // each record as it arrives.
        w.Section(s);
        geofmt::Read_Records(source, s, [&w](const geofmt::Record &r) { w.Record(r); });
    }
}

std::string Records_Text(const geofmt::File &file) {
    geofmt::Out out;
    Records_Writer w(out);
    for (const geofmt::Section &s : file.sections) {
        w.Section(s);
        for (const geofmt::Record &r : s.records) w.Record(r);
    }
    return out.Text();
}

void Write_Json(geofmt::Source &source, const geofmt::Outline &outline, const std::string &name,
                geofmt::Out &out, bool records) {
    Json_Writer w(out, records);
    w.Begin(name, outline.size, outline.saves, outline.problems);
    for (const geofmt::SectionHead &s : outline.sections) {
        w.Section(s);
        // Without records the source is not read at all: the heads, totals and findings come from
        // the outline.
        if (records) geofmt::Read_Records(source, s, [&w](const geofmt::Record &r) { w.Record(r); });
        w.End_Section();
    }
    // The total is the outline's own, so it is given even when no records are written.
    w.End(outline.Records(), outline.problems);
}

std::string Json_Text(const geofmt::File &file, const std::string &name, bool with_records) {
    geofmt::Out out;
    Json_Writer w(out, with_records);
    w.Begin(name, file.size, file.saves, file.problems);
    uint64_t records = 0;
    for (const geofmt::Section &s : file.sections) {
        w.Section(s);
        if (with_records) {
            for (const geofmt::Record &r : s.records) w.Record(r);
        }
        w.End_Section();
        // Counted outside the test above, so the total is the same whether or not the records are
        // written.
        records += s.records.size();
    }
    w.End(records, file.problems);
    return out.Text();
}

void Write_Problems(const std::vector<geofmt::Problem> &problems, geofmt::Out &out) {
    for (const geofmt::Problem &p : problems) {
        // An error has no prefix and its line begins with "offset"; only a warning is marked.
        out << Format("%soffset %llu: %s\n", p.severity == geofmt::Severity::kWarning ? "warning: " : "",
                      static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
}

std::string Problems_Text(const geofmt::File &file) {
    geofmt::Out out;
    Write_Problems(file.problems, out);
    return out.Text();
}

}  // namespace geoinspect
