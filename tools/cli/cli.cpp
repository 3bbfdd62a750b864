// cli.cpp -- the command line of every tool.
#include "cli.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "geoexport.h"  // GEOEXPORT_VERSION_STRING only: nothing is linked
#include "output_files.h"

#if defined(_WIN32)
#    include <fcntl.h>
#    include <io.h>
#endif

namespace cli {

// Carries what the command-line tools share: option parsing, input and output files, and the
// turning of exceptions into exit codes. A Command is first told its options and operands; Parse
// then fills the caller's variables through the stored pointers and returns an exit code, or -1 to
// carry on. Run wraps a tool's body, so that what the input and output classes throw ends as one
// line on stderr and code 2. An Output that replaces a file writes to a temporary one beside it,
// and nothing changes at the target until Commit.
std::string Reason(int err) { return std::strerror(err); }

Command::Command(std::string program, std::string usage, std::string about)
    : program_(std::move(program)), usage_(std::move(usage)), about_(std::move(about)) {}

// The empty value name is what marks the option as taking no argument. Parse only ever writes true
// through the pointer, so the caller sets the starting value and keeps the variable alive until
// Parse returns.
void Command::Flag(char short_name, const char *long_name, const char *help, bool *set) {
    options_.push_back(Option{short_name, long_name, "", help, set, nullptr, {}});
}

// Needs a non-empty value_name, since Parse and Help tell by it that a value follows. The check
// returns an empty text to accept, or the reason to refuse; it runs before the variable is
// assigned, so a refused value leaves the default in place. When the option is repeated, the last
// value stays.
void Command::Value(char short_name, const char *long_name, const char *value_name, const char *help,
                    std::string *value, std::function<std::string(const std::string &)> check) {
    options_.push_back(Option{short_name, long_name, value_name, help, nullptr, value, std::move(check)});
}

// Both bounds are inclusive and are tested by Parse once all options are read.
void Command::Operands(size_t min, size_t max, const char *help) {
    min_operands_ = min;
    max_operands_ = max;
    operands_help_ = help;
}

std::string Command::Usage_Line() const { return "usage: " + program_ + " " + usage_; }

// Returns the exit code 2 itself, so that Parse can report and leave in one statement.
int Command::Usage_Error(const std::string &message) const {
    std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more.\n", program_.c_str(), message.c_str(),
                 Usage_Line().c_str(), program_.c_str());
    return 2;
}

std::string Command::Help() const {
    std::string out = Usage_Line() + "\n\n" + about_ + "\n";
    if (!operands_help_.empty()) out += "\n" + operands_help_ + "\n";
    out += "\nOptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option &o : options_) {
        // Four spaces stand in for "-x, ", which keeps the long names in one column.
        std::string left = o.short_name != 0 ? std::string("-") + o.short_name + ", " : std::string("    ");
        left += "--" + o.long_name;
        if (!o.value_name.empty()) left += " " + o.value_name;
        rows.emplace_back(left, o.help);
    }
    rows.emplace_back("-h, --help", "print this help and exit");
    rows.emplace_back("    --version", "print the version and exit");
    size_t width = 0;
    for (const auto &r : rows) width = std::max(width, r.first.size());
    // Pads to the widest left side plus two: with only the built-in rows the width is 13 ("
    // --version"), so "-h, --help", 10 long, gets 13 - 10 + 2 = 5 spaces.
    for (const auto &r : rows)
        out += "  " + r.first + std::string(width - r.first.size() + 2, ' ') + r.second + "\n";
    return out;
}

