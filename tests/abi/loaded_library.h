// loaded_library.h -- the library as a host loads it by hand: by file name
// (LoadLibraryA on Windows, dlopen elsewhere), every export found by name
// into a table of pointers of the header's types, and let go again
// (FreeLibrary, dlclose). For the hosts of tests/abi that load, use and
// unload the library as plug-in hosts do.
#ifndef GEOEXPORT_TESTS_ABI_LOADED_LIBRARY_H
#define GEOEXPORT_TESTS_ABI_LOADED_LIBRARY_H

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <dlfcn.h>
#endif

#include "geoexport.h"

// Every export, as a pointer of the type the header declares: api.name(...).
// decltype names the declared type without referring to the symbol, so the
// host does not link against the library.
struct LoadedLibrary {
#define GEOEXPORT_TEST_POINTER(name) decltype(::name) *name = nullptr;
    GEOEXPORT_EXPORTS(GEOEXPORT_TEST_POINTER)
    GEOEXPORT_EXTRA_EXPORTS(GEOEXPORT_TEST_POINTER)
#undef GEOEXPORT_TEST_POINTER
#ifdef _WIN32
    HMODULE handle = nullptr;
#else
    void *handle = nullptr;
#endif
};

// Loads the library at path and finds every export. False (with a line on
// stderr) when it does not load or an export is missing; the library is then
// let go again.
inline bool Library_Load(const char *path, LoadedLibrary *api) {
    *api = LoadedLibrary{};
#ifdef _WIN32
    api->handle = LoadLibraryA(path);
#else
    api->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (api->handle == nullptr) {
        std::fprintf(stderr, "%s does not load\n", path);
        return false;
    }
    int missing = 0;
#ifdef _WIN32
#    define GEOEXPORT_TEST_FIND(name) \
        void *name##_found = reinterpret_cast<void *>(GetProcAddress(api->handle, #name));
#else
#    define GEOEXPORT_TEST_FIND(name) void *name##_found = dlsym(api->handle, #    name);
#endif
#define GEOEXPORT_TEST_RESOLVE(name)                                          \
    {                                                                         \
        GEOEXPORT_TEST_FIND(name)                                             \
        if (name##_found == nullptr) {                                        \
            std::fprintf(stderr, "export %s not found in %s\n", #name, path); \
            ++missing;                                                        \
        }                                                                     \
        std::memcpy(&api->name, &name##_found, sizeof api->name);             \
    }
    GEOEXPORT_EXPORTS(GEOEXPORT_TEST_RESOLVE)
    GEOEXPORT_EXTRA_EXPORTS(GEOEXPORT_TEST_RESOLVE)
#undef GEOEXPORT_TEST_RESOLVE
#undef GEOEXPORT_TEST_FIND
    if (missing == 0) return true;
#ifdef _WIN32
    FreeLibrary(api->handle);
#else
    dlclose(api->handle);
#endif
    *api = LoadedLibrary{};
    return false;
}

// Lets the library go (FreeLibrary, dlclose). False when the system refuses.
inline bool Library_Unload(LoadedLibrary *api) {
#ifdef _WIN32
    const bool ok = FreeLibrary(api->handle) != 0;
#else
    const bool ok = dlclose(api->handle) == 0;
#endif
    *api = LoadedLibrary{};
    return ok;
}

#endif
