// text.h -- text helpers shared by the decoder and the reports: printf-style
// formatting and the escaping of file strings for JSON and XML.
//
// Strings in a geometry file carry no encoding. The reports read their
// bytes as Latin-1, so that every file gives valid UTF-8 output.
#ifndef GEOFMT_TEXT_H
#define GEOFMT_TEXT_H

#include <string>

namespace geofmt {

// mingw's C++ runtime formats as C99 does (%zu, %lld): check against that.
#if defined(__MINGW32__)
std::string Format(const char *fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
#elif defined(__GNUC__)
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#else
std::string Format(const char *fmt, ...);
#endif

// The bytes as Latin-1, in UTF-8.
std::string Latin1_To_Utf8(const std::string &bytes);
// A JSON string literal, quotes included.
std::string Json_String(const std::string &bytes);
// A JSON number, or null for NaN and the infinities (JSON has neither).
std::string Json_Number(double v);
// Text for XML character data or a quoted attribute value: markup
// characters escaped, control characters XML cannot hold replaced by '?'.
std::string Xml_Escape(const std::string &bytes);

}  // namespace geofmt

#endif
