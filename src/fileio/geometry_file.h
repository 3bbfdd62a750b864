// geometry_file.h -- the geometry file writer (open_geo, Save_Geometry and
// close_geo are declared in the public header).
#ifndef GEOEXPORT_FILEIO_GEOMETRY_FILE_H
#define GEOEXPORT_FILEIO_GEOMETRY_FILE_H

#include "geoexport.h"

// The stream opened by open_geo, or null.
GeoFile *Geometry_File_Current(void);

#endif
