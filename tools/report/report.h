// report.h -- the reports of geo-inspect: the section summary, the records
// field by field, and the same as JSON.
//
// Each report is written either from a whole file decoded in memory (File)
// or, for files of any size, from a checked Outline and the Source it came
// from: the records are then decoded again one at a time and written as
// they come, never held together.
#ifndef GEOEXPORT_TOOLS_REPORT_REPORT_H
#define GEOEXPORT_TOOLS_REPORT_REPORT_H

#include <string>
#include <vector>

#include "geofmt.h"
#include "text.h"

namespace geoinspect {

// The version of the JSON report's layout: "schema_version" in it. It goes
// up whenever a key changes meaning or goes away.
//   1  fields under dotted names, problems without severity
//   2  vectors, lists and matrices nested; "findings" with their severity;
//      records only when asked for; "errors", "warnings", "found"
//   3  "saves": how many saves the file holds (each from a header section
//      on), their sections one list in file order
constexpr int kJsonSchemaVersion = 3;

// The file's size and how many saves it holds; one line per section
// (offset, code, what it holds, length, count, flag, number), then the
// totals and the verdict: "valid" when no error was found (and how many
// warnings), else how many errors and warnings.
std::string Summary_Text(const geofmt::Outline &outline, const std::string &name);
// The same written as it is made, line by line.
void Write_Summary(const geofmt::Outline &outline, const std::string &name, geofmt::Out &out);
std::string Summary_Text(const geofmt::File &file, const std::string &name);

// Every record of every section, one line each, its fields by name.
void Write_Records(geofmt::Source &source, const geofmt::Outline &outline, geofmt::Out &out);
std::string Records_Text(const geofmt::File &file);

// The sections (with all their records when records is true), the totals
// and the findings with their severity, as one JSON object. Reals that are
// NaN or infinite are written as null.
void Write_Json(geofmt::Source &source, const geofmt::Outline &outline, const std::string &name,
                geofmt::Out &out, bool records);
std::string Json_Text(const geofmt::File &file, const std::string &name, bool records = true);

// The fields of one record as a JSON object: vectors ("centre.x", ".y",
// ".z") and boxes as objects, lists ("geom[0]" to "[7]") as arrays, the
// matrices as arrays of rows.
std::string Fields_Json(const std::vector<geofmt::Field> &fields);

// One line per problem: "offset N: what is wrong", a warning as
// "warning: offset N: what is odd".
void Write_Problems(const std::vector<geofmt::Problem> &problems, geofmt::Out &out);
std::string Problems_Text(const geofmt::File &file);

}  // namespace geoinspect

#endif
