// unload_win32.cpp -- the DLL's entry point: what FreeLibrary gives back.
// Linked into the DLL only (the unit tests tear the database down
// themselves).
#include <windows.h>

#include "lifecycle.h"

// DLL_PROCESS_DETACH with reserved NULL: FreeLibrary let the last reference
// go, the process goes on, and everything the library holds is released.
// With reserved not NULL the process is ending: the system takes the memory
// back, other threads may already be gone, and nothing is touched.
// The entry point the system calls by name; windows.h does not declare it.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Library_Release();
    return TRUE;
}
