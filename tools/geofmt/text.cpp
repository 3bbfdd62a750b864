// text.cpp -- formatting and escaping for the reports.
#include "text.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "geofmt.h"

namespace geofmt {

// Builds report text in memory and escapes strings taken from a geometry file. Out gathers text
// through Put, which calls Flush once a stream is set and 64 KiB are waiting; a shorter last block
// goes out only when the caller flushes. The JSON and XML escapers first turn Latin-1 bytes into
// UTF-8, then escape byte by byte, leaving bytes from 0x80 up as they are.
Out &Out::operator<<(const char *s) { return Put(s, std::strlen(s)); }

void Out::Flush() {
    // With no stream the text stays, since Text() is then the result.
    if (to_ == nullptr) return;
    const size_t n = text_.size();
    errno = 0;
    if ((n > 0 && std::fwrite(text_.data(), 1, n, to_) != n) || std::fflush(to_) != 0) {
        // errno was zeroed above, so a failure that sets no errno is reported as EIO rather than
        // as success.
        const int err = errno != 0 ? errno : EIO;
        // Dropped before the throw, so a later Flush does not write the same bytes twice.
        text_.clear();
        throw Io_Error("cannot write " + name_ + ": " + std::strerror(err));
    }
    text_.clear();
}

std::string Format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap; a second pass needs its own copy.
    va_list again;
    va_copy(again, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string out;
    // 255 characters still fit beside the terminator; 256 take the heap path. A negative n, a
    // formatting error, gives an empty string.
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, again);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

std::string Latin1_To_Utf8(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes hold the 8 bits: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Json_String(const std::string &bytes) {
    std::string out = "\"";
    for (char ch : Latin1_To_Utf8(bytes)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += Format("\\u%04x", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string Json_Number(double v) {
    if (!std::isfinite(v)) return "null";
    // Whole values below 1e15 print without exponent or fraction, 3.0 as "3"; for the others 17
    // digits are enough to read back the same double.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return Format("%.0f", v);
    return Format("%.17g", v);
}

std::string Xml_Escape(const std::string &bytes) { return Xml_Escape_Utf8(Latin1_To_Utf8(bytes)); }

std::string Xml_Escape_Utf8(const std::string &utf8) {
    std::string out;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // XML 1.0 allows tab, newline and carriage return only.
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += '?';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace geofmt
