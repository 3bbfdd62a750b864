// version.cpp -- the version of the library as built: the header's text.
#include "geoexport.h"

const char *geoexport_version(void) { return GEOEXPORT_VERSION_STRING; }
