// lifecycle.h -- the library's whole lifetime in the host process, above
// every layer: what is given back when the library is unloaded.
#ifndef GEOEXPORT_LIFECYCLE_H
#define GEOEXPORT_LIFECYCLE_H

// Gives back everything the library holds: closes an output stream still
// open (as close_geo does), frees every record and what records own, the
// tables, the slabs kept for later tables, the registry and the scratch
// buffer, and closes the trace logs kept open. The library is then as at
// process start, but for the trace channels, which stay off. Called when
// the library is unloaded (unload_win32.cpp, unload_posix.cpp): a plug-in
// host that loads and frees it per job gets its memory back each time.
void Library_Release(void);

#endif
