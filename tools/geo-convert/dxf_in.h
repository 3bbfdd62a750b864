// dxf_in.h -- geo-convert's other direction: a DXF drawing into a geometry
// file, by the Python importer of the geoexport package (geoexport.dxf_in),
// which reads the DXF with ezdxf and creates every element through the
// library's exports.
#ifndef GEOEXPORT_TOOLS_GEO_CONVERT_DXF_IN_H
#define GEOEXPORT_TOOLS_GEO_CONVERT_DXF_IN_H

#include <string>
#include <vector>

namespace geoconvert {

// True when path names a DXF drawing: it ends in ".dxf", in any case.
bool Is_Dxf(const std::string &path);

// The folders the package is looked for in, first match wins, relative to
// the folder of the running program (program, argv[0] or its path):
// ../GEOEXPORT_PYTHON_DIR (an install: lib/python3/dist-packages unless
// configured otherwise), ../python (a build tree).
std::vector<std::string> Package_Folders(const std::string &program);

// Runs "PYTHON -m geoexport.dxf_in ARGS..." with the package's folder first
// on PYTHONPATH; PYTHON is $GEOEXPORT_PYTHON, else python3 on the PATH. No
// shell: the arguments go to the interpreter as they are. Returns its exit
// status, or 2 (with a message on stderr) when it cannot be started or no
// package folder exists.
int Run_Importer(const std::string &program, const std::vector<std::string> &args);

}  // namespace geoconvert

#endif
