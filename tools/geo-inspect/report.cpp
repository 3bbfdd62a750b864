// report.cpp -- text and JSON reports of a decoded geometry file.
#include "report.h"

#include <string>

#include "text.h"

namespace geoinspect {
namespace {

using geofmt::Field;
using geofmt::Format;

size_t Record_Total(const geofmt::File &file) {
    size_t n = 0;
    for (const geofmt::Section &s : file.sections) n += s.records.size();
    return n;
}

std::string Type_Column(uint16_t code) {
    const geofmt::TypeInfo *t = geofmt::Type_Of_Code(code);
    return t != nullptr ? Format("%d", t->type) : std::string("-");
}

std::string Real_Text(double v) { return Format("%.15g", v); }

std::string Field_Text(const Field &f) {
    std::string out = std::string(f.name) + "=";
    switch (f.kind) {
    case Field::Kind::Int: return out + Format("%lld", static_cast<long long>(f.i));
    case Field::Kind::Real: return out + Real_Text(f.r);
    case Field::Kind::Text: return out + geofmt::Json_String(f.text);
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
    return out;
}

std::string Field_Json(const Field &f) {
    std::string out = geofmt::Json_String(f.name) + ": ";
    switch (f.kind) {
    case Field::Kind::Int: return out + Format("%lld", static_cast<long long>(f.i));
    case Field::Kind::Real: return out + geofmt::Json_Number(f.r);
    case Field::Kind::Text: return out + geofmt::Json_String(f.text);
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
    return out + "null";
}

}  // namespace

std::string Summary_Text(const geofmt::File &file, const std::string &name) {
    std::string out = Format("%s: %llu bytes\n", name.c_str(), static_cast<unsigned long long>(file.size));
    out += Format("%10s %5s  %-18s %4s %10s %10s %5s %8s\n", "offset", "code", "holds", "type",
                  "length", "count", "flag", "number");
    for (const geofmt::Section &s : file.sections) {
        out += Format("%10llu %5u  %-18s %4s %10u %10u %5u %8u\n",
                      static_cast<unsigned long long>(s.offset), s.code,
                      geofmt::Section_Name(s.code).c_str(), Type_Column(s.code).c_str(), s.length,
                      s.count, s.flag, s.number);
    }
    out += Format("total: %zu sections, %zu records, %llu bytes; %s\n", file.sections.size(),
                  Record_Total(file), static_cast<unsigned long long>(file.size),
                  file.Valid() ? "valid"
                               : Format("%zu problems", file.problems.size()).c_str());
    return out;
}

std::string Records_Text(const geofmt::File &file) {
    std::string out;
    for (const geofmt::Section &s : file.sections) {
        out += Format("section %u (%s) at offset %llu: %zu records\n", s.code,
                      geofmt::Section_Name(s.code).c_str(), static_cast<unsigned long long>(s.offset),
                      s.records.size());
        for (size_t k = 0; k < s.records.size(); ++k) {
            const geofmt::Record &r = s.records[k];
            out += Format("  %zu @%llu:", k, static_cast<unsigned long long>(r.offset));
            if (r.prefix >= 0) out += Format(" length=%d", r.prefix);
            for (const Field &f : r.fields) out += " " + Field_Text(f);
            out += "\n";
        }
    }
    return out;
}

std::string Json_Text(const geofmt::File &file, const std::string &name) {
    std::string out = "{\n";
    out += "  \"file\": " + geofmt::Json_String(name) + ",\n";
    out += Format("  \"size\": %llu,\n", static_cast<unsigned long long>(file.size));
    out += Format("  \"valid\": %s,\n", file.Valid() ? "true" : "false");
    out += "  \"sections\": [";
    for (size_t i = 0; i < file.sections.size(); ++i) {
        const geofmt::Section &s = file.sections[i];
        const geofmt::TypeInfo *t = geofmt::Type_Of_Code(s.code);
        out += i ? ",\n    {" : "\n    {";
        out += Format("\"offset\": %llu, \"code\": %u, \"holds\": %s, \"type\": %s, \"length\": %u, "
                      "\"count\": %u, \"flag\": %u, \"number\": %u,\n     \"records\": [",
                      static_cast<unsigned long long>(s.offset), s.code,
                      geofmt::Json_String(geofmt::Section_Name(s.code)).c_str(),
                      t != nullptr ? Format("%d", t->type).c_str() : "null", s.length, s.count,
                      s.flag, s.number);
        for (size_t k = 0; k < s.records.size(); ++k) {
            const geofmt::Record &r = s.records[k];
            out += k ? ",\n       {" : "\n       {";
            out += Format("\"offset\": %llu, \"size\": %llu, \"prefix\": %s, \"fields\": {",
                          static_cast<unsigned long long>(r.offset),
                          static_cast<unsigned long long>(r.size),
                          r.prefix >= 0 ? Format("%d", r.prefix).c_str() : "null");
            for (size_t f = 0; f < r.fields.size(); ++f) {
                out += (f ? ", " : "") + Field_Json(r.fields[f]);
            }
            out += "}}";
        }
        out += s.records.empty() ? "]}" : "\n     ]}";
    }
    out += file.sections.empty() ? "],\n" : "\n  ],\n";
    out += Format("  \"totals\": {\"sections\": %zu, \"records\": %zu},\n", file.sections.size(),
                  Record_Total(file));
    out += "  \"problems\": [";
    for (size_t k = 0; k < file.problems.size(); ++k) {
        out += (k ? ",\n    " : "\n    ") +
               Format("{\"offset\": %llu, \"message\": %s}",
                      static_cast<unsigned long long>(file.problems[k].offset),
                      geofmt::Json_String(file.problems[k].message).c_str());
    }
    out += file.problems.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string Problems_Text(const geofmt::File &file) {
    std::string out;
    for (const geofmt::Problem &p : file.problems) {
        out += Format("offset %llu: %s\n", static_cast<unsigned long long>(p.offset), p.message.c_str());
    }
    return out;
}

}  // namespace geoinspect
