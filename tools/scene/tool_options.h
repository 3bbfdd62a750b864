// tool_options.h -- the options that the drawing tools share: checks of
// their values and the names of their outputs.
#ifndef GEOEXPORT_TOOLS_SCENE_TOOL_OPTIONS_H
#define GEOEXPORT_TOOLS_SCENE_TOOL_OPTIONS_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scene.h"

namespace tools {

inline std::string Check_Layer(const std::string &s) {
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(s.c_str()) > 255) {
        return "a layer is a number from 0 to 255";
    }
    return "";
}

inline std::string Check_Encoding(const std::string &s) {
    scene::Encoding e;
    return scene::Parse_Encoding(s, &e) ? "" : "an encoding is cp1252, latin-1 or utf-8";
}

inline std::string Check_Dim_Style(const std::string &s) {
    scene::Dim_Style d;
    return scene::Parse_Dim_Style(s, &d) ? "" : "a dimension style is iso or ansi";
}

// The extension of a path's last name, lower case, without the dot ("" when none).
inline std::string Extension_Of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    for (char &c : e) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return e;
}

// Whether path names something that exists and is not a file (a device, a
// pipe, a folder): its name says nothing of a format, and writing it tells
// what it is.
inline bool Is_Not_A_File(const std::string &path) {
    std::error_code ec;
    const std::filesystem::file_type t = std::filesystem::status(path, ec).type();
    return !ec && t != std::filesystem::file_type::not_found && t != std::filesystem::file_type::regular;
}

// dir/NAME.ext for input path dir/.../NAME.geo (the input's last name, its
// extension replaced); the standard input is "stdin".
inline std::string Output_In(const std::string &dir, const std::string &input, const std::string &ext) {
    std::string base = input == "-" ? "stdin" : input.substr(input.find_last_of("/\\") + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    const char last = dir.empty() ? '/' : dir.back();
    return dir + (last == '/' || last == '\\' ? "" : "/") + base + "." + ext;
}

}  // namespace tools

#endif
