// agreement.h -- holds the loader and the inspector's checker to one set of
// rules: Load_Geometry refuses a file exactly when geofmt::Inspect reports
// an error in it (its warnings never block a load). Shared by the tests and
// the agreement fuzzer, which link both the library and the checker.
#ifndef GEOEXPORT_TESTS_TOOLS_AGREEMENT_H
#define GEOEXPORT_TESTS_TOOLS_AGREEMENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace agreement {

using Bytes = std::vector<uint8_t>;

// The checker judges a file as a database that registers every type would
// hold it: the loader runs in one (surface, machining and type 80 types).
constexpr int32_t kEveryType = 2 | 8;

struct Verdicts {
    int32_t load = 0;         // what Load_Geometry returned
    size_t errors = 0;        // the errors the checker found
    std::string first_error;  // "offset N: ..." of the first, "" when none
    bool Agree() const { return (load != 0) == (errors != 0); }
    // "" when they agree, else what each said.
    std::string Disagreement() const;
};

// Loads files into a database of every type (a fresh one whenever the last
// load filled it) and checks them, each written first to `path` with the
// process's number appended.
class Judge {
public:
    explicit Judge(std::string path);
    ~Judge();
    Judge(const Judge &) = delete;
    Judge &operator=(const Judge &) = delete;
    Verdicts operator()(const uint8_t *data, size_t size);
    Verdicts operator()(const Bytes &file) { return (*this)(file.data(), file.size()); }

private:
    std::string path_;
    bool fresh_ = false;
};

// The mutants of a file: every byte with its lowest bit flipped, and each
// field of every section header (code, length, count, flag, number) set to
// 0, to one less and one more than it holds, and to all ones; kAll adds
// every byte with its highest bit flipped and the same four values in each
// field of every directory entry (code, offset).
enum class Depth { kQuick, kAll };
std::vector<Bytes> Mutants(const Bytes &file, Depth depth);

}  // namespace agreement

#endif
