// report.h -- the reports of geo-inspect: the section summary, the records
// field by field, and the same as JSON.
#ifndef GEO_INSPECT_REPORT_H
#define GEO_INSPECT_REPORT_H

#include <string>

#include "geofmt.h"

namespace geoinspect {

// One line per section (offset, code, what it holds, length, count, flag,
// number), then the totals and whether the file is valid.
std::string Summary_Text(const geofmt::File &file, const std::string &name);

// Every record of every section, one line each, its fields by name.
std::string Records_Text(const geofmt::File &file);

// The sections with all their records, the totals and the problems, as one
// JSON object. Reals that are NaN or infinite are written as null.
std::string Json_Text(const geofmt::File &file, const std::string &name);

// One line per problem: "offset N: what is wrong".
std::string Problems_Text(const geofmt::File &file);

}  // namespace geoinspect

#endif
