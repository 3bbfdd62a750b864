// report.cpp -- text and JSON reports of a decoded geometry file.
#include "report.h"

#include <string>
#include <vector>

#include "text.h"

namespace geoinspect {
namespace {

using geofmt::Field;
using geofmt::Format;

// A code with no TypeInfo gives "-", so the summary's column is never blank; the JSON report
// writes null for the same case.
std::string Type_Column(uint16_t code) {
    const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
    return t != nullptr ? Format("%d", t->type) : std::string("-");
}

// Fifteen significant digits keep the text short: 0.1 prints as 0.1. The price is that close
// doubles can print alike, as 0.1 + 0.2 and 0.3 both give 0.3. NaN and infinity come out as
// printf's words, so this form is for the text report only.
std::string Real_Text(double v) { return Format("%.15g", v); }

// Gives name=value with no spaces around the sign; Records_Writer puts the space between fields.
// Lists are bracketed and separated by spaces, an empty one being "[]".
std::string Field_Text(const Field &f) {
    std::string out = std::string(f.name) + "=";
    switch (f.kind) {
        case Field::Kind::Int:
            return out + Format("%lld", static_cast<long long>(f.i));
        case Field::Kind::Real:
            return out + Real_Text(f.r);
        case Field::Kind::Text:
            // Quoted and escaped as JSON even in the text report, so that a blank or a line break
            // inside the text can't pass for the end of the field or of the record's line.
            return out + geofmt::Json_String(f.text);
        case Field::Kind::Layers: {
            out += "[";
            for (size_t k = 0; k < f.layers.size(); ++k) out += (k ? " " : "") + Format("%d", f.layers[k]);
            return out + "]";
        }
        case Field::Kind::Refs: {
            out += "[";
            for (size_t k = 0; k < f.refs.size(); ++k) {
                // The index is printed signed: references (3, 0) and (3, -1) give "[3:0 3:-1]".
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
    return out;
}

// Gives one member, "name": value, without braces or comma; Json_Writer::Record supplies both.
std::string Field_Json(const Field &f) {
    std::string out = geofmt::Json_String(f.name) + ": ";
    switch (f.kind) {
        case Field::Kind::Int:
            return out + Format("%lld", static_cast<long long>(f.i));
        case Field::Kind::Real:
            // Not Real_Text: JSON has no number for the nan or inf that printf would write.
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
    // Reached only by a kind that no case handles; null keeps the member, and so the whole report,
    // valid JSON.
    return out + "null";
}

// Sections are SectionHead or Section: the summary needs their heads only.
template <class S>
std::string Summary(uint64_t size, const std::vector<S> &sections,
                    const std::vector<geofmt::Problem> &problems, const std::string &name) {
    std::string out = Format("%s: %llu bytes\n", name.c_str(), static_cast<unsigned long long>(size));
    // The widths repeat those of the row format in the loop below; change both together or the
    // headings no longer stand over their columns.
    out += Format("%10s %5s  %-18s %4s %10s %10s %5s %8s\n", "offset", "code", "holds", "type", "length",
                  "count", "flag", "number");
    uint64_t records = 0;
    // Vectors of SectionHead and of Section are unrelated types, hence the template; here either
    // element is read through a SectionHead reference.
    for (const geofmt::SectionHead &s : sections) {
        // The c_str() pointers belong to temporaries that live until the end of this full
        // statement, long enough for Format to copy the characters.
        out += Format("%10llu %5u  %-18s %4s %10u %10u %5u %8u\n", static_cast<unsigned long long>(s.offset),
                      s.code, geofmt::Section_Name(s.code).c_str(), Type_Column(s.code).c_str(), s.length,
                      s.count, s.flag, s.number);
        // The total adds up found, the number the records report gives in its section headings,
        // while the column shows count; the two are separate fields, so the total need not be the
        // sum of the column.
        records += s.found;
    }
    out += Format("total: %zu sections, %llu records, %llu bytes; %s\n", sections.size(),
                  static_cast<unsigned long long>(records), static_cast<unsigned long long>(size),
                  problems.empty() ? "valid" : Format("%zu problems", problems.size()).c_str());
    return out;
}

// The records report, one section after the other.
class Records_Writer {
public:
    // Keeps a reference, so the Out must outlive the writer. Call Section before the records of
    // that section; flushing is left to the caller.
    explicit Records_Writer(geofmt::Out &out) : out_(out) {}
    void Section(const geofmt::SectionHead &s) {
        out_ << Format("section %u (%s) at offset %llu: %llu records\n", s.code,
                       geofmt::Section_Name(s.code).c_str(), static_cast<unsigned long long>(s.offset),
                       static_cast<unsigned long long>(s.found));
        // Numbering restarts at 0, so the number before "@" is a record's position within its
        // section, not within the file.
        index_ = 0;
    }
    void Record(const geofmt::Record &r) {
        line_ = Format("  %llu @%llu:", static_cast<unsigned long long>(index_++),
                       static_cast<unsigned long long>(r.offset));
        // A negative prefix means there is none to show; 0 is a real value and is printed.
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

// The JSON report: the head, each section with its records, the totals and
// the problems.
class Json_Writer {
public:
    // The calls must come in the order Begin, then for each section Section, its Records and
    // End_Section, and last End: brackets opened by one call are closed by a later one, and
    // nothing checks the order.
    explicit Json_Writer(geofmt::Out &out) : out_(out) {}
    void Begin(const std::string &name, uint64_t size, bool valid) {
        out_ << "{\n";
        out_ << "  \"file\": " + geofmt::Json_String(name) + ",\n";
        out_ << Format("  \"size\": %llu,\n", static_cast<unsigned long long>(size));
        out_ << Format("  \"valid\": %s,\n", valid ? "true" : "false");
        out_ << "  \"sections\": [";
    }
    void Section(const geofmt::SectionHead &s) {
        const geofmt::TypeInfo *t = geofmt::Type_Of_Code(s.code);
        // The comma goes before every section but the first, because a streaming writer can't tell
        // which section is the last. The same increment makes the count that End writes in the
        // totals.
        out_ << (sections_++ ? ",\n    {" : "\n    {");
        out_ << Format(
            "\"offset\": %llu, \"code\": %u, \"holds\": %s, \"type\": %s, \"length\": %u, "
            "\"count\": %u, \"flag\": %u, \"number\": %u,\n     \"records\": [",
            static_cast<unsigned long long>(s.offset), s.code,
            geofmt::Json_String(geofmt::Section_Name(s.code)).c_str(),
            t != nullptr ? Format("%d", t->type).c_str() : "null", s.length, s.count, s.flag, s.number);
        // Must restart for each section: it decides both whether the next record needs a comma and
        // how End_Section closes the array.
        records_ = 0;
    }
    void Record(const geofmt::Record &r) {
        text_ = records_++ ? ",\n       {" : "\n       {";
        text_ += Format("\"offset\": %llu, \"size\": %llu, \"prefix\": %s, \"fields\": {",
                        static_cast<unsigned long long>(r.offset), static_cast<unsigned long long>(r.size),
                        r.prefix >= 0 ? Format("%d", r.prefix).c_str() : "null");
        for (size_t f = 0; f < r.fields.size(); ++f) text_ += (f ? ", " : "") + Field_Json(r.fields[f]);
        text_ += "}}";
        out_ << text_;
    }
    // With no records the array closes on the same line, as "records": []; otherwise the bracket
    // gets a line of its own.
    void End_Section() { out_ << (records_ == 0 ? "]}" : "\n     ]}"); }
    // The record total is passed in because records_ covers the current section only.
    void End(uint64_t records, const std::vector<geofmt::Problem> &problems) {
        out_ << (sections_ == 0 ? "],\n" : "\n  ],\n");
        out_ << Format("  \"totals\": {\"sections\": %llu, \"records\": %llu},\n",
                       static_cast<unsigned long long>(sections_), static_cast<unsigned long long>(records));
        out_ << "  \"problems\": [";
        for (size_t k = 0; k < problems.size(); ++k) {
            out_ << (k ? ",\n    " : "\n    ") + Format("{\"offset\": %llu, \"message\": %s}",
                                                        static_cast<unsigned long long>(problems[k].offset),
                                                        geofmt::Json_String(problems[k].message).c_str());
        }
        out_ << (problems.empty() ? "]\n}\n" : "\n  ]\n}\n");
    }

private:
    geofmt::Out &out_;
    // Runs over the whole report, unlike records_ below.
    uint64_t sections_ = 0;
    uint64_t records_ = 0;
    std::string text_;
};

}  // namespace

std::string Summary_Text(const geofmt::Outline &outline, const std::string &name) {
    return Summary(outline.size, outline.sections, outline.problems, name);
}

std::string Summary_Text(const geofmt::File &file, const std::string &name) {
    return Summary(file.size, file.sections, file.problems, name);
}

// Reads the source again, at the sections the outline lists, so it must be the source the outline
// was made from. Each record is written as it is decoded and not kept, so memory doesn't grow with
// their number.
void Write_Records(geofmt::Source &source, const geofmt::Outline &outline, geofmt::Out &out) {
    Records_Writer w(out);
    for (const geofmt::SectionHead &s : outline.sections) {
        w.Section(s);
        geofmt::Read_Records(source, s, [&w](const geofmt::Record &r) { w.Record(r); });
    }
}

std::string Records_Text(const geofmt::File &file) {
    // An Out made without a stream collects its output in memory, for Text() to return.
    geofmt::Out out;
    Records_Writer w(out);
    for (const geofmt::Section &s : file.sections) {
        w.Section(s);
        for (const geofmt::Record &r : s.records) w.Record(r);
    }
    return out.Text();
}

void Write_Json(geofmt::Source &source, const geofmt::Outline &outline, const std::string &name,
                geofmt::Out &out) {
    Json_Writer w(out);
    // Size and validity are known from the outline already, so the head can be written before any
    // record is read.
    w.Begin(name, outline.size, outline.Valid());
    for (const geofmt::SectionHead &s : outline.sections) {
        w.Section(s);
        geofmt::Read_Records(source, s, [&w](const geofmt::Record &r) { w.Record(r); });
        w.End_Section();
    }
    w.End(outline.Records(), outline.problems);
}

std::string Json_Text(const geofmt::File &file, const std::string &name) {
    geofmt::Out out;
    Json_Writer w(out);
    w.Begin(name, file.size, file.Valid());
    uint64_t records = 0;
    for (const geofmt::Section &s : file.sections) {
        w.Section(s);
        for (const geofmt::Record &r : s.records) w.Record(r);
        w.End_Section();
        // Counted from the records held in memory, since End needs the sum after the last section.
        records += s.records.size();
    }
    w.End(records, file.problems);
    return out.Text();
}

void Write_Problems(const std::vector<geofmt::Problem> &problems, geofmt::Out &out) {
    for (const geofmt::Problem &p : problems) {
        out << Format("offset %llu: %s\n", static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
}

// Gives an empty string when the file has no problems.
std::string Problems_Text(const geofmt::File &file) {
    geofmt::Out out;
    Write_Problems(file.problems, out);
    return out.Text();
}

}  // namespace geoinspect
