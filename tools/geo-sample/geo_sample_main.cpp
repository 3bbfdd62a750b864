// geo_sample_main.cpp -- geo-sample's command line, the one every tool
// shares (tools/cli):
//
//   geo-sample [OUT]     writes OUT (default sample.geo) and says where;
//                        "-" writes the file to the standard output
//
// Exit status: 0 written, 1 the library's save failed by itself (its code
// on standard error), 2 usage or I/O error, a write the system refused
// included (the path and the system's reason).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

extern "C" int32_t geo_sample_write(const char *path, void (*clear_error)(void), int (*take_error)(void),
                                    int *error);

namespace {

// Writes the sample to path, reported as name; the exit status.
int Write(const std::string &path, const std::string &name) {
    int err = 0;
    const int32_t rc = geo_sample_write(path.c_str(), cli::Clear_System_Error, cli::System_Error, &err);
    if (rc == 2) {
        std::fprintf(stderr, "geo-sample: cannot create %s: %s\n", name.c_str(),
                     err != 0 ? cli::Reason(err).c_str() : "the library cannot open it");
        return 2;
    }
    // A write the system refused is an I/O error, with its reason.
    if (rc == 61 && err != 0) {
        std::fprintf(stderr, "geo-sample: cannot write %s: %s\n", name.c_str(), cli::Reason(err).c_str());
        return 2;
    }
    if (rc != 0) {
        std::fprintf(stderr, "geo-sample: writing %s failed with code %d\n", name.c_str(),
                     static_cast<int>(rc));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command("geo-sample", "[OUT]",
                         "The smallest host, in C: builds a database of one model through the exports and "
                         "writes it as a geometry file.\nExit status: 0 written, 1 the save failed, 2 usage "
                         "or I/O error.");
    command.Operands(0, 1, "OUT is the file to write (default sample.geo); - writes to the standard output.");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    const std::string out = operands.empty() ? "sample.geo" : operands[0];
    return cli::Run(command.Program(), [&] {
        if (out != "-") {
            cli::Check_Output(out);
            const int rc = Write(out, out);
            if (rc == 0) std::printf("geo-sample: wrote %s\n", out.c_str());
            return rc;
        }
        // The library writes files by name: through a temporary file.
        const cli::Temp_Path temp("geo-sample");
        const int rc = Write(temp.Path(), "the standard output");
        if (rc == 0) cli::Copy_To_Stdout(temp.Path());
        return rc;
    });
}
