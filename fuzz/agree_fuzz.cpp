// agree_fuzz.cpp -- libFuzzer target over the agreement of the loader and
// the inspector's checker: the input is a geometry file, loaded with
// Load_Geometry into a fresh database that registers every type and checked
// with geofmt::Inspect, both in-process under AddressSanitizer,
// UndefinedBehaviorSanitizer and LeakSanitizer. The loader must refuse the
// file exactly when the checker reports an error (its warnings never block
// a load); any disagreement aborts with both verdicts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "agreement.h"

namespace {

const std::string &Input_Path() {
    static const std::string path = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string folder =
            std::string(tmp != nullptr ? tmp : "/tmp") + "/agree_fuzz." + std::to_string(getpid());
        const std::string command = "mkdir -p '" + folder + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "agree_fuzz: cannot make %s\n", folder.c_str());
            std::abort();
        }
        return folder + "/input.geo";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One judge per input: a fresh database, released at the end, so that
    // what a load keeps shows as a leak of that input.
    agreement::Judge judge(Input_Path());
    const agreement::Verdicts v = judge(data, size);
    if (!v.Agree()) {
        std::fprintf(stderr, "agree_fuzz: %s\n", v.Disagreement().c_str());
        std::abort();
    }
    return 0;
}
