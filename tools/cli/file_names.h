// file_names.h -- a file's name in the tools' UTF-8 outputs (the JSON
// report's "file", the HTML page's title).
//
// A name is bytes, as the command line gave them. Names that are valid
// UTF-8 are put out as they are; a byte that does not begin a valid UTF-8
// sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code point past U+10FFFF: a name in a legacy code page) is
// put out as U+FFFD, one for each such byte, so that the output stays
// UTF-8 and says where the name could not be read.
//
// (The strings inside a geometry file are another matter: they carry no
// encoding and the reports read them as Latin-1; see geofmt/text.h.)
//
// Only the tools that link geofmt include this header.
#ifndef GEOEXPORT_TOOLS_CLI_FILE_NAMES_H
#define GEOEXPORT_TOOLS_CLI_FILE_NAMES_H

#include <cstdio>
#include <string>

#include "text.h"

namespace cli {

// The length of the valid UTF-8 sequence at s[at], or 0 when none begins
// there.
inline size_t Utf8_Sequence(const std::string &s, size_t at) {
    const auto byte = [&](size_t k) {
        return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u;
    };
    const unsigned b0 = byte(0);
    const auto tail = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned b1 = byte(1);
        const bool ok = (b0 == 0xE0 ? b1 >= 0xA0 : true) && (b0 == 0xED ? b1 <= 0x9F : true);
        return ok && tail(1) && tail(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned b1 = byte(1);
        const bool ok = (b0 == 0xF0 ? b1 >= 0x90 : true) && (b0 == 0xF4 ? b1 <= 0x8F : true);
        return ok && tail(1) && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// The name as UTF-8: its valid sequences kept, every other byte U+FFFD.
inline std::string Utf8_File_Name(const std::string &bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = Utf8_Sequence(bytes, at);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++at;
        } else {
            out.append(bytes, at, n);
            at += n;
        }
    }
    return out;
}

// The name as a JSON string literal, quotes included.
inline std::string Json_File_Name(const std::string &bytes) {
    std::string out = "\"";
    for (char ch : Utf8_File_Name(bytes)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The name as XML or HTML text (character data or a quoted attribute
// value): markup characters escaped, control characters XML cannot hold
// replaced by '?'.
inline std::string Xml_File_Name(const std::string &bytes) {
    return geofmt::Xml_Escape_Utf8(Utf8_File_Name(bytes));
}

}  // namespace cli

#endif
