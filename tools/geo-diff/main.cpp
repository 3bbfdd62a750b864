// geo-diff -- says what differs between two geometry files, element by
// element.
//
//   geo-diff [--tolerance T] [--header] [--world] [--json] A.geo B.geo
//
// Both files are read through the tools' decoder (diff.h says what is
// compared and how elements are paired). One line per difference, or with
// --json one JSON object; nothing when the files hold the same. Either
// file may be "-", the standard input.
// Exit status: 0 the same, 1 different, 2 trouble: bad arguments, a file
// missing or unreadable, or damaged so that the decoder cannot read it
// whole (the first error and its offset on stderr).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "diff.h"
#include "text.h"

namespace {

std::string Check_Tolerance(const std::string &text) {
    errno = 0;
    char *end = nullptr;
    const double t = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(t) || t < 0)
        return "a tolerance is a number of 0 or more";
    return "";
}

}  // namespace

int main(int argc, char **argv) {
    cli::Command command(
        "geo-diff", "[--tolerance T] [--header] [--world] [--json] A.geo B.geo",
        "Compares two geometry files element by element and prints one line per difference:\n"
        "the kind, each side's index and name, the field and both values. Elements pair up "
        "by name\nwhere both have one name of their own, by position otherwise. The time "
        "stamp is never\ncompared, the other header fields and the setup sections only "
        "with --header.\nExit status: 0 the same, 1 different, 2 trouble (usage, a file "
        "missing, unreadable or damaged).");
    bool header = false, world = false, json = false;
    std::string tolerance = "1e-9";
    command.Value('t', "tolerance", "T", "reals differ when further apart than T (default 1e-9)", &tolerance,
                  Check_Tolerance);
    command.Flag('H', "header", "compare the header (program name, version, date) and the setup sections too",
                 &header);
    command.Flag('w', "world", "compare as drawn: world coordinates, circles and arcs as conics, no models",
                 &world);
    command.Flag('j', "json", "print the differences as one JSON object", &json);
    command.Operands(2, 2,
                     "A.geo and B.geo are the files to compare; one of them may be - (the standard input).");
    std::vector<std::string> operands;
    const int parsed = command.Parse(argc, argv, &operands);
    if (parsed >= 0) return parsed;
    if (operands[0] == "-" && operands[1] == "-")
        return command.Usage_Error("the standard input can be only one of the files");
    geodiff::Options options;
    options.tolerance = std::strtod(tolerance.c_str(), nullptr);
    options.header = header;
    options.world = world;
    return cli::Run(command.Program(), [&]() -> int {
        std::unique_ptr<cli::Spooled_Input> spooled;
        std::vector<geodiff::Decoded> files;
        for (const std::string &path : operands) {
            std::string file = path;
            if (path == "-") {
                cli::Binary_Stdio();
                spooled = std::make_unique<cli::Spooled_Input>();
                file = spooled->Path();
            } else {
                cli::Check_Input(path);
            }
            // Trouble and geofmt::Io_Error say which file: Run writes them
            files.push_back(geodiff::Read(file, path));
        }
        const std::vector<geodiff::Difference> diffs = geodiff::Compare(files[0], files[1], options);
        geofmt::Out out(stdout, "the standard output");
        if (json)
            geodiff::Write_Json(diffs, files[0], files[1], options, out);
        else
            geodiff::Write_Text(diffs, files[0], files[1], out);
        out.Flush();
        return diffs.empty() ? 0 : 1;
    });
}