// Returns -1 to carry on, 0 after printing help or the version, 2 on a usage error or when stdout
// cannot be written. Options take effect from left to right, so variables set before an error stay
// set, while operands is filled only once all options are accepted. getopt keeps its position in
// globals that are not reset here: call this once per process.
int Command::Parse(int argc, char **argv, std::vector<std::string> *operands) {
    constexpr int kHelp = 'h', kVersion = 0x100, kLongOnly = 0x200;
    std::string shorts = ":h";  // ':' first: a missing value is told apart from an unknown option
    std::vector<option> longs;
    for (size_t k = 0; k < options_.size(); ++k) {
        const Option &o = options_[k];
        const int has_arg = o.value_name.empty() ? no_argument : required_argument;
        if (o.short_name != 0) {
            shorts += o.short_name;
            if (has_arg == required_argument) shorts += ':';
        }
        // An option with a letter returns that letter for both spellings. One without returns
        // 0x200 plus its index, above all letters and kVersion: the third option gives 0x202.
        const int val = o.short_name != 0 ? o.short_name : kLongOnly + static_cast<int>(k);
        // getopt keeps only the pointer to the name, which belongs to options_; that vector must
        // not change until the loop ends.
        longs.push_back(option{o.long_name.c_str(), has_arg, nullptr, val});
    }
    longs.push_back(option{"help", no_argument, nullptr, kHelp});
    longs.push_back(option{"version", no_argument, nullptr, kVersion});
    // getopt_long finds the end of the table by this all-zero entry.
    longs.push_back(option{nullptr, 0, nullptr, 0});

    opterr = 0;  // the messages below instead of getopt's own
    for (;;) {
        const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        const std::string given = optind - 1 < argc && optind > 0 ? argv[optind - 1] : "";
        if (c == kHelp) {
            std::fputs(Help().c_str(), stdout);
            // Flushed here so that a failed write, as on a full disk, shows in the exit code.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (c == kVersion) {
            std::printf("%s (geoexport) %s\n", program_.c_str(), GEOEXPORT_VERSION_STRING);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (c == '?') {
            // optopt is 0 for an unknown long name, so the word as typed is shown without its
            // value: "--colour=red" is reported as "--colour".
            const std::string which =
                optopt != 0 ? std::string("-") + static_cast<char>(optopt) : given.substr(0, given.find('='));
            return Usage_Error("unknown option " + which);
        }
        if (c == ':') {
            // For a long option optopt holds its val, which may be 0x200 or more and no letter, so
            // the typed word is shown instead.
            const std::string which = given.rfind("--", 0) == 0 || optopt == 0
                                          ? given
                                          : std::string("-") + static_cast<char>(optopt);
            return Usage_Error("option " + which + " needs a value");
        }
        const Option *o = nullptr;
        for (size_t k = 0; k < options_.size() && o == nullptr; ++k) {
            const Option &x = options_[k];
            if ((x.short_name != 0 && c == x.short_name) || c == kLongOnly + static_cast<int>(k)) o = &x;
        }
        if (o == nullptr) return Usage_Error("unknown option " + given);
        if (o->set != nullptr) *o->set = true;
        if (o->value != nullptr) {
            const std::string v = optarg != nullptr ? optarg : "";
            if (o->check) {
                const std::string refused = o->check(v);
                if (!refused.empty()) return Usage_Error("--" + o->long_name + " " + v + ": " + refused);
            }
            *o->value = v;
        }
    }
    // GNU getopt_long has moved operands found among the options to the end of argv, so all of
    // them start at optind.
    operands->assign(argv + optind, argv + argc);
    if (operands->size() < min_operands_) {
        return Usage_Error(operands->empty() ? "no file given" : "too few operands");
    }
    if (operands->size() > max_operands_)
        return Usage_Error("unexpected operand " + (*operands)[max_operands_]);
    return -1;
}

// The kind is tested before the open, because opening a pipe could wait for a writer. The open
// itself only finds out whether the file can be read. stat follows links, so a link to a regular
// file passes.
void Check_Input(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw Error(path + ": " + Reason(errno));
    if (S_ISDIR(st.st_mode)) throw Error(path + ": " + Reason(EISDIR));
    if (!S_ISREG(st.st_mode)) throw Error(path + ": not a regular file (a device, a pipe or a socket)");
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw Error(path + ": " + Reason(errno));
    std::fclose(f);
}

// A path that stat cannot find passes, since an output need not exist yet.
void Check_Output(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Error("cannot create " + path + ": " + Reason(EISDIR));
}

namespace {

// A new file of a unique name in the temporary folder; its path.
std::string Make_Temp(const std::string &stem) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) throw Error("no temporary folder: " + ec.message());
    std::string name = (dir / (stem + "-XXXXXX")).string();
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) throw Error("cannot create a temporary file in " + dir.string() + ": " + Reason(errno));
    // Only the descriptor is closed: the empty file stays to hold the name, and the caller must
    // remove it.
    close(fd);
    return std::string(buf.data());
}

