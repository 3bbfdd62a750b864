// input_kind.h -- what a file holds, told by its first bytes: a geometry
// file or a DXF drawing, whatever its name says.
#ifndef GEOEXPORT_TOOLS_INPUT_INPUT_KIND_H
#define GEOEXPORT_TOOLS_INPUT_INPUT_KIND_H

#include <string>

namespace geoconvert {

enum class Input_Kind {
    kUnknown,   // neither (empty, cut short, something else)
    kGeometry,  // begins with the header section: code 1, then "GEOMETRY"
    kDxf,       // ASCII DXF (a group code line first) or binary DXF (its sentinel)
};

// The kind of the bytes at the start of a file (at least 25 are needed for
// a geometry file, one line for ASCII DXF).
Input_Kind Kind_Of_Bytes(const std::string &head);

// The kind of the file at path, from its first bytes; kUnknown when it
// cannot be read. REQUIRES: path is a regular file (cli::Check_Input), so
// that opening it cannot wait on a pipe.
Input_Kind Kind_Of_File(const std::string &path);

}  // namespace geoconvert

#endif
