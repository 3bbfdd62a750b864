// cli.h -- the command line of every tool: options, help, version, and
// the files named on it.
//
// Each tool declares its options and operands once; Parse reads argv with
// getopt_long (glibc and mingw-w64 both have it) and handles what every tool
// does the same way:
//   -h, --help     the usage and the options on stdout, exit status 0
//   --version      "PROGRAM (geoexport) VERSION" on stdout, exit status 0
//   anything else  unknown or incomplete options, too few or too many
//                  operands: a sentence and the usage line on stderr, exit 2
// An operand "-" names the standard input or output; "--" ends the options.
//
// The files: Input checks a path before the tool reads it (it exists, can
// be read and is a regular file, not a directory, a device or a pipe) and
// says why not, with the system's reason; Output writes a file, replaced
// in one step on Commit, or the standard output, and reports a failed write. Both
// throw cli::Error, whose text names the path. Run catches everything a
// tool's body throws and turns it into a message and exit status 2, so no
// exception leaves main.
#ifndef GEOEXPORT_TOOLS_CLI_CLI_H
#define GEOEXPORT_TOOLS_CLI_CLI_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A failure the tool reports as "PROGRAM: what" with exit status 2.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &what) : std::runtime_error(what) {}
};

// The system's sentence for an errno value.
std::string Reason(int err);

class Command {
public:
    // usage: the operands and options after the program's name, as in
    // "FILE [--records] [--json]"; about: a sentence or two for --help.
    Command(std::string program, std::string usage, std::string about);

    // An option without a value. short_name 0 for none.
    void Flag(char short_name, const char *long_name, const char *help, bool *set);
    // An option with a value, given as "--name VALUE", "--name=VALUE" or
    // "-n VALUE". check (may be empty) returns an error sentence for a value
    // it refuses, or "".
    void Value(char short_name, const char *long_name, const char *value_name, const char *help,
               std::string *value, std::function<std::string(const std::string &)> check = {});
    // The operands: at least min, at most max, named in the help text.
    void Operands(size_t min, size_t max, const char *help);

    // Reads argv. Returns -1 when the tool goes on (operands filled in), or
    // the exit status it must end with: 0 after --help or --version, 2
    // after a usage error (the message already written).
    int Parse(int argc, char **argv, std::vector<std::string> *operands);

    const std::string &Program() const { return program_; }
    // "usage: PROGRAM USAGE".
    std::string Usage_Line() const;
    // Writes "PROGRAM: message" and the usage line on stderr; returns 2.
    int Usage_Error(const std::string &message) const;

private:
    struct Option {
        char short_name;
        std::string long_name;
        std::string value_name;  // empty for a flag
        std::string help;
        bool *set;
        std::string *value;
        std::function<std::string(const std::string &)> check;
    };
    std::string Help() const;

    std::string program_, usage_, about_;
    std::vector<Option> options_;
    size_t min_operands_ = 0, max_operands_ = 0;
    std::string operands_help_;
};

// The system's error a library call left: Clear_System_Error just before
// the call, System_Error right after it gives errno (on Windows the errno
// value closest to the last Windows error), or 0 when the call set none:
// the library refused without asking the system.
void Clear_System_Error();
int System_Error();

// Checks that path (not "-") names a regular file this process can open to
// read. Throws Error "PATH: REASON" otherwise.
void Check_Input(const std::string &path);

// For a file that a library call creates by name: throws Error "cannot
// create PATH: Is a directory" when path names a folder, whose reason the
// library's own failure would not give.
void Check_Output(const std::string &path);

// The standard input copied into a temporary file, so that a tool that
// reads its input twice, or needs its size, can read a pipe. The file is
// removed when the object goes.
class Spooled_Input {
public:
    Spooled_Input();  // throws Error
    ~Spooled_Input();
    Spooled_Input(const Spooled_Input &) = delete;
    Spooled_Input &operator=(const Spooled_Input &) = delete;
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// A file the tool creates or replaces, or the standard output for "-",
// written so that a failure never leaves a part of it in place of what was
// there: the bytes go to a new file beside the target (a name no other
// process can predict, created exclusively), which Commit flushes, syncs
// and renames over the target in one step. Until then the target is as it
// was; an Output destroyed without Commit (an exception, a failed write)
// removes its temporary file and nothing else. A replaced file keeps its
// permission bits; a symbolic link is followed and the file it names is
// replaced, so the link stays, but only where the kernel would follow it:
// not another user's link in a sticky folder that anyone may write. A file
// the process may not write (mode 0444, another user's) is refused, as the
// library's save refuses it (docs/hosts.md, "Links and read-only files"). A
// device, a pipe (FIFO) and the standard output cannot be replaced: they
// are written in place.
// File() is the stream to write. The constructor throws Error "cannot
// create PATH: REASON"; Commit throws Error "cannot write NAME: REASON",
// after which the target is still as it was.
class Output {
public:
    explicit Output(const std::string &path);  // throws Error
    ~Output();                                 // without Commit: abandons the new bytes
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    std::FILE *File() const { return file_; }
    // "the standard output" or the path.
    const std::string &Name() const { return name_; }
    // Makes what was written the output's content. Throws Error.
    void Commit();

private:
    std::FILE *file_ = nullptr;
    bool is_stdout_ = false;
    std::string name_;
    std::string target_;  // the file the temporary one replaces (links followed)
    std::string temp_;    // empty when written in place
};

// A unique path in the system's temporary folder, for a file that a library
// call writes or reads by name; the file is removed when the object goes.
class Temp_Path {
public:
    explicit Temp_Path(const std::string &stem);  // throws Error
    ~Temp_Path();
    Temp_Path(const Temp_Path &) = delete;
    Temp_Path &operator=(const Temp_Path &) = delete;
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// Copies the file at path to the standard output (in binary). Throws Error.
void Copy_To_Stdout(const std::string &path);

// Puts the standard input and output in binary mode (Windows translates
// line ends otherwise; elsewhere nothing to do).
void Binary_Stdio();

// Runs body, turning anything it throws into "PROGRAM: message" on stderr
// and exit status 2 (out of memory included). Returns body's status.
int Run(const std::string &program, const std::function<int()> &body);

// Run for a tool that reads one input file, named by path: body gets the
// file to read (path itself, checked by Check_Input first, or for "-" the
// standard input spooled into a temporary file, in binary) and the name to
// report it by ("-" for the standard input). Out of memory in body is
// "PROGRAM: out of memory DOING PATH", exit status 2.
int Run_On_Input(const std::string &program, const std::string &path, const char *doing,
                 const std::function<int(const std::string &file, const std::string &name)> &body);

}  // namespace cli

#endif