// Copies every byte from one stream to the other; false on a read or write
// error (errno says which).
bool Copy(std::FILE *from, std::FILE *to, bool *read_failed) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), from);
        if (n > 0 && std::fwrite(buf.data(), 1, n, to) != n) return false;
        // A short count means the end or an error, which ferror tells apart. An input of exactly
        // 65536 bytes takes a second read, which returns 0.
        if (n < buf.size()) {
            if (std::ferror(from)) {
                *read_failed = true;
                return false;
            }
            return true;
        }
    }
}

}  // namespace

// The destructor does not run when a constructor throws, so each failing path here removes the
// file itself.
Spooled_Input::Spooled_Input() : path_(Make_Temp("geoexport-stdin")) {
    std::FILE *to = std::fopen(path_.c_str(), "wb");
    if (to == nullptr) {
        const int err = errno;
        std::remove(path_.c_str());
        throw Error("cannot create " + path_ + ": " + Reason(err));
    }
    errno = 0;
    bool read_failed = false;
    const bool copied = Copy(stdin, to, &read_failed);
    // Saved before fclose and std::remove can overwrite it.
    const int err = errno;
    const bool closed = std::fclose(to) == 0;
    if (!copied || !closed) {
        std::remove(path_.c_str());
        if (read_failed) throw Error("cannot read the standard input: " + Reason(err != 0 ? err : EIO));
        throw Error("cannot copy the standard input to " + path_ + ": " + Reason(err != 0 ? err : EIO));
    }
}

Spooled_Input::~Spooled_Input() { std::remove(path_.c_str()); }

namespace {

constexpr int kTempAttempts = 100;
// Room for the rest of a temporary file's name ("." NAME "." 16 digits
// ".tmp") within the 255 bytes a name may have.
constexpr size_t kTempNameKept = 200;

// The name of a new file beside target: hidden, the target's name (cut
// short, at a character's start, when long), unpredictable digits.
std::string Temp_Beside(const std::string &target) {
    const size_t start = files::Name_Start(target);
    std::string name = target.substr(start);
    if (name.size() > kTempNameKept) {
        // name[cut] is the first byte dropped; while it is a UTF-8 continuation byte the cut moves
        // back. With a two-byte character at 199 and 200, cut becomes 199 and the whole character
        // goes.
        size_t cut = kTempNameKept;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // 64 bits make 16 hexadecimal digits, plus the terminating null. The longest name is then 1 +
    // 200 + 1 + 16 + 4 = 222 bytes.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(files::Random_Bits()));
    return target.substr(0, start) + "." + name + "." + digits + ".tmp";
}

}  // namespace

// Leaves one of three states: stdout, a device or pipe opened directly, or a new temporary file.
// Only the last sets temp_, and Commit and the destructor go by that.
Output::Output(const std::string &path) {
    if (path == "-") {
        Binary_Stdio();
        file_ = stdout;
        is_stdout_ = true;
        name_ = "the standard output";
        return;
    }
    name_ = path;
    const auto refuse = [&](int err) {
        throw Error("cannot create " + path + ": " + Reason(err != 0 ? err : EIO));
    };
    // The links first: none that the kernel would not follow is followed
    // to find what to write, not even to a device.
    errno = 0;
    // From here on target_, not path, is what gets written, so a link stays a link and the file
    // behind it is replaced. On a refusal target_ names the link in question.
    switch (files::Resolve_Links(path, &target_)) {
        case files::Links::kResolved:
            break;
        case files::Links::kRefused:
            throw Error("cannot create " + path + ": " + target_ +
                        " is another user's symbolic link in a sticky folder that anyone may write, not "
                        "followed: " +
                        Reason(EACCES));
        case files::Links::kFailed:
            refuse(errno);
    }
    unsigned mode = 0;
    const files::Kind kind = files::Kind_Of(target_, &mode);
    if (kind == files::Kind::kDirectory) refuse(EISDIR);
    if (kind == files::Kind::kOther) {
        // A device or a pipe: nothing to replace, written as it is.
        errno = 0;
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr) refuse(errno);
        return;
    }
    // A file the process may not write is not replaced, even where it could
    // rename a new one over it (a folder of its own), as cp and the shell
    // refuse it.
    errno = 0;
    if (kind == files::Kind::kRegular && !files::Writable(target_)) refuse(errno);
    // Only a name already taken is worth another try with fresh digits; other errors end the loop
    // at once.
    for (int attempt = 0; attempt < kTempAttempts && file_ == nullptr; ++attempt) {
        const std::string temp = Temp_Beside(target_);
        errno = 0;
        file_ = files::Create_New(temp, mode);
        if (file_ != nullptr) {
            temp_ = temp;
        } else if (errno != EEXIST) {
            refuse(errno);
        }
    }
    if (file_ == nullptr) refuse(EEXIST);
}

