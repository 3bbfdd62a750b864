// unload_posix.cpp -- what dlclose gives back. Linked into the shared
// library only (the unit tests tear the database down themselves).
#include "lifecycle.h"

namespace {

// Runs when the last dlclose unloads the library, and at process exit after
// the host's own exit handlers and static destructors. Either way the
// process calls nothing of the library afterwards, and releasing leaves the
// library as at process start, so that even a late call finds a state it
// handles.
__attribute__((destructor)) void Release_At_Unload() { Library_Release(); }

}  // namespace
