// geo-copy IN OUT: loads a geometry file into the library's database and
// saves it again, which writes any version the library reads (1.00 to
// 2.02) as 2.02. The copy keeps what the file says about itself: the
// program name, version and date of its header, the setup sections when
// it has them, and the registry its directory was written from (surface
// and machining types), so that a copy of a current file is the same file
// but for the time stamp.
//
// IN "-" reads the standard input, OUT "-" writes the standard output.
// The library saves into a temporary file of its own, whose bytes then go
// to OUT as every tool writes its output (cli::Output: a new file beside
// the target renamed over it once whole), so that a failed write names OUT
// and the system's reason, and leaves OUT as it was.
//
// Exit status: 0 copied; 1 the load or the save failed (the library's code
// and its meaning on standard error); 2 usage or I/O error (the path and
// the system's reason).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "cli.h"
#include "geoexport.h"
#include "origin.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char *Load_Reason(int32_t code) {
    switch (code) {
        case 4:
            return "no memory";
        case 47:
            return "a section code, or a member's type, that no element type has";
        case 62:
            return "a read came short";
        case 63:
            return "no regular file that can be opened to read";
        case 64:
            return "not a geometry file";
        case 65:
            return "a version this library does not read (it reads 1.00 to 2.02)";
        case 66:
            return "a section runs past the end of the file";
        case 67:
            return "no directory, or one that disagrees with the sections";
        case 68:
            return "records that do not fit their section";
        case 69:
            return "the database is not empty";
        case 70:
            return "an element names an attribute block the file does not hold";
        default:
            return "unknown code";
    }
}

const char *Save_Reason(int32_t code) {
    switch (code) {
        case 16:
            return "a record that the counts promise is missing";
        case 61:
            return "the file could not be written";
        default:
            return "unknown code";
    }
}

// The first bytes of the file at path, as many as Read_Origin looks at.
Bytes Read_Head(const char *path) {
    Bytes b(geocopy::kHeadBytes);
    std::FILE *f = std::fopen(path, "rb");
    b.resize(f != nullptr ? std::fread(b.data(), 1, b.size(), f) : 0);
    if (f != nullptr) std::fclose(f);
    return b;
}

// Writes the file at path to output and commits it. Throws cli::Error
// "cannot write NAME: REASON" (or "cannot read PATH: REASON").
void Write_Output(const std::string &path, cli::Output &output) {
    std::FILE *from = std::fopen(path.c_str(), "rb");
    if (from == nullptr) throw cli::Error("cannot read " + path + ": " + cli::Reason(errno));
    std::vector<char> buffer(1 << 16);
    int err = 0;
    bool read_failed = false;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), from);
        if (n == 0) {
            if (std::ferror(from)) {
                read_failed = true;
                err = errno;
            }
            break;
        }
        errno = 0;
        if (std::fwrite(buffer.data(), 1, n, output.File()) != n) {
            err = errno != 0 ? errno : EIO;
            break;
        }
    }
    std::fclose(from);
    if (read_failed) throw cli::Error("cannot read " + path + ": " + cli::Reason(err != 0 ? err : EIO));
    if (err != 0) throw cli::Error("cannot write " + output.Name() + ": " + cli::Reason(err));
    output.Commit();
}

// Loads in and saves it to out_path (paths the library opens); the exit
// status.
int Copy(const std::string &in_path, const std::string &out_path, const std::string &in_name,
         const std::string &out_name) {
    const char *in = in_path.c_str();
    const char *out = out_path.c_str();
    geocopy::Origin origin;
    const Bytes head = Read_Head(in);
    const bool known = geocopy::Read_Origin(head.data(), head.size(), &origin);
    new_zarn_db(origin.flags);
    const int32_t loaded = Load_Geometry(in);
    if (loaded != 0) {
        std::fprintf(stderr, "geo-copy: %s: load failed with code %d: %s\n", in_name.c_str(),
                     static_cast<int>(loaded), Load_Reason(loaded));
        close_zarn_db();
        return 1;
    }
    if (!known) {
        std::fprintf(stderr, "geo-copy: %s: cannot read its header\n", in_name.c_str());
        close_zarn_db();
        return 1;
    }
    int32_t saved = 61;
    int err = 0;  // the system's error of the call that failed, 0 for none
    cli::Clear_System_Error();
    if (open_geo(out) == nullptr) {
        err = cli::System_Error();
        close_zarn_db();
        std::fprintf(stderr, "geo-copy: cannot create %s: %s\n", out_name.c_str(),
                     err != 0 ? cli::Reason(err).c_str() : "the library cannot open it");
        return 2;
    }
    cli::Clear_System_Error();
    saved = Save_Geometry(0, origin.name.c_str(), origin.version.c_str(), origin.date, origin.setup);
    if (saved != 0) err = cli::System_Error();
    cli::Clear_System_Error();
    if (close_geo() != 0 && saved == 0) {
        saved = 61;
        err = cli::System_Error();
    }
    close_zarn_db();
    if (saved == 61 && err != 0) {
        std::fprintf(stderr, "geo-copy: cannot write %s: %s\n", out_name.c_str(), cli::Reason(err).c_str());
        return 2;
    }
    if (saved != 0) {
        std::fprintf(stderr, "geo-copy: %s: save failed with code %d: %s\n", out_name.c_str(),
                     static_cast<int>(saved), Save_Reason(saved));
        // A file the library could not write is an I/O error; a record the
        // database lacks is the file's.
        return saved == 61 ? 2 : 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command("geo-copy", "IN OUT",
                         "Loads a geometry file into the library's database and saves it again (any version "
                         "it reads, 1.00 to 2.02,\nis written as 2.02).\nExit status: 0 copied, 1 the load "
                         "or the save failed, 2 usage or I/O error (with the path and the reason).");
    command.Operands(2, 2,
                     "IN is the file to load, OUT the file to write; - is the standard input or output.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    const std::string &in = operands[0], &out = operands[1];
    return cli::Run(command.Program(), [&] {
        // The library reads and writes files by name: the standard streams
        // go through temporary files.
        std::unique_ptr<cli::Spooled_Input> input;
        if (in == "-") {
            cli::Binary_Stdio();
            input = std::make_unique<cli::Spooled_Input>();
        } else {
            cli::Check_Input(in);
        }
        const std::string in_path = input ? input->Path() : in;
        const std::string in_name = input ? "the standard input" : in;
        if (out == "-") cli::Binary_Stdio();
        // Created first: an output that cannot be made fails before the
        // load, and one abandoned (a failed load) leaves the target as it was.
        cli::Output output(out);
        const cli::Temp_Path temp("geo-copy");
        const int rc = Copy(in_path, temp.Path(), in_name, "a temporary copy " + temp.Path());
        if (rc == 0) Write_Output(temp.Path(), output);
        return rc;
    });
}
