// dxf_in.h -- geo-convert's other direction: a DXF drawing into a geometry
// file, by the Python importer of the geoexport package (geoexport.dxf_in),
// which reads the DXF with ezdxf and creates every element through the
// library's exports.
#ifndef GEOEXPORT_TOOLS_GEO_CONVERT_DXF_IN_H
#define GEOEXPORT_TOOLS_GEO_CONVERT_DXF_IN_H

#include <string>
#include <utility>
#include <vector>

namespace geoconvert {

// True when path's name ends in ".dxf", in any case (what a file is comes
// from its content, input_kind.h; the name is asked only when the content
// says nothing).
bool Is_Dxf(const std::string &path);

// True when a and b name the same file (the same device and inode, or on
// Windows the same volume and file index), through links; false when
// either does not exist.
bool Same_File(const std::string &a, const std::string &b);

// The folders the package is looked for in, first match wins, relative to
// the folder of the running program (program, argv[0] or its path):
// ../GEOEXPORT_PYTHON_DIR (an install: lib/python3/dist-packages unless
// configured otherwise), ../python (a build tree).
std::vector<std::string> Package_Folders(const std::string &program);

// The interpreter the importer runs with: $GEOEXPORT_PYTHON (an absolute
// path) when set, else the one the build recorded (GEOEXPORT_PYTHON_INTERPRETER:
// a Python that imported ezdxf at configure time; /usr/bin/python3 in the
// Debian packages). Never looked up on the PATH. "" with *why set when
// there is none or $GEOEXPORT_PYTHON is not an absolute path.
std::string Python_Interpreter(std::string *why);

// The interpreter the build recorded ("" for none: a cross build).
std::string Recorded_Interpreter();

// What the importer is asked to do.
struct Import {
    std::string input;        // the DXF to read
    std::string input_name;   // the name it is reported by
    std::string output;       // the geometry file the importer writes
    std::string output_name;  // the name that is reported
    std::string encoding;     // of the texts written
    bool strict = false;
    std::string tolerance;    // "" for the importer's default
    std::string layer_table;  // "" for none
    std::string layout;       // "" for the model space
    std::string report;       // "" for none
    // The importer's limits by name (elements, depth, fit-samples): a
    // whole number, or "" for the importer's default.
    std::vector<std::pair<std::string, std::string>> limits;
};

// Runs the importer on job: PYTHON -I -c BOOTSTRAP PACKAGE EXTRA NAMES
// OPTIONS -- IN OUT, isolated (no current folder or script folder on
// sys.path, no user site, no PYTHON* variables), the bootstrap putting the
// package's folder, then the folders of $GEOEXPORT_PYTHONPATH (when asked
// for), first on sys.path, and making the package's folder the current one
// (ezdxf reads a ./ezdxf.ini). The values go to the importer's parser as
// "--name=VALUE" and after "--", the paths absolute, so that none is taken
// for an option or for "--" and each names its file; the names to report reach
// it as arguments of its main(), not through its parser. No shell. Returns the
// interpreter's exit status, or 2 (with a message on stderr) when it cannot
// be started, ends by a signal, or no package folder exists.
int Run_Importer(const std::string &program, const Import &job);

}  // namespace geoconvert

#endif
