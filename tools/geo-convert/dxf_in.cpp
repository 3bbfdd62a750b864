// dxf_in.cpp -- runs the DXF importer of the Python package (dxf_in.h).
#include "dxf_in.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#    include <process.h>
#else
#    include <spawn.h>
#    include <sys/wait.h>
#    include <unistd.h>
// Hands a DXF import to a Python child process and turns its outcome into the tool's own exit
// status. The importer's location is worked out from the running executable's folder, and the
// first candidate that holds the package goes into PYTHONPATH. That variable is set in this
// process before the child starts, because the child inherits it from here. The call then blocks
// until the interpreter ends.
extern char **environ;
#endif

namespace geoconvert {

namespace {

#if defined(_WIN32)
const char kPathSeparator = ';';
#else
const char kPathSeparator = ':';
#endif

bool Is_Folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Folder_Of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    // Keeps the slash when it is the first character: "/geo-convert" gives "/",
    // "/usr/bin/geo-convert" gives "/usr/bin", and a bare name gives ".".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string Own_Path(const std::string &program) {
#if !defined(_WIN32)
    // The link gives the real location even when argv[0] is a bare name found through PATH.
    // readlink adds no terminating zero, so the string is built from the returned length; if it
    // fails, program is used.
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n > 0) return std::string(buf.data(), static_cast<size_t>(n));
#endif
    return program;
}

}  // namespace

bool Is_Dxf(const std::string &path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char &c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".dxf";
}

std::vector<std::string> Package_Folders(const std::string &program) {
    const std::string here = Folder_Of(Own_Path(program));
    return {here + "/../" GEOEXPORT_PYTHON_DIR, here + "/../python"};
}

int Run_Importer(const std::string &program, const std::vector<std::string> &args) {
    std::string package;
    for (const std::string &folder : Package_Folders(program)) {
        // Tests for the package itself, so an existing candidate folder without geoexport in it is
        // passed over.
        if (Is_Folder(folder + "/geoexport")) {
            package = folder;
            break;
        }
    }
    if (package.empty()) {
        std::fprintf(stderr,
                     "geo-convert: the geoexport Python package is not installed beside the tool "
                     "(" GEOEXPORT_PYTHON_DIR "/geoexport): cannot read DXF\n");
        return 2;
    }
    const char *old = std::getenv("PYTHONPATH");
    // An unset or empty PYTHONPATH adds no separator, which would otherwise leave an empty entry
    // in the list.
    const std::string path =
        package + (old != nullptr && *old != '\0' ? kPathSeparator + std::string(old) : "");
    const char *python = std::getenv("GEOEXPORT_PYTHON");
    const std::string interpreter = python != nullptr && *python != '\0' ? python : "python3";
    std::vector<std::string> argv_s = {interpreter, "-m", "geoexport.dxf_in"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers refer into argv_s, which must stay alive and unchanged until the child has
    // been started.
    for (std::string &a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);
#if defined(_WIN32)
    _putenv_s("PYTHONPATH", path.c_str());
    const intptr_t rc = _spawnvp(_P_WAIT, interpreter.c_str(), argv.data());
    if (rc < 0) {
        std::fprintf(stderr, "geo-convert: cannot run %s: %s\n", interpreter.c_str(), std::strerror(errno));
        return 2;
    }
    return static_cast<int>(rc);
#else
    setenv("PYTHONPATH", path.c_str(), 1);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message below uses err and not errno.
    const int err = posix_spawnp(&pid, interpreter.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        std::fprintf(stderr, "geo-convert: cannot run %s: %s\n", interpreter.c_str(), std::strerror(err));
        return 2;
    }
    int status = 0;
    // A signal handled here can interrupt the wait; EINTR therefore retries.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "geo-convert: waiting for %s: %s\n", interpreter.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "geo-convert: %s ended by signal %d\n", interpreter.c_str(), WTERMSIG(status));
    return 2;
#endif
}

}  // namespace geoconvert
