// text.h -- text helpers shared by the decoder and the reports: printf-style
// formatting and the escaping of file strings for JSON and XML.
//
// Strings in a geometry file carry no encoding. The reports read their
// bytes as Latin-1, so that every file gives valid UTF-8 output.
#ifndef GEOEXPORT_TOOLS_GEOFMT_TEXT_H
#define GEOEXPORT_TOOLS_GEOFMT_TEXT_H

#include <cstdio>
#include <string>
#include <utility>

namespace geofmt {

// Text written out as it is made, in blocks of some tens of kilobytes, to a
// stream; or, without a stream, kept whole (Text()). Flush throws
// geofmt::Io_Error "cannot write NAME: REASON" when the stream refuses the bytes.
class Out {
public:
    Out() = default;
    Out(std::FILE *to, std::string name) : to_(to), name_(std::move(name)) {}
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;
    Out &operator<<(const std::string &s) { return Put(s.data(), s.size()); }
    Out &operator<<(const char *s);
    Out &Put(const char *s, size_t n) {
        text_.append(s, n);
        if (to_ != nullptr && text_.size() >= kBlockBytes) Flush();
        return *this;
    }
    void Flush();
    const std::string &Text() const { return text_; }

    static constexpr size_t kBlockBytes = 64 * 1024;

private:
    std::FILE *to_ = nullptr;
    std::string name_;
    std::string text_;
};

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
// The same for text that is UTF-8 already: its bytes kept as they are.
std::string Xml_Escape_Utf8(const std::string &utf8);

}  // namespace geofmt

#endif
