// dxf_in.cpp -- runs the DXF importer of the Python package (dxf_in.h).
#include "dxf_in.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#    include <windows.h>
#    include <process.h>
#else
#    include <spawn.h>
#    include <sys/wait.h>
#    include <unistd.h>
extern char **environ;
#endif

#ifndef GEOEXPORT_PYTHON_INTERPRETER
#    define GEOEXPORT_PYTHON_INTERPRETER ""
#endif

namespace geoconvert {

namespace {

// Run by the interpreter with -I: argv[1] is the package's folder, argv[2]
// the folders asked for by GEOEXPORT_PYTHONPATH (os.pathsep between them,
// maybe none), argv[3] and argv[4] the names to report the input and the
// output by, the rest the importer's command line. One line, so that it
// survives a Windows command line.
const char kBootstrap[] =
    "import os, sys; sys.path[:0] = [sys.argv[1]] + [p for p in sys.argv[2].split(os.pathsep) if p]; "
    "os.chdir(sys.argv[1]); "
    "from geoexport.dxf_in import main; "
    "sys.exit(main(sys.argv[5:], input_name=sys.argv[3], output_name=sys.argv[4]))";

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

// A path as the importer's parser cannot take for an option, nor for its
// "--" (which argparse drops wherever it stands), and as it names the same
// file from the package's folder, where the importer runs (so that no file
// of the current folder, such as ezdxf's ./ezdxf.ini, reaches it): the
// absolute path; one that cannot be made absolute is given as ./-... when
// it begins with "-".
std::string Plain_Path(const std::string &path) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (!ec && !path.empty()) return whole.string();
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

const char kAskForPython[] =
    "set GEOEXPORT_PYTHON to the path of a Python 3 with ezdxf (Debian: python3-ezdxf)";

#if defined(_WIN32)
// One argument of a Windows command line, quoted as the C runtime's parser
// reads it back: backslashes are literal except before a quote.
std::string Quote_Argument(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

// The volume and file index of the file at path (links followed).
bool File_Identity(const std::string &path, BY_HANDLE_FILE_INFORMATION *info) {
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}
#endif

}  // namespace

bool Is_Dxf(const std::string &path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char &c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".dxf";
}

bool Same_File(const std::string &a, const std::string &b) {
#if defined(_WIN32)
    BY_HANDLE_FILE_INFORMATION x, y;
    return File_Identity(a, &x) && File_Identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
#endif
}

std::vector<std::string> Package_Folders(const std::string &program) {
    const std::string here = Folder_Of(Own_Path(program));
    return {here + "/../" GEOEXPORT_PYTHON_DIR, here + "/../python"};
}

std::string Recorded_Interpreter() { return GEOEXPORT_PYTHON_INTERPRETER; }

std::string Python_Interpreter(std::string *why) {
    const char *asked = std::getenv("GEOEXPORT_PYTHON");
    if (asked != nullptr && *asked != '\0') {
        if (std::filesystem::path(asked).is_absolute()) return asked;
        *why = std::string("GEOEXPORT_PYTHON is ") + asked +
               ", not an absolute path: it must name the interpreter by its absolute path";
        return "";
    }
    if (*GEOEXPORT_PYTHON_INTERPRETER != '\0') return GEOEXPORT_PYTHON_INTERPRETER;
    *why = std::string("this build recorded no Python interpreter: ") + kAskForPython;
    return "";
}

int Run_Importer(const std::string &program, const Import &job) {
    std::string package;
    for (const std::string &folder : Package_Folders(program)) {
        if (Is_Folder(folder + "/geoexport")) {
            package = folder;
            break;
        }
    }
    if (package.empty()) {
        std::fprintf(stderr,
                     "geo-convert: the geoexport Python package is not installed beside the tool "
                     "(" GEOEXPORT_PYTHON_DIR
                     "/geoexport): cannot read DXF (Debian: install python3-geoexport)\n");
        return 2;
    }
    std::string why;
    const std::string interpreter = Python_Interpreter(&why);
    if (interpreter.empty()) {
        std::fprintf(stderr, "geo-convert: cannot read DXF: %s\n", why.c_str());
        return 2;
    }
    const char *extra = std::getenv("GEOEXPORT_PYTHONPATH");
    std::vector<std::string> argv_s = {interpreter,    "-I",           "-c",
                                       kBootstrap,     package,        extra != nullptr ? extra : "",
                                       job.input_name, job.output_name};
    argv_s.push_back("--encoding=" + job.encoding);
    if (job.strict) argv_s.push_back("--strict");
    if (!job.tolerance.empty()) argv_s.push_back("--tolerance=" + job.tolerance);
    if (!job.layer_table.empty()) argv_s.push_back("--layer-table=" + Plain_Path(job.layer_table));
    if (!job.layout.empty()) argv_s.push_back("--layout=" + job.layout);
    if (!job.report.empty()) argv_s.push_back("--report=" + Plain_Path(job.report));
    for (const auto &limit : job.limits) {
        if (!limit.second.empty()) argv_s.push_back("--max-" + limit.first + "=" + limit.second);
    }
    argv_s.insert(argv_s.end(), {"--", Plain_Path(job.input), Plain_Path(job.output)});
#if defined(_WIN32)
    std::vector<std::string> quoted;
    for (const std::string &a : argv_s) quoted.push_back(Quote_Argument(a));
    std::vector<const char *> argv;
    for (const std::string &a : quoted) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const intptr_t rc = _spawnv(_P_WAIT, interpreter.c_str(), argv.data());
    if (rc < 0) {
        std::fprintf(stderr, "geo-convert: cannot run %s: %s: %s\n", interpreter.c_str(),
                     std::strerror(errno), kAskForPython);
        return 2;
    }
    return static_cast<int>(rc);
#else
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, interpreter.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        std::fprintf(stderr, "geo-convert: cannot run %s: %s: %s\n", interpreter.c_str(), std::strerror(err),
                     kAskForPython);
        return 2;
    }
    int status = 0;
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