// After Commit there is nothing left to do here. Without it, the unfinished temporary file is
// closed and removed, and the target keeps its old content.
Output::~Output() {
    if (file_ != nullptr && !is_stdout_) std::fclose(file_);
    if (!temp_.empty()) files::Remove(temp_);
}

// The order matters: flush, sync, close, then replace, so that the target's name does not pass to
// data that may not have reached the disk. A second call returns at once.
void Output::Commit() {
    if (file_ == nullptr) return;
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int err = errno;
    if (ok && !temp_.empty()) {
        ok = files::Sync(file_);
        err = errno;
    }
    if (!is_stdout_) {
        errno = 0;
        const bool closed = std::fclose(file_) == 0;
        // A close error counts only when nothing failed earlier, so the message gives the first
        // cause.
        if (ok && !closed) err = errno;
        ok = ok && closed;
    }
    // Cleared before anything below can throw, or the destructor would close the stream twice.
    file_ = nullptr;
    if (ok && !temp_.empty()) {
        errno = 0;
        ok = files::Replace(temp_, target_);
        err = errno;
    }
    if (!ok) {
        if (!temp_.empty()) files::Remove(temp_);
        temp_.clear();
        throw Error("cannot write " + name_ + ": " + Reason(err != 0 ? err : EIO));
    }
    // The result is not looked at: the new file already stands under the target's name.
    if (!temp_.empty()) files::Sync_Folder(target_.substr(0, files::Name_Start(target_)));
    temp_.clear();
}

Temp_Path::Temp_Path(const std::string &stem) : path_(Make_Temp(stem)) {}

Temp_Path::~Temp_Path() { std::remove(path_.c_str()); }

void Copy_To_Stdout(const std::string &path) {
    std::FILE *from = std::fopen(path.c_str(), "rb");
    if (from == nullptr) throw Error("cannot read " + path + ": " + Reason(errno));
    Binary_Stdio();
    errno = 0;
    bool read_failed = false;
    const bool copied = Copy(from, stdout, &read_failed);
    const int err = errno;
    std::fclose(from);
    if (!copied) {
        throw Error(std::string(read_failed ? "cannot read " + path : "cannot write the standard output") +
                    ": " + Reason(err != 0 ? err : EIO));
    }
    errno = 0;
    // Output may still sit in the stream's buffer after a successful copy, so a write error can
    // first appear here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw Error("cannot write the standard output: " + Reason(errno != 0 ? errno : EIO));
    }
}

void Binary_Stdio() {
#if defined(_WIN32)
    // In text mode Windows would turn each newline written into two bytes and alter what is read;
    // other platforms make no such difference.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// The body's own return value passes through unchanged. bad_alloc is caught first because it
// derives from std::exception, whose handler would otherwise take it.
int Run(const std::string &program, const std::function<int()> &body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", program.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: failed for a reason it cannot name\n", program.c_str());
    }
    return 2;
}

// The body gets the path to open and the name to show, which differ only for "-". Running out of
// memory is caught here to name the input; other exceptions go on to Run.
int Run_On_Input(const std::string &program, const std::string &path, const char *doing,
                 const std::function<int(const std::string &file, const std::string &name)> &body) {
    return Run(program, [&] {
        try {
            if (path == "-") {
                Binary_Stdio();
                // Lives until the body has returned, then removes the copy, so the body must not
                // hand the path on for later use.
                const Spooled_Input input;
                return body(input.Path(), "-");
            }
            Check_Input(path);
            return body(path, path);
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "%s: out of memory %s %s\n", program.c_str(), doing, path.c_str());
            return 2;
        }
    });
}

}  // namespace cli
